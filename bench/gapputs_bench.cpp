// GapPuts throughput on 1 MB streams of the kinds the program and its users
// feed it, onto an 80 x 25 screen. Reports bytes per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "console/ansi_renderer.h"
#include "console/cp437.h"
#include "console/screen.h"

namespace {

using namespace nimbrel;

constexpr std::size_t kStreamSize = 1 << 20;

std::string repeat_to_size(const std::string& unit) {
    std::string out;
    out.reserve(kStreamSize + unit.size());
    while (out.size() < kStreamSize) out += unit;
    out.resize(kStreamSize);
    return out;
}

/// A weather bulletin as the writer makes it: clear code, coloured rules and
/// title box, bulleted lines of text, CR LF line ends.
std::string bulletin_stream() {
    const std::string rule = std::string{"\x1b[0;1;34m"} + u8"═══════════════════════════════════════════════════════════════════════════════"_cp437.str() + "\r\n";
    std::string unit = "\x1b[2J\x1b[H" + rule;
    unit += std::string{"\x1b[0;1;33;44m"} + u8"┌──────────────────────────────────────┐"_cp437.str() + "\x1b[0m\r\n";
    unit += std::string{"\x1b[0;1;33;44m"} + u8"│   Zone forecast for the north coast  │"_cp437.str() + "\x1b[0m\r\n";
    unit += std::string{"\x1b[0;1;33;44m"} + u8"└──────────────────────────────────────┘"_cp437.str() + "\x1b[0m\r\n";
    for (int i = 0; i < 18; ++i) {
        unit += std::string{"\x1b[0;1;32m"} + u8"■"_cp437.str() + " \x1b[0;37m";
        unit += "TONIGHT...MOSTLY CLOUDY WITH A CHANCE OF SHOWERS. LOWS IN THE MID 40S.\r\n";
    }
    unit += rule;
    return repeat_to_size(unit);
}

/// The same bulletins one after another without the clear: the screen
/// scrolls at every line end, as when a long capture is shown.
std::string scrolling_bulletin_stream() {
    std::string s = bulletin_stream();
    for (std::size_t at; (at = s.find("\x1b[2J\x1b[H")) != std::string::npos;) s.erase(at, 7);
    return repeat_to_size(s);
}

/// Full-screen drawing: positioning, relative moves, erase, save/restore.
std::string cursor_stream() {
    std::string unit;
    for (int row = 1; row <= 23; ++row) {
        unit += "\x1b[" + std::to_string(row) + ";" + std::to_string(row * 3 % 70 + 1) + "Hcell";
        unit += "\x1b[5C|\x1b[s\x1b[2A\x1b[3D*\x1b[u\x1b[B\x1b[K\x1b[10D#";
    }
    return repeat_to_size(unit);
}

/// A colour change every few characters.
std::string colour_stream() {
    std::string unit;
    for (int i = 0; i < 64; ++i) {
        unit += "\x1b[" + std::to_string(i % 2) + ";" + std::to_string(30 + i % 8) + ";" + std::to_string(40 + (i / 8) % 8) + "m";
        unit += "ab";
        unit += "\x1b[" + std::to_string(31 + i % 7) + "mxyz";
        if (i % 16 == 15) unit += "\r\n";
    }
    return repeat_to_size(unit);
}

/// Plain text lines with CR LF.
std::string text_stream() {
    return repeat_to_size("The quick brown fox jumps over the lazy dog while the barometer falls.\r\n");
}

/// The real ANSI art of the test data, one piece after another.
std::string art_stream() {
    std::string unit;
    for (const char* name : {"bs-alove.ans", "cl!-al02.ans", "n-silove.ans", "x0-defcon25.ans",
                             "x0-outlaw-research.ans", "x0-grandpa-dan.ans"}) {
        std::ifstream in{std::string{NIMBREL_SOURCE_DIR} + "/tests/data/ansi/" + name, std::ios::binary};
        unit.append(std::istreambuf_iterator<char>{in}, {});
    }
    if (unit.empty()) unit = "missing test data\r\n";
    return repeat_to_size(unit);
}

/// The ceiling any renderer is measured against: one look at each byte,
/// storing the printable ones into an 80 x 25 grid and moving to the next
/// row at a line feed, with no sequence or scroll handling. One copy of it,
/// on a cache line of its own: inlined, its speed moved by a third with
/// where each copy happened to lie, from benchmark to benchmark and from
/// build to build.
[[gnu::noinline, gnu::aligned(64)]] void byte_loop(std::string_view stream, Grid& grid) {
    std::size_t at = 0;
    for (const unsigned char b : stream) {
        if (b >= ' ') {
            grid.cells[at] = Cell{b, Attr{}};
            if (++at == grid.cells.size()) at = 0;
        } else if (b == '\n') {
            at = (at / kCols + 1) * kCols;
            if (at == grid.cells.size()) at = 0;
        }
    }
}

void loop_stream(benchmark::State& state, const std::string& stream) {
    Grid grid;
    for (auto _ : state) {
        byte_loop(stream, grid);
        benchmark::DoNotOptimize(grid);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.size()));
}

void feed_stream(benchmark::State& state, const std::string& stream) {
    Screen screen;
    screen.set_cursor(1, 1);          // as after the program's first clear: no line output kept
    AnsiRenderer renderer{screen};
    for (auto _ : state) {
        renderer.feed(stream);
        benchmark::DoNotOptimize(screen.grid());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.size()));
}

/// GapPuts and the byte loop on the same stream, one pass of each in turn,
/// so that both are timed on the machine as it is at that moment: reports
/// of_byte_loop, GapPuts' speed over the byte loop's, and GapPuts' MB/s.
void beside_byte_loop(benchmark::State& state, const std::string& stream) {
    using Clock = std::chrono::steady_clock;
    Screen screen;
    screen.set_cursor(1, 1);
    AnsiRenderer renderer{screen};
    Grid grid;
    Clock::duration renderer_time{}, loop_time{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        renderer.feed(stream);
        benchmark::DoNotOptimize(screen.grid());
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        byte_loop(stream, grid);
        benchmark::DoNotOptimize(grid);
        benchmark::ClobberMemory();
        renderer_time += t1 - t0;
        loop_time += Clock::now() - t1;
    }
    const double renderer_s = std::chrono::duration<double>(renderer_time).count();
    const double loop_s = std::chrono::duration<double>(loop_time).count();
    state.counters["of_byte_loop"] = renderer_s > 0 ? loop_s / renderer_s : 0;
    state.counters["gapputs_MBps"] =
        renderer_s > 0 ? static_cast<double>(state.iterations()) * static_cast<double>(stream.size()) / renderer_s / 1e6
                       : 0;
}

// Each kind of stream through GapPuts and through the byte loop, side by side.
#define STREAM_PAIR(Name, make)                                                  \
    void BM_GapPuts##Name(benchmark::State& state) {                           \
        static const std::string s = make();                                   \
        feed_stream(state, s);                                                 \
    }                                                                          \
    void BM_ByteLoop##Name(benchmark::State& state) {                          \
        static const std::string s = make();                                   \
        loop_stream(state, s);                                                 \
    }                                                                          \
    void BM_GapPutsBesideByteLoop##Name(benchmark::State& state) {              \
        static const std::string s = make();                                   \
        beside_byte_loop(state, s);                                            \
    }                                                                          \
    BENCHMARK(BM_GapPuts##Name);                                               \
    BENCHMARK(BM_ByteLoop##Name);                                              \
    BENCHMARK(BM_GapPutsBesideByteLoop##Name)

STREAM_PAIR(Bulletin, bulletin_stream);
STREAM_PAIR(BulletinScrolling, scrolling_bulletin_stream);
STREAM_PAIR(CursorHeavy, cursor_stream);
STREAM_PAIR(ColourHeavy, colour_stream);
STREAM_PAIR(PlainText, text_stream);
STREAM_PAIR(AnsiArt, art_stream);


/// The same text in the short pieces the colour routine and the chat send.
void BM_GapPutsBulletinInPieces(benchmark::State& state) {
    static const std::string s = bulletin_stream();
    Screen screen;
    screen.set_cursor(1, 1);
    AnsiRenderer renderer{screen};
    const std::string_view all{s};
    for (auto _ : state) {
        for (std::size_t i = 0; i < all.size(); i += 7) renderer.feed(all.substr(i, 7));
        benchmark::DoNotOptimize(screen.grid());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s.size()));
}

BENCHMARK(BM_GapPutsBulletinInPieces);

}  // namespace

BENCHMARK_MAIN();
