// The floor of the native build's benchmark: the least an FLTK program does to show the
// keyboard's keys, each a button at its place with its label, and to write a key's first
// label byte to the device named on the command line (e.g. /dev/pts/3) when it is clicked.
// Without a device it only shows the keys. Escape ends it (FLTK's default).
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "ui/key_layout.h"

namespace {

int device = -1;

// A floor reports no failure: the benchmark sees a missing byte.
void writeKeyByte(Fl_Widget*, void* byte) {
    const char value = static_cast<char>(reinterpret_cast<std::intptr_t>(byte));
    if (device < 0) return;
    [[maybe_unused]] const ssize_t written = write(device, &value, 1);
}

// The labels are ASCII; the floor keeps each unit's low byte.
std::string asciiLabel(std::u16string_view label) {
    std::string text;
    for (char16_t unit : label) text += static_cast<char>(unit & 0x7F);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) device = open(argv[1], O_WRONLY | O_NOCTTY);
    Fl_Window window(pelorin::ClientWidth, pelorin::ClientHeight, "Floor keys");
    for (const pelorin::KeyDef& key : pelorin::KeyLayout) {
        auto* button = new Fl_Button(key.x, key.y, key.width, key.height);
        const std::string label = asciiLabel(key.label);
        button->copy_label(label.c_str());
        const auto byte = static_cast<std::intptr_t>(label[0]);
        button->callback(writeKeyByte, reinterpret_cast<void*>(byte));
    }
    window.end();
    window.show();
    const int code = Fl::run();
    if (device >= 0) close(device);
    return code;
}
