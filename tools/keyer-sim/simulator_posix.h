#pragma once

// One run of keyer-sim: the pseudo-terminal, the port mappings and files that the options ask
// for, the simulated keyer on its line (portable, on the time that the run gives it), and the
// one poll() loop over the signals, the terminal, the watch on its opens, standard output and
// standard input.

#include "tools/keyer-sim/options.h"

namespace pelorin::keyersim {

// Sets everything up (what fails throws before the terminal's path is announced), runs until a
// termination signal, a failed terminal or the end that --exit-on-close asks for, and writes
// the last lines.
void runSimulator(const Options& options);

}  // namespace pelorin::keyersim
