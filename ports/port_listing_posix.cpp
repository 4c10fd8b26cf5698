// The folders of the port names on POSIX: readdir for their entries, realpath for where each
// leads.

#include "ports/port_listing_posix.h"

#include <dirent.h>

#include <cstdlib>

namespace pelorin {
namespace {

// A folder that does not open gives the same empty list as an empty one, also for the empty name
// that stands for no home. The names come in no set order and include "." and "..", so callers
// must filter and sort.
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) return names;
    while (const dirent* entry = readdir(directory)) names.emplace_back(entry->d_name);
    closedir(directory);
    return names;
}

}  // namespace

std::string portLinksFolder(std::string_view home) {
    return std::string(home) + "/.config/pelorin-touch/ports";
}

std::vector<PortLink> portLinksIn(const std::string& folder) {
    std::vector<PortLink> links;
    for (std::string& name : entriesOf(folder)) {
        std::string path = folder + "/" + name;
        std::string target = resolvedPath(path);
        // The name is moved only here, after path and target were built from it.
        links.push_back({std::move(name), std::move(path), std::move(target)});
    }
    return links;
}

DeviceListing devicesIn(const std::string& folder) {
    DeviceListing listing{folder, {}};
    for (std::string& name : entriesOf(folder)) {
        std::string target = resolvedPath(folder + "/" + name);
        listing.entries.push_back({std::move(name), std::move(target)});
    }
    return listing;
}

// Empty on any failure of realpath: a missing file, a loop of links or a folder that may not be
// searched.
std::string resolvedPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string result(real);
    // Given a null buffer, realpath allocates the result with malloc, so it is released with free.
    std::free(real);
    return result;
}

}  // namespace pelorin
