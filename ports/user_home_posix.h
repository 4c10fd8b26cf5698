#pragma once

// The home folder that holds the ports folder of the native build (port_listing_posix.h), as
// the program and the makers of port mappings all find it. POSIX only: defined in
// user_home_posix.cpp.

#include <string>

namespace pelorin {

// The home directory of the user running the program, from the password database and not
// from the environment; empty when the database has no entry for the user, or an empty
// home in it. Each caller decides what having none means.
std::string homeFromPasswordDatabase();

}  // namespace pelorin
