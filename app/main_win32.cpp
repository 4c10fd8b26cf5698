// The Windows entry point: makes the Win32 platform objects and runs the program.
#include "app/lifecycle.h"
#include "keyer/serial_port.h"
#include "settings/settings_file.h"
#include "ui/main_window_win32.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    using namespace pelorin;
    int exitCode = ExitCode;
    {
        // The window layer is prepared first, before the port probe; it outlives the window.
        Win32WindowPlatform windowPlatform = prepareWindowPlatform(instance);
        const std::unique_ptr<SerialPort> serialPort = makeSystemSerialPort();
        Win32MainWindow window(windowPlatform);
        const std::unique_ptr<SettingsFile> settingsFile = makeSettingsFile();
        exitCode = runLifecycle({*serialPort, window, *settingsFile});
    }
    ExitProcess(static_cast<UINT>(exitCode));
}
