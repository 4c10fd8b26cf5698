// Shows the keyboard window as the program opens it, with every key, until it is closed
// (scripts/screenshot-window photographs it). The first argument, if any, is the port name.
#include <string>

#include "app/link_title.h"
#include "ui/key_layout.h"
#include "ui/win32/main_window_win32.h"

int main(int argc, char** argv) {
    using namespace pelorin;
    const std::string port = argc > 1 ? argv[1] : "COM3";
    Win32WindowPlatform platform = prepareWindowPlatform(GetModuleHandleW(nullptr));
    Win32MainWindow window(platform);
    window.open(windowTitle(std::u16string(port.begin(), port.end())));
    window.loadKeyFont();
    window.createKeys(KeyLayout);
    while (window.waitEvent(std::nullopt).kind != WindowEventKind::Close) {
    }
    window.destroy();
    return 0;
}
