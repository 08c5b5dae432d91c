#pragma once
/// Writing to a file descriptor, whole.
#include <string_view>

namespace nimbrel {

/// Writes all of bytes to fd, going on after EINTR and short writes and
/// waiting (a second at most each time) while a non-blocking fd is full.
/// False when the fd fails or stays full.
bool write_all(int fd, std::string_view bytes);

}   // namespace nimbrel
