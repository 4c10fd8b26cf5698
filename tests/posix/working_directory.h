#pragma once

// Every test of the POSIX settings file runs in its own new temporary working directory; the
// file's bytes and times are looked at directly.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/tools/keyer_sim/temporary_directory.h"
#include "tests/unit/file_bytes.h"

namespace pelorin::testing {

inline const std::filesystem::path SettingsPath = "pelorin-touch.ini";

class InTemporaryWorkingDirectory : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::current_path(directory_.path()); }
    void TearDown() override { std::filesystem::current_path(previous_); }

    const std::filesystem::path& directory() const { return directory_.path(); }

private:
    std::filesystem::path previous_ = std::filesystem::current_path();
    keyersim::testing::TemporaryDirectory directory_;
};

// The entries of a folder, by name.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Sets the file's time of last write a year back, so that any later write would show.
inline void makeOld(const std::filesystem::path& path) {
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365));
}

inline std::filesystem::file_time_type lastWriteTime(const std::filesystem::path& path) {
    return std::filesystem::last_write_time(path);
}

}  // namespace pelorin::testing
