/*
 * Starts a private Xvfb server, publishes its display number through DISPLAY, and runs helper
 * programs that find the server by inheriting that variable. SetUp therefore has to finish before
 * runOnDisplay or startOnDisplay is called, and it uses runOnDisplay itself to load the Xft.dpi
 * resource. Each child goes through one spawn helper, and one wait helper reaps it and turns its
 * end into an exit status.
 */
#include "tests/posix/virtual_display.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

namespace pelorin::testing {
namespace {

pid_t spawn(const std::vector<std::string>& arguments, posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawnp(&child, argv[0], actions, nullptr, argv.data(), environ) != 0) return -1;
    return child;
}

// A child ended by a signal gives -1, as does a failed wait; an interrupted wait is repeated.
int waitFor(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

void VirtualDisplay::SetUp() {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The server picks a free display number and writes it to the inherited write end of the pipe.
    // Without -noreset it would reset once its last client left, dropping what xrdb had set.
    server_ = spawn({"Xvfb", "-displayfd", std::to_string(pipeEnds[1]), "-screen", "0", screen_,
                     "-dpi", std::to_string(serverDpi_), "-nolisten", "tcp", "-noreset"},
                    &actions);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy open, the read loop below would never see end of file if the server died
    // before writing.
    close(pipeEnds[1]);
    ASSERT_GT(server_, 0) << "Xvfb did not start";

    std::string number;
    char c = 0;
    while (read(pipeEnds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipeEnds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb gave no display";
    // A reply of "99" and a newline becomes ":99".
    setenv("DISPLAY", (":" + number).c_str(), 1);
    if (xftDpi_) {
        char file[] = "/tmp/pelorin-xresources-XXXXXX";
        const int descriptor = mkstemp(file);
        ASSERT_GE(descriptor, 0);
        const std::string resources = "Xft.dpi: " + std::to_string(*xftDpi_) + "\n";
        const bool written = write(descriptor, resources.data(), resources.size()) ==
                             ssize_t(resources.size());
        close(descriptor);
        const int merged = written ? runOnDisplay({"xrdb", "-nocpp", "-merge", file}) : -1;
        unlink(file);
        ASSERT_EQ(merged, 0) << "xrdb did not set Xft.dpi (package x11-xserver-utils)";
    }
}

void VirtualDisplay::TearDown() {
    // Also makes a second call harmless, since server_ is -1 after the first.
    if (server_ <= 0) return;
    kill(server_, SIGTERM);
    waitFor(server_);
    server_ = -1;
}

int runOnDisplay(const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const pid_t child = spawn(arguments, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return child > 0 ? waitFor(child) : -1;
}

pid_t startOnDisplay(const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const pid_t child = spawn(arguments, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

void stopOnDisplay(pid_t program) {
    // kill would take 0 as the caller's own process group and -1 as every process it may signal.
    if (program <= 0) return;
    kill(program, SIGTERM);
    waitFor(program);
}

}  // namespace pelorin::testing
