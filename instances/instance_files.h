#pragma once

// The Linux instance lock's files, as plain text (instance_lock_posix.cpp only reads and
// writes them): where they go, what they are called, and the window list one of them holds.
//
//   $XDG_RUNTIME_DIR/pelorin-touch-<display>.lock     a shared flock of every running instance
//   $XDG_RUNTIME_DIR/pelorin-touch-<display>.windows  their windows, one X window id a line,
//                                                     oldest first; flock'ed exclusively while
//                                                     a start decides or a line changes

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "instances/window_activation.h"

namespace pelorin {

// The display as the file names carry it: one display under each of the names that X gives
// it (":0", ":0.0", "unix:0" are one), its screen number left out, a '/' (a launchd socket's
// path) as '_'.
std::string displayKey(std::string_view display);

// A folder to hold the files. It must be the user's, and nobody else may write to it.
struct RuntimeFolder {
    std::string path;
    bool madeWhereMissing = false;  // by the program, for itself (0700), and its parent too
};

// The folders in the order to try them: $XDG_RUNTIME_DIR where it is set to an absolute path,
// then /tmp/pelorin-touch-<uid>, made where it is missing, then, for a /tmp where another user
// has taken that name, pelorin-touch in the user's cache folder ($XDG_CACHE_HOME where it is
// absolute, else .cache in the home folder where that is absolute), made where it is missing.
std::vector<RuntimeFolder> runtimeFolderCandidates(const char* xdgRuntimeDir, unsigned uid,
                                                   const char* xdgCacheHome = nullptr,
                                                   const char* home = nullptr);

struct InstanceFileNames {
    std::string lock;
    std::string windows;
};

InstanceFileNames instanceFileNames(std::string_view folder, std::string_view display);

// The window list's lines: "0x" and the id in hexadecimal. A line that is no such id is
// passed over.
std::vector<InstanceWindow> parseWindowList(std::string_view text);
std::string formatWindowList(std::span<const InstanceWindow> windows);

}  // namespace pelorin
