#pragma once

// What the folders that give the port names their devices hold now (port_device_map.h): the
// COMn links of the ports folder and the entries of the device folder, every link followed.
// POSIX only: port_listing_posix.cpp.

#include <string>
#include <string_view>
#include <vector>

#include "ports/port_device_map.h"

namespace pelorin {

// The ports folder of a home directory, where a link named COMn claims number n.
std::string portLinksFolder(std::string_view home);

// The entries of the ports folder, each with where it finally leads; none where the folder
// cannot be read.
std::vector<PortLink> portLinksIn(const std::string& folder);

// The entries of the device folder (/dev), each with the device it finally is.
DeviceListing devicesIn(const std::string& folder);

// The path with every link followed, or empty when it leads nowhere.
std::string resolvedPath(const std::string& path);

}  // namespace pelorin
