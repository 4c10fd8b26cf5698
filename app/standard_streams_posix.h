#pragma once

// Standard input, output and error, where a launcher started the program with them closed.
// POSIX only: standard_streams_posix.cpp.

namespace pelorin {

// Opens /dev/null onto each of the descriptors 0, 1 and 2 that is closed, so that the pipes,
// the X connection and the ports opened later never get one of them: a report meant for
// standard error would otherwise go into whatever took descriptor 2. Open ones are left as
// they are. Called first thing in main, before anything opens a descriptor.
void openClosedStandardStreams();

}  // namespace pelorin
