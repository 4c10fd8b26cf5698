// Preloaded into the program (LD_PRELOAD) by the end-to-end scenario of a settings file on a
// file system without locks, as some NFS mounts are: flock on a regular file fails with
// ENOLCK there. On anything else (the serial port) the C library's flock does the work.

#include <dlfcn.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

extern "C" int flock(int descriptor, int operation) noexcept {
    struct stat status {};
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        errno = ENOLCK;
        return -1;
    }
    static auto* const real = reinterpret_cast<int (*)(int, int)>(dlsym(RTLD_NEXT, "flock"));
    return real(descriptor, operation);
}
