// The Linux entry point: catches the stop signals, reads the command line, connects to the
// display, makes the POSIX and FLTK platform objects and runs the program.

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/lifecycle.h"
#include "app/standard_streams_posix.h"
#include "app/stop_signals_posix.h"
#include "clock/clock.h"
#include "instances/instance_lock_posix.h"
#include "instances/start_decision.h"
#include "instances/window_activation_x11.h"
#include "keyer/port_report.h"
#include "keyer/serial_port.h"
#include "settings/settings_file.h"
#include "settings/settings_watch.h"
#include "text/code_page.h"
#include "text/utf8.h"
#include "ui/fltk/main_window_fltk.h"
#include "ui/fltk/x_display_fltk.h"

namespace {

// The display as the messages about it name it.
std::string displayText() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return "(DISPLAY is not set)";
    return pelorin::xDisplayName();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace pelorin;
    // Before anything takes a descriptor: a launcher may have closed the standard streams.
    openClosedStandardStreams();
    // Then: a stop signal that comes during the start-up is kept and ends the run
    // as a close does, with the keyer's host close, instead of ending the process at once.
    // --help and --version end at once all the same.
    const StopSignals stopSignals;

    // A path keeps its bytes (decodeUtf8KeepingBytes): one that is no UTF-8 opens what it names.
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(decodeUtf8KeepingBytes(argv[i]));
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

    // No port is opened and no file made without a display for the window.
    if (!connectXDisplay()) {
        std::cerr << "pelorin-touch: cannot open display " << displayText() << "\n";
        return NoDisplayExitCode;
    }
    SteadyClock clock;
    // Before any port: a start that would probe leaves the keyer to the instance that runs
    // on this display already, and brings its window forward instead.
    PosixInstanceLock instances(xDisplayName());
    X11WindowActivation otherWindows(xDisplay());
    const StartDecision decision =
        decideStart(instances, otherWindows, clock, command.port.has_value());
    std::cerr << startReport(decision, "display " + displayText(), instances.problem());
    if (!runs(decision)) return ExitCode;

    const std::unique_ptr<SerialPort> serialPort = makeSystemSerialPort();
    const std::unique_ptr<CodePage> codePage = makeSystemCodePage();
    FltkMainWindow window(command.fullScreen ? WindowMode::FullScreen : WindowMode::Framed);
    if (stopSignals.readableDescriptor() >= 0) {
        window.closeWhenReadable(stopSignals.readableDescriptor());
    }
    const std::unique_ptr<SettingsFile> settingsFile = makeSettingsFile();
    const std::unique_ptr<SettingsWatch> settingsWatch = makeSettingsWatch();
    // Why no port opened goes to standard error; the title says it in a few words at most.
    const auto tellConnect = [](const ConnectResult& result) { std::cerr << portReport(result); };
    const auto tellReopen = [](const PortNote& note) { std::cerr << reopenReport(note); };
    const auto announceWindow = [&] { instances.announceWindow(window.xWindow()); };
    if (runLifecycle({*serialPort, *codePage, window, *settingsFile, clock, tellConnect, tellReopen,
                      settingsWatch.get(), announceWindow},
                     command.port) == RunEnd::DisplayLost) {
        std::cerr << "pelorin-touch: lost the connection to display " << displayText() << "\n";
        return NoDisplayExitCode;
    }
    return ExitCode;
}
