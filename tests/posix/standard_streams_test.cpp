// The standard streams that a launcher closed (standard_streams_posix.cpp): each closed one of
// 0, 1 and 2 is /dev/null afterwards, and an open one is left as it was. Each case runs in a
// child process, whose descriptors 0 to 2 it may close.

#include "app/standard_streams_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

namespace pelorin {
namespace {

struct StreamsCase {
    const char* closed;  // '1' for each of 0, 1, 2 that the launcher closed
    const char* after;   // for each: 'n' /dev/null, 'o' what it was before, 'x' closed, '?' else
};

void PrintTo(const StreamsCase& c, std::ostream* out) { *out << c.closed; }

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What each of 0 to 2 is now, as StreamsCase::after says it.
std::string describeStreams(const struct stat& before, const struct stat& null) {
    std::string found;
    for (int stream = 0; stream <= 2; ++stream) {
        struct stat now {};
        if (fstat(stream, &now) != 0) {
            found += 'x';
        } else if (S_ISCHR(now.st_mode) && now.st_rdev == null.st_rdev) {
            found += (fcntl(stream, F_GETFL) & O_ACCMODE) == O_RDWR ? 'n' : '?';
        } else {
            found += sameFile(now, before) ? 'o' : '?';
        }
    }
    return found;
}

class ClosedStreams : public ::testing::TestWithParam<StreamsCase> {};

TEST_P(ClosedStreams, AreOpenedOntoDevNullAndOpenOnesKept) {
    struct stat null {};
    ASSERT_EQ(stat("/dev/null", &null), 0);
    char path[] = "/tmp/pelorin-streams-XXXXXX";
    const int before = mkstemp(path);
    ASSERT_GE(before, 0);
    unlink(path);
    struct stat beforeStatus {};
    ASSERT_EQ(fstat(before, &beforeStatus), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Above 2 whatever closes: the report pipe and the file that stands for open streams.
        const int out = fcntl(report[1], F_DUPFD, 10);
        const int file = fcntl(before, F_DUPFD, 10);
        for (int stream = 0; stream <= 2; ++stream) {
            if (GetParam().closed[stream] == '1') {
                close(stream);
            } else {
                dup2(file, stream);
            }
        }
        openClosedStandardStreams();
        const std::string found = describeStreams(beforeStatus, null);
        _exit(write(out, found.data(), found.size()) == 3 ? 0 : 1);
    }
    close(report[1]);
    char found[4] = {};
    const ssize_t got = read(report[0], found, 3);
    close(report[0]);
    close(before);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(got, 3);
    EXPECT_EQ(std::string(found), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Launchers, ClosedStreams,
                         ::testing::Values(StreamsCase{"111", "nnn"}, StreamsCase{"001", "oon"},
                                           StreamsCase{"101", "non"}, StreamsCase{"100", "noo"},
                                           StreamsCase{"010", "ono"}, StreamsCase{"000", "ooo"}),
                         [](const auto& info) { return std::string(info.param.closed); });

}  // namespace
}  // namespace pelorin
