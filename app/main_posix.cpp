// The Linux entry point: reads the command line, connects to the display, makes the POSIX
// and FLTK platform objects and runs the program.

#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/lifecycle.h"
#include "app/stop_signals_posix.h"
#include "keyer/clock.h"
#include "keyer/serial_port.h"
#include "settings/settings_file.h"
#include "text/utf8.h"
#include "ui/main_window_fltk.h"
#include "ui/x_display_fltk.h"

int main(int argc, char** argv) {
    using namespace pelorin;
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(decodeUtf8(argv[i]));
    const CommandLine command =
        parseCommandLine(arguments, PinnedPortForms::ComNamesAndDevicePaths);
    switch (command.action) {
    case CommandLineAction::ShowHelp:
        std::cout << encodeUtf8(
            helpText(PinnedPortForms::ComNamesAndDevicePaths, HelpLayout::Columns));
        return ExitCode;
    case CommandLineAction::ShowVersion: std::cout << encodeUtf8(versionText()); return ExitCode;
    case CommandLineAction::UsageError:
        std::cerr << "pelorin-touch: " << encodeUtf8(command.problem) << "\n"
                  << encodeUtf8(usageText());
        return UsageExitCode;
    case CommandLineAction::Run: break;
    }

    // Caught before any port is touched: a signal during the probe lets the start-up end,
    // and the event loop's first event is then the Close.
    const StopSignals stopSignals;
    // No port is opened and no file made without a display for the window.
    if (!connectXDisplay()) {
        std::cerr << "pelorin-touch: cannot open display " << xDisplayName() << "\n";
        return NoDisplayExitCode;
    }
    const std::unique_ptr<SerialPort> serialPort = makeSystemSerialPort();
    FltkMainWindow window;
    if (stopSignals.readableDescriptor() >= 0) {
        window.closeWhenReadable(stopSignals.readableDescriptor());
    }
    const std::unique_ptr<SettingsFile> settingsFile = makeSettingsFile();
    SteadyClock clock;
    if (runLifecycle({*serialPort, window, *settingsFile, clock}, command.port) ==
        RunEnd::DisplayLost) {
        std::cerr << "pelorin-touch: lost the connection to display " << xDisplayName() << "\n";
        return NoDisplayExitCode;
    }
    return ExitCode;
}
