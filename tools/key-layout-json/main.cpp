// key-layout-json OUTPUT: writes the program's key layout to OUTPUT as JSON, for the scripts
// that click the keys (tools/station/key_layout.py). Runs at build time.
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/key-layout-json/key_layout_json.h"
#include "ui/key_layout.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: key-layout-json OUTPUT\n", stderr);
        return 2;
    }
    const std::string json = pelorin::keyLayoutJson(pelorin::KeyLayout);
    // Binary: the same bytes from the Windows build, whose text mode would write CR LF.
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << json;
    out.close();
    if (!out) {
        std::fprintf(stderr, "key-layout-json: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
