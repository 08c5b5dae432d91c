/*
 * Pushes a whole byte string through a descriptor that may take only part of it at a time.
 */
#include "console/fd_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace nimbrel {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            int r = ::poll(&p, 1, 1000);
            // An interrupted poll goes back to write; the second starts anew at each full write,
            // so a slow reader is not cut off while it keeps draining.
            if (r == 0 || (r < 0 && errno != EINTR)) return false;   // stuck: give up
        } else {
            return false;
        }
    }
    return true;
}

}   // namespace nimbrel
