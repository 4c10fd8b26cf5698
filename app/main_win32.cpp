// The Windows entry point: reads the command line when there is one, makes the Win32
// platform objects and runs the program.
#include <stdlib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/lifecycle.h"
#include "app/link_title.h"
#include "clock/clock.h"
#include "instances/instance_lock_win32.h"
#include "instances/start_decision.h"
#include "instances/window_activation_win32.h"
#include "keyer/serial_port.h"
#include "settings/settings_file.h"
#include "settings/settings_watch.h"
#include "text/code_page.h"
#include "ui/win32/main_window_win32.h"

namespace {

// A program without a console shows the command line's texts in a message box.
void showMessage(std::u16string_view text, UINT icon) {
    const std::wstring wide(text.begin(), text.end());
    MessageBoxW(nullptr, wide.c_str(), L"pelorin-touch", MB_OK | icon);
}

// The box's font is proportional, so the options stand one a line rather than in columns.
std::u16string boxHelpText() {
    return pelorin::helpText(pelorin::PinnedPortForms::ComNames,
                             pelorin::HelpLayout::OptionPerLine);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    using namespace pelorin;
    std::optional<PinnedPort> pinnedPort;
    WindowMode windowMode = WindowMode::Framed;
    // Without arguments nothing more of the command line is read: the run is as it has
    // always been. The C runtime has split the command line already (__wargv).
    if (__argc > 1) {
        std::vector<std::u16string> arguments;
        for (int i = 1; i < __argc; ++i) {
            const std::wstring_view argument = __wargv[i];
            arguments.emplace_back(argument.begin(), argument.end());
        }
        const CommandLine command = parseCommandLine(arguments, PinnedPortForms::ComNames);
        switch (command.action) {
        case CommandLineAction::ShowHelp:
            showMessage(boxHelpText(), MB_ICONINFORMATION);
            ExitProcess(ExitCode);
        case CommandLineAction::ShowVersion:
            showMessage(versionText(), MB_ICONINFORMATION);
            ExitProcess(ExitCode);
        case CommandLineAction::UsageError:
            showMessage(command.problem + u"\n\n" + boxHelpText(), MB_ICONERROR);
            ExitProcess(UsageExitCode);
        case CommandLineAction::Run:
            pinnedPort = command.port;
            if (command.fullScreen) windowMode = WindowMode::FullScreen;
            break;
        }
    }
    {
        SteadyClock clock;
        // Before any port: a start that would probe leaves the keyer to the instance that
        // runs in this session already, and brings its window forward instead.
        Win32InstanceLock instances;
        Win32WindowActivation otherWindows(TitlePrefix);
        if (!runs(decideStart(instances, otherWindows, clock, pinnedPort.has_value()))) {
            ExitProcess(ExitCode);
        }
        // The window layer is prepared first, before the port probe; it outlives the window.
        Win32WindowPlatform windowPlatform = prepareWindowPlatform(instance);
        const std::unique_ptr<SerialPort> serialPort = makeSystemSerialPort();
        const std::unique_ptr<CodePage> codePage = makeSystemCodePage();
        Win32MainWindow window(windowPlatform, windowMode);
        const std::unique_ptr<SettingsFile> settingsFile = makeSettingsFile();
        const std::unique_ptr<SettingsWatch> settingsWatch = makeSettingsWatch();
        // A Windows run ends by a close (or with the session): its display is never lost.
        runLifecycle({.serialPort = *serialPort,
                      .codePage = *codePage,
                      .window = window,
                      .settingsFile = *settingsFile,
                      .clock = clock,
                      .settingsWatch = settingsWatch.get()},
                     pinnedPort);
    }
    ExitProcess(static_cast<UINT>(ExitCode));
}
