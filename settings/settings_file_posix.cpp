// The settings file on POSIX. Share mode 0 has no POSIX counterpart; an exclusive advisory
// lock (flock) held while the file is open is the nearest: a program that asks for the lock
// is kept out, and a file whose lock another holds counts as not openable. A file system that
// has no such locks (some NFS mounts) keeps nobody out, so there the file is read unlocked.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "settings/settings_file.h"

namespace pelorin {
namespace {

constexpr const char* FileName = SettingsFileName;  // relative: the working directory
constexpr mode_t NewFileMode = 0644;                // less what the umask takes away

// Whether flock failed because the file system keeps no such locks, not because another
// program holds one (EWOULDBLOCK). ENOTSUP is EOPNOTSUPP on Linux.
bool locksAreUnsupported(int error) {
    return error == EOPNOTSUPP || error == ENOLCK || error == EINVAL;
}

class PosixSettingsFile final : public SettingsFile {
public:
    PosixSettingsFile() = default;
    PosixSettingsFile(const PosixSettingsFile&) = delete;
    PosixSettingsFile& operator=(const PosixSettingsFile&) = delete;
    ~PosixSettingsFile() override { close(); }

    bool openForReading() override {
        close();
        descriptor_ = ::open(FileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (descriptor_ < 0)
            return refuse(errno == ENOENT ? ReadRefusal::NoFile : ReadRefusal::Unreadable);
        struct stat status {};
        // A folder, a pipe or a device of that name is no settings file.
        if (fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode)) {
            return refuse(ReadRefusal::Unreadable);
        }
        if (flock(descriptor_, LOCK_EX | LOCK_NB) != 0 && !locksAreUnsupported(errno)) {
            return refuse(errno == EWOULDBLOCK ? ReadRefusal::HeldByAnother
                                               : ReadRefusal::Unreadable);
        }
        return true;
    }

    ReadRefusal whyNotOpened() const override { return refusal_; }

    bool createNew() override {
        close();
        // O_EXCL: never an existing file, folder or link of that name.
        descriptor_ = ::open(FileName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, NewFileMode);
        if (descriptor_ < 0) return false;
        created_ = true;
        // The name was free a moment ago, so nobody else can hold the lock yet.
        flock(descriptor_, LOCK_EX | LOCK_NB);
        return true;
    }

    std::size_t read(std::span<char> buffer) override {
        if (descriptor_ < 0) return 0;
        for (;;) {
            const ssize_t got = ::read(descriptor_, buffer.data(), buffer.size());
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) return 0;
        }
    }

    bool write(std::string_view bytes) override {
        if (descriptor_ < 0 || !created_) return false;
        while (!bytes.empty()) {
            const ssize_t put = ::write(descriptor_, bytes.data(), bytes.size());
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(put));
        }
        return true;
    }

    void close() override {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = -1;
        created_ = false;
    }

    void discard() override {
        if (!created_) return;
        // Removed while it is still open and locked, so the name is still this file's.
        unlink(FileName);
        close();
    }

private:
    bool refuse(ReadRefusal why) {
        close();
        refusal_ = why;
        return false;
    }

    int descriptor_ = -1;
    bool created_ = false;  // descriptor_ is the file that createNew made
    ReadRefusal refusal_ = ReadRefusal::NoFile;
};

}  // namespace

std::unique_ptr<SettingsFile> makeSettingsFile() { return std::make_unique<PosixSettingsFile>(); }

}  // namespace pelorin
