/*
 * Builds path strings and converts the window list between numbers and text, working on its
 * arguments alone: it opens no file and makes no folder. A folder from runtimeFolderCandidates
 * goes to instanceFileNames, which adds the key from displayKey, so starts whose folder and key
 * agree share their files. parseWindowList keeps the order that formatWindowList wrote.
 */
#include "instances/instance_files.h"

#include <charconv>

namespace pelorin {

std::string displayKey(std::string_view display) {
    std::string_view host;
    std::string_view number = display;
    // The last colon splits, so a host that has colons itself stays whole. The dot is then sought
    // in the number alone, which spares the dots of a host name: "unix:0.1" becomes ":0".
    if (const auto colon = display.rfind(':'); colon != std::string_view::npos) {
        host = display.substr(0, colon);
        number = display.substr(colon + 1);
    }
    if (host == "unix") host = {};
    if (const auto dot = number.find('.'); dot != std::string_view::npos) {
        number = number.substr(0, dot);
    }
    std::string key(host);
    if (display.find(':') != std::string_view::npos) key += ':';
    key += number;
    for (char& c : key) {
        // A slash left in the key would turn the file name into a path through another folder.
        if (c == '/') c = '_';
    }
    return key;
}

std::vector<RuntimeFolder> runtimeFolderCandidates(const char* xdgRuntimeDir, unsigned uid,
                                                   const char* xdgCacheHome, const char* home) {
    const auto absolute = [](const char* path) { return path != nullptr && path[0] == '/'; };
    std::vector<RuntimeFolder> folders;
    if (absolute(xdgRuntimeDir)) folders.push_back({xdgRuntimeDir});
    folders.push_back({"/tmp/pelorin-touch-" + std::to_string(uid), true});
    std::string cache;
    if (absolute(xdgCacheHome)) {
        cache = xdgCacheHome;
    } else if (absolute(home)) {
        cache = home;
        if (cache.back() != '/') cache += '/';
        cache += ".cache";
    }
    if (!cache.empty()) {
        if (cache.back() != '/') cache += '/';
        folders.push_back({cache + "pelorin-touch", true});
    }
    return folders;
}

InstanceFileNames instanceFileNames(std::string_view folder, std::string_view display) {
    std::string stem(folder);
    if (stem.empty() || stem.back() != '/') stem += '/';
    stem += "pelorin-touch-" + displayKey(display);
    return {stem + ".lock", stem + ".windows"};
}

std::vector<InstanceWindow> parseWindowList(std::string_view text) {
    std::vector<InstanceWindow> windows;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.size() < 3 || line.substr(0, 2) != "0x") continue;
        InstanceWindow window = 0;
        const char* const last = line.data() + line.size();
        // from_chars takes no "0x" in base 16, hence the skip of two. An id beyond 64 bits gives
        // an error, and trailing characters leave stop short of last, so "0x1fz" is dropped whole.
        const auto [stop, error] = std::from_chars(line.data() + 2, last, window, 16);
        if (error == std::errc{} && stop == last && window != 0) windows.push_back(window);
    }
    return windows;
}

std::string formatWindowList(std::span<const InstanceWindow> windows) {
    std::string text;
    for (const InstanceWindow window : windows) {
        // 64 bits need at most 16 hexadecimal digits, so the conversion always fits; result.ptr
        // marks the end, as no terminator is written.
        char digits[17];
        const auto result = std::to_chars(std::begin(digits), std::end(digits), window, 16);
        text += "0x";
        text.append(digits, result.ptr);
        text += '\n';
    }
    return text;
}

}  // namespace pelorin
