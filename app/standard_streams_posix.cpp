#include "app/standard_streams_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pelorin {

void openClosedStandardStreams() {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor: this one, as those below it are open by now.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened < 0) return;  // nothing better to do: the program runs as before
        if (opened != stream) {
            dup2(opened, stream);
            ::close(opened);
        }
    }
}

}  // namespace pelorin
