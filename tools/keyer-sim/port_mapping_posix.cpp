/*
 * Finds the Wine prefix, makes and removes the native COMn link, and runs a command to collect its
 * output. The constructor of NativePortLink creates the link and then its owner record, and the
 * destructor takes them away again. Both work under a FolderLock, so that simulators using the
 * same folder do not cross each other's checks and changes. The record is what lets a later run
 * tell a left-over link from one in use.
 */
#include "tools/keyer-sim/port_mapping.h"

#include "ports/port_listing_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <system_error>

extern char** environ;

namespace pelorin::keyersim {

namespace fs = std::filesystem;

namespace {

// keyer-sim cannot place a mapping without the home directory.
MappingError noHomeDirectory() {
    return MappingError("the password database has no home directory for user " +
                        std::to_string(getuid()));
}

}  // namespace

// A variable that is set but empty counts as unset: with WINEPREFIX empty and HOME=/home/op the
// result is /home/op/.wine.
fs::path winePrefixFromEnvironment() {
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && prefix[0] != '\0') {
        return prefix;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return fs::path(home) / ".wine";
    }
    const std::string home = homeFromPasswordDatabase();
    if (home.empty()) throw noHomeDirectory();
    return fs::path(home) / ".wine";
}

namespace {

// Holds an exclusive lock on a folder: keyer-sims that make, replace or remove their links in
// it take turns. The program takes no lock: it only reads the links.
class FolderLock {
public:
    // A flock() lock belongs to the open file, which an inherited descriptor would share;
    // O_CLOEXEC keeps a started command from holding on to it. If the folder cannot be opened,
    // descriptor_ is negative and no lock is held.
    explicit FolderLock(const fs::path& folder)
        : descriptor_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (descriptor_ >= 0) {
            while (flock(descriptor_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock() {
        if (descriptor_ >= 0) close(descriptor_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int descriptor_;
};

}  // namespace

NativePortLink::NativePortLink(const fs::path& home, int number, std::string device,
                               ProcessTable processes)
    : path_(fs::path(portLinksFolder(home.string())) / ("COM" + std::to_string(number))),
      device_(std::move(device)),
      processes_(std::move(processes)) {
    if (home.empty()) throw noHomeDirectory();
    std::error_code error;
    fs::create_directories(path_.parent_path(), error);
    if (error) {
        throw MappingError("cannot create " + path_.parent_path().string() + ": " +
                           error.message());
    }
    // Taken once the folder exists and held to the end of the constructor. Without it, two
    // starting simulators could both judge the same link left over, and the second would remove
    // the link the first had just made.
    const FolderLock lock(path_.parent_path());
    // symlink() never replaces an entry, so a link of another program stays as it is.
    if (symlink(device_.c_str(), path_.c_str()) != 0) {
        if (errno != EEXIST) {
            throw MappingError("cannot create the link " + path_.string() + ": " +
                               std::strerror(errno));
        }
        std::string what = path_.string() + " already exists";
        // Reading fails for a plain file or a folder; replaced_ then stays empty and the entry is
        // refused like a link in use.
        if (const fs::path target = fs::read_symlink(path_, error); !error) {
            replaced_ = leftBehind(ownerPath(), target.string(), processes_);
            what += " (a link to " + target.string() + ")";
        }
        if (!replaced_) {
            throw MappingError(what +
                               "; keyer-sim does not replace it. Choose another number, or "
                               "remove it if no program uses it: rm '" +
                               path_.string() + "'");
        }
        // Removes the link itself, not the device it points at. A failure needs no check here, as
        // the symlink() that follows then fails too.
        fs::remove(path_, error);
        fs::remove(ownerPath(), error);
        if (symlink(device_.c_str(), path_.c_str()) != 0) {
            throw MappingError("cannot create the link " + path_.string() + ": " +
                               std::strerror(errno));
        }
    }
    // Warns instead of throwing: the destructor does not run for an object whose constructor
    // threw, so the new link would stay behind.
    if (!writeOwnerRecord(ownerPath(), {processes_.self, device_})) {
        std::cerr << "keyer-sim: cannot write " << ownerPath().string()
                  << ": a later keyer-sim will not replace " << path_.string()
                  << " should this one end without removing it\n";
    }
}

fs::path NativePortLink::ownerPath() const {
    fs::path owner = path_;
    // Appending with += gives COM7.owner beside COM7; the / operator would give COM7/.owner.
    owner += ".owner";
    return owner;
}

NativePortLink::~NativePortLink() {
    const FolderLock lock(path_.parent_path());
    removeOwnerRecord(ownerPath(), processes_.self);
    // Errors are taken as codes because an exception that leaves a destructor ends the program.
    std::error_code error;
    const fs::path target = fs::read_symlink(path_, error);
    if (error) return;  // removed by someone else
    if (target != device_) {
        std::cerr << "keyer-sim: left " << path_.string() << " alone: it now points at "
                  << target.string() << "\n";
        return;
    }
    fs::remove(path_, error);
}

CommandResult runCommand(const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The simulator blocks its termination signals and ignores SIGPIPE and SIGTTIN; the child
    // must inherit none of that.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTTIN);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Must come before the reading: while this process holds a write end itself, read() never
    // reports the end of the output.
    close(pipeEnds[1]);

    CommandResult result;
    char buffer[4096];
    // Reads to the end before waiting for the child. Waiting first could hang, as a child that has
    // filled the pipe blocks until someone reads.
    for (;;) {
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got > 0) {
            result.output.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeEnds[0]);
    if (spawned != 0) return {};
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return {};
    }
    // A command that exits with 3 gives 3; one killed by a signal gives -1 but keeps the output
    // read so far.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace pelorin::keyersim
