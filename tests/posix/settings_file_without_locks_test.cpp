// The POSIX settings file on a file system that refuses flock, as some NFS mounts do. No such
// mount is at hand, so this executable's own flock takes the C library's place (the
// executable's definitions come first in symbol lookup) and fails as such a file system
// does, or passes the call on.

#include <dlfcn.h>
#include <sys/file.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "settings/memory_texts.h"
#include "settings/settings_file.h"
#include "tests/posix/working_directory.h"

namespace {

int flockFailure = 0;  // the errno that every flock fails with; 0: the real flock

}  // namespace

extern "C" int flock(int descriptor, int operation) noexcept {
    if (flockFailure != 0) {
        errno = flockFailure;
        return -1;
    }
    static auto* const real = reinterpret_cast<int (*)(int, int)>(dlsym(RTLD_NEXT, "flock"));
    return real(descriptor, operation);
}

namespace pelorin {
namespace {

using testing::SettingsPath;

struct RefusalCase {
    const char* label;
    int error;
    bool read;  // whether the texts are read all the same
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.label; }

class FileSystemWithoutLocks : public testing::InTemporaryWorkingDirectory {
protected:
    void TearDown() override {
        flockFailure = 0;
        InTemporaryWorkingDirectory::TearDown();
    }
};

class SettingsFileWithoutLocks : public FileSystemWithoutLocks,
                                 public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SettingsFileWithoutLocks, ReadsTheTextsUnlessAnotherProgramHoldsTheLock) {
    testing::writeFileBytes(SettingsPath, "CQ\r\nDE N0CALL\r\n");
    flockFailure = GetParam().error;

    const MemoryTexts texts = loadMemoryTexts(*makeSettingsFile());

    const MemoryTexts fromTheFile = {u"CQ", u"DE N0CALL", u"M3", u"M4"};
    const MemoryTexts defaults = {u"M1", u"M2", u"M3", u"M4"};
    EXPECT_EQ(texts, GetParam().read ? fromTheFile : defaults);
    EXPECT_EQ(testing::fileBytes(SettingsPath), "CQ\r\nDE N0CALL\r\n");
}

INSTANTIATE_TEST_SUITE_P(Refusals, SettingsFileWithoutLocks,
                         ::testing::Values(RefusalCase{"no_locks", ENOLCK, true},
                                           RefusalCase{"not_supported", EOPNOTSUPP, true},
                                           RefusalCase{"invalid_for_this_file", EINVAL, true},
                                           RefusalCase{"held_by_another_program", EWOULDBLOCK,
                                                       false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FileSystemWithoutLocks, AFirstStartCreatesTheFileAllTheSame) {
    flockFailure = ENOLCK;

    EXPECT_EQ(loadMemoryTexts(*makeSettingsFile()), (MemoryTexts{u"M1", u"M2", u"M3", u"M4"}));

    EXPECT_EQ(testing::fileBytes(SettingsPath), "M1\r\nM2\r\nM3\r\nM4\r\n");
}

}  // namespace
}  // namespace pelorin
