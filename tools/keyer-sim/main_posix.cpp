// keyer-sim: a simulated Morse keyer on a pseudo-terminal. The keyer itself, its line, its
// transcript and its audio are portable and run on the time that the run gives them
// (simulator_posix.h); this file reads the options and reports what ended the run.

#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "tools/keyer-sim/options.h"
#include "tools/keyer-sim/simulator_posix.h"

int main(int argc, char** argv) {
    using namespace pelorin::keyersim;
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const ParsedOptions parsed = parseOptions(arguments);
    if (!parsed.options) {
        std::cerr << "keyer-sim: " << parsed.error << "\n" << ShortUsageText;
        return 2;
    }
    if (parsed.options->help) {
        std::cout << UsageText;
        return 0;
    }
    if (parsed.options->version) {
        std::cout << "keyer-sim " << KEYER_SIM_VERSION << "\n";
        return 0;
    }
    try {
        runSimulator(*parsed.options);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "keyer-sim: " << error.what() << "\n";
        return 1;
    }
}
