/*
 * Turns the kernel's inotify records for one path into notices: the constructor opens a
 * non-blocking descriptor and puts the single watch on it, and take() empties the queue each time
 * it is called.
 */
#include "tools/keyer-sim/open_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace pelorin::keyersim {

OpenWatch::OpenWatch(const std::string& path)
    : descriptor_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (descriptor_ < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
    if (inotify_add_watch(descriptor_, path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        // errno is kept before close() can change it; the destructor does not run after a throwing
        // constructor, so the descriptor is closed here.
        const int error = errno;
        close(descriptor_);
        throw std::system_error(error, std::generic_category(), "inotify_add_watch " + path);
    }
}

OpenWatch::~OpenWatch() { close(descriptor_); }

std::vector<OpenNotice> OpenWatch::take() {
    std::vector<OpenNotice> notices;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = read(descriptor_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // An empty queue fails with EAGAIN, the normal way out.
        if (got <= 0) return notices;
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            if (event.mask & IN_Q_OVERFLOW) notices.push_back(OpenNotice::Lost);
            if (event.mask & IN_OPEN) notices.push_back(OpenNotice::Opened);
            if (event.mask & IN_CLOSE) notices.push_back(OpenNotice::Closed);
            // Records vary in length: event.len counts the name bytes that follow the fixed part.
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
}

}  // namespace pelorin::keyersim
