#pragma once

// The Linux instance lock: a shared flock on a file in the user's runtime folder, named for
// the X display, held by every running instance; the instances' windows in a second file
// beside it (instance_files.h).

#include <string>
#include <vector>

#include "instances/instance_files.h"
#include "instances/instance_lock.h"

namespace pelorin {

class PosixInstanceLock final : public InstanceLock {
public:
    // The files for the display in the first usable folder of `folders` (by default
    // runtimeFolderCandidates for $XDG_RUNTIME_DIR, this user and the user's cache folder).
    explicit PosixInstanceLock(std::string display);
    PosixInstanceLock(std::vector<RuntimeFolder> folders, std::string display);
    ~PosixInstanceLock() override;
    PosixInstanceLock(const PosixInstanceLock&) = delete;
    PosixInstanceLock& operator=(const PosixInstanceLock&) = delete;

    JoinResult join() override;
    void leave() override;
    void announceWindow(InstanceWindow window) override;
    std::vector<InstanceWindow> announcedWindows() override;

    // Why the last join was Unavailable: the folder or file and the system's reason.
    const std::string& problem() const { return problem_; }

private:
    bool openFiles();
    void editWindows(InstanceWindow add, InstanceWindow remove);

    std::vector<RuntimeFolder> folders_;
    std::string display_;
    std::string problem_;
    InstanceFileNames names_;  // set with windows_
    int lock_ = -1;            // holds the shared flock while joined
    int windows_ = -1;         // open from the first join on
    InstanceWindow announced_ = 0;
};

}  // namespace pelorin
