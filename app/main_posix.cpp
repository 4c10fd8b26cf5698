// The Linux entry point: makes the POSIX and FLTK platform objects and runs the program.

#include "app/lifecycle.h"
#include "keyer/serial_port.h"
#include "settings/settings_file.h"
#include "ui/main_window_fltk.h"

int main() {
    using namespace pelorin;
    const std::unique_ptr<SerialPort> serialPort = makeSystemSerialPort();
    FltkMainWindow window;
    const std::unique_ptr<SettingsFile> settingsFile = makeSettingsFile();
    return runLifecycle({*serialPort, window, *settingsFile});
}
