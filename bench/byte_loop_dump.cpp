// The whole-process ceiling for `nimbrel-view --dump`: map the file, look at
// each byte once storing the printable ones into an 80 x 25 grid (a line
// feed moves to the next row), print the grid. No sequences, no scrolling.
// Timed side by side with nimbrel-view --dump on the same file.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: byte_loop_dump FILE\n", stderr);
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) return 1;
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (map == MAP_FAILED) return 1;
    constexpr std::size_t kCells = 80 * 25;
    std::array<unsigned char, kCells> cells;
    cells.fill(' ');
    std::size_t at = 0;
    const auto* p = static_cast<const unsigned char*>(map);
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char b = p[i];
        if (b >= ' ') {
            cells[at] = b;
            if (++at == kCells) at = 0;
        } else if (b == '\n') {
            at = (at / 80 + 1) * 80;
            if (at == kCells) at = 0;
        }
    }
    std::string out;
    for (std::size_t r = 0; r < 25; ++r) {
        out.append(reinterpret_cast<const char*>(cells.data() + r * 80), 80);
        out += '\n';
    }
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
}
