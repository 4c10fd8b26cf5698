#pragma once

#include <string>
#include <vector>

namespace pelorin::keyersim {

// What the open watch saw happen to the terminal's slave.
enum class OpenNotice {
    Opened,
    Closed,  // the last descriptor of an open went away (a killed process's too)
    Lost,    // the watch's queue ran over: notices are missing
};

// The opens and closes of a file by anybody, as the kernel reports them (inotify on Linux).
// The simulator watches its slave once it holds its own descriptor of it, so that every open
// reported is another program's. Two notices of the same kind that come back to back may
// arrive as one (two closes read as one), so they say that something happened, not how often.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& path);  // throws std::system_error
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // Readable when notices wait.
    int descriptor() const { return descriptor_; }
    // The notices that have come, in order; never blocks.
    std::vector<OpenNotice> take();

private:
    int descriptor_ = -1;
};

}  // namespace pelorin::keyersim
