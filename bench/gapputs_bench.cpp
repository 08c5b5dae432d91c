// GapPuts throughput on 1 MiB streams of the kinds the program and its users
// feed it, onto an 80 x 25 screen, side by side with the byte loop (the
// ceiling of any renderer) and, when built with it, libvterm. Each kind comes
// twice: a short unit repeated (which the branch predictor learns) and a
// stream of the same kind that does not repeat.
//
//   gapputs_bench [benchmark options]
//   gapputs_bench --checksums    a checksum of the whole grid after every 4 KiB
//                                of each stream, to compare two builds' screens
//   gapputs_bench --stream NAME  the stream NAME (CursorHeavy, ...) on stdout,
//                                for a whole-process run of nimbrel-view --dump
#include <benchmark/benchmark.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>
#if defined(NIMBREL_HAVE_LIBVTERM)
#include <vterm.h>
#endif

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

/// Pieces from make() one after another up to the stream's size.
std::string fill_to_size(const std::function<std::string()>& make) {
    std::string out;
    while (out.size() < kStreamSize) out += make();
    out.resize(kStreamSize);
    return out;
}

const std::string kClear = "\x1b[2J\x1b[H";

// ---- streams that repeat ----------------------------------------------------------------

/// A weather bulletin as the writer makes it: clear code, coloured rules and
/// title box, bulleted lines of text, CR LF line ends.
std::string bulletin_unit() {
    const std::string rule = std::string{"\x1b[0;1;34m"} + u8"═══════════════════════════════════════════════════════════════════════════════"_cp437.str() + "\r\n";
    std::string unit = kClear + rule;
    unit += std::string{"\x1b[0;1;33;44m"} + u8"┌──────────────────────────────────────┐"_cp437.str() + "\x1b[0m\r\n";
    unit += std::string{"\x1b[0;1;33;44m"} + u8"│   Zone forecast for the north coast  │"_cp437.str() + "\x1b[0m\r\n";
    unit += std::string{"\x1b[0;1;33;44m"} + u8"└──────────────────────────────────────┘"_cp437.str() + "\x1b[0m\r\n";
    for (int i = 0; i < 18; ++i) {
        unit += std::string{"\x1b[0;1;32m"} + u8"■"_cp437.str() + " \x1b[0;37m";
        unit += "TONIGHT...MOSTLY CLOUDY WITH A CHANCE OF SHOWERS. LOWS IN THE MID 40S.\r\n";
    }
    unit += rule;
    return unit;
}

std::string without_clears(std::string s) {
    for (std::size_t at; (at = s.find(kClear)) != std::string::npos;) s.erase(at, kClear.size());
    return s;
}

std::string bulletin_stream() { return repeat_to_size(bulletin_unit()); }

/// The same bulletins one after another without the clear: the screen
/// scrolls at every line end, as when a long capture is shown.
std::string scrolling_bulletin_stream() { return repeat_to_size(without_clears(bulletin_unit())); }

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
std::string art_unit() {
    std::string unit;
    for (const char* name : {"bs-alove.ans", "cl!-al02.ans", "n-silove.ans", "x0-defcon25.ans",
                             "x0-outlaw-research.ans", "x0-grandpa-dan.ans"}) {
        std::ifstream in{std::string{NIMBREL_SOURCE_DIR} + "/tests/data/ansi/" + name, std::ios::binary};
        unit.append(std::istreambuf_iterator<char>{in}, {});
    }
    if (unit.empty()) unit = "missing test data\r\n";
    return unit;
}

std::string art_stream() { return repeat_to_size(art_unit()); }

// ---- streams of the same kinds that do not repeat ----------------------------------------

/// Draws from a fixed seed, so every run and every build sees the same bytes.
struct Draw {
    std::mt19937 rng;
    explicit Draw(unsigned seed) : rng{seed} {}
    int operator()(int low, int high) { return std::uniform_int_distribution<int>{low, high}(rng); }
    template <class T>
    const T& pick(const std::vector<T>& from) {
        return from[static_cast<std::size_t>((*this)(0, static_cast<int>(from.size()) - 1))];
    }
    /// Words of capitals and punctuation up to about `length` bytes.
    std::string words(int length) {
        static const std::vector<std::string> kWords = {
            "TONIGHT", "MOSTLY", "CLOUDY", "WITH", "A", "CHANCE", "OF", "SHOWERS", "LOWS", "IN", "THE",
            "MID", "40S", "WINDS", "NORTHWEST", "10", "TO", "15", "MPH", "GUSTS", "UP", "25", "SUNNY",
            "HIGHS", "AROUND", "60", "PATCHY", "FOG", "AFTER", "MIDNIGHT", "...", "PERCENT", "RAIN", "."};
        std::string out;
        while (static_cast<int>(out.size()) < length) {
            if (!out.empty()) out += ' ';
            out += pick(kWords);
        }
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    std::string number(int low, int high) { return std::to_string((*this)(low, high)); }
};

/// Bulletins of the writer's shape with text, colours and lengths drawn anew for each.
std::string varied_bulletin_stream(bool clears) {
    constexpr char kRule = u8"═"_cp437.bytes[0], kLine = u8"─"_cp437.bytes[0], kSide = u8"│"_cp437.bytes[0];
    const std::string top_left = u8"┌"_cp437.str(), top_right = u8"┐"_cp437.str();
    const std::string bottom_left = u8"└"_cp437.str(), bottom_right = u8"┘"_cp437.str();
    const std::string bullet = u8"■"_cp437.str();
    const std::string box_colours[] = {"\x1b[0;1;33;44m", "\x1b[0;1;37;41m", "\x1b[0;30;46m"};
    Draw d{1};
    return fill_to_size([&] {
        const std::string rule =
            "\x1b[0;1;" + d.number(31, 37) + "m" + std::string(static_cast<std::size_t>(d(60, 79)), kRule) + "\r\n";
        std::string s = (clears ? kClear : "") + rule;
        const std::string& box = box_colours[d(0, 2)];
        const auto width = static_cast<std::size_t>(d(20, 60));
        s += box + top_left + std::string(width, kLine) + top_right + "\x1b[0m\r\n";
        s += box + kSide + d.words(static_cast<int>(width)) + kSide + "\x1b[0m\r\n";
        s += box + bottom_left + std::string(width, kLine) + bottom_right + "\x1b[0m\r\n";
        for (int i = d(5, 20); i > 0; --i)
            s += "\x1b[0;1;" + d.number(31, 37) + "m" + bullet + " \x1b[0;" + d.number(36, 37) + "m" +
                 d.words(d(20, 76)) + "\r\n";
        return s + rule;
    });
}

/// Full-screen drawing as above: the same moves row by row, with their
/// places, counts and texts drawn anew for each.
std::string varied_cursor_stream() {
    Draw d{2};
    const std::string blocks = u8"██"_cp437.str();
    const std::vector<std::string> texts = {"|", "*", "#", "ab", "cell", "x", blocks, "::"};
    const auto text = [&] { return d.pick(texts); };
    const auto move = [&](const char* letter, int most) { return "\x1b[" + d.number(1, most) + letter; };
    return fill_to_size([&] {
        std::string s = "\x1b[" + d.number(1, 23) + ";" + d.number(1, 70) + "H" + text();
        s += move("C", 9) + text() + "\x1b[s" + move("A", 3) + move("D", 5) + text() + "\x1b[u";
        s += (d(0, 1) ? "\x1b[B" : move("B", 3)) + "\x1b[K" + move("D", 12) + text();
        return s;
    });
}

/// A colour change of one to three values every one to four characters.
std::string varied_colour_stream() {
    Draw d{3};
    const std::vector<std::string> values = {"0", "1", "5", "30", "31", "32", "33", "34", "35", "36", "37",
                                             "40", "41", "42", "43", "44", "45", "46", "47"};
    int column = 0;
    return fill_to_size([&] {
        std::string s = "\x1b[" + d.pick(values);
        for (int i = d(0, 2); i > 0; --i) s += ";" + d.pick(values);
        s += "m";
        const int n = d(1, 4);
        s += d.words(n);
        if ((column += n) > 60 + d(0, 15)) {
            s += "\r\n";
            column = 0;
        }
        return s;
    });
}

/// Lines of words of every length with CR LF.
std::string varied_text_stream() {
    Draw d{4};
    return fill_to_size([&] { return d.words(d(1, 79)) + "\r\n"; });
}

/// The art's own pieces (a sequence, a run of glyphs, a CR or a LF) drawn
/// one by one at random: the same pieces as often as in the art, in no
/// order that repeats.
std::string varied_art_stream() {
    const std::string art = art_unit();
    std::vector<std::string_view> pieces;
    for (std::size_t i = 0; i < art.size();) {
        std::size_t j = i + 1;
        if (art[i] == '\x1b') {
            const auto letter = [&](std::size_t k) { return std::isalpha(static_cast<unsigned char>(art[k])) != 0; };
            while (j < art.size() && static_cast<unsigned char>(art[j]) > ' ' && !letter(j)) ++j;
            if (j < art.size() && letter(j)) ++j;
        } else if (art[i] != '\r' && art[i] != '\n') {
            while (j < art.size() && art[j] != '\x1b' && art[j] != '\r' && art[j] != '\n') ++j;
        }
        pieces.push_back(std::string_view{art}.substr(i, j - i));
        i = j;
    }
    Draw d{5};
    return fill_to_size([&] { return std::string{d.pick(pieces)}; });
}

struct StreamKind {
    const char* name;
    std::string (*make)();
};

const StreamKind kStreams[] = {
    {"Bulletin", bulletin_stream},
    {"BulletinScrolling", scrolling_bulletin_stream},
    {"CursorHeavy", cursor_stream},
    {"ColourHeavy", colour_stream},
    {"PlainText", text_stream},
    {"AnsiArt", art_stream},
    {"BulletinVaried", [] { return varied_bulletin_stream(true); }},
    {"BulletinScrollingVaried", [] { return varied_bulletin_stream(false); }},
    {"CursorHeavyVaried", varied_cursor_stream},
    {"ColourHeavyVaried", varied_colour_stream},
    {"PlainTextVaried", varied_text_stream},
    {"AnsiArtVaried", varied_art_stream},
};

// ---- the renderers ------------------------------------------------------------------------

/// The ceiling any renderer is measured against: one look at each byte,
/// storing the printable ones into an 80 x 25 grid and moving to the next
/// row at a line feed, with no sequence or scroll handling. One copy of it,
/// on a cache line of its own, so that where a copy happens to lie does not
/// move its speed from benchmark to benchmark.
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

/// GapPuts on a screen placed as after the program's first clear (no line
/// output kept).
struct PlacedRenderer {
    Screen screen;
    AnsiRenderer renderer{screen};
    PlacedRenderer() { screen.set_cursor(1, 1); }
    void feed(std::string_view s) {
        renderer.feed(s);
        benchmark::DoNotOptimize(screen.grid());
        benchmark::ClobberMemory();
    }
};

#if defined(NIMBREL_HAVE_LIBVTERM)
/// An 80 x 25 libvterm screen in 8-bit mode, the cells kept by its screen layer.
struct Libvterm {
    VTerm* vt = vterm_new(kRows, kCols);
    Libvterm() {
        vterm_set_utf8(vt, 0);
        vterm_screen_reset(vterm_obtain_screen(vt), 1);
    }
    ~Libvterm() { vterm_free(vt); }
    Libvterm(const Libvterm&) = delete;
    Libvterm& operator=(const Libvterm&) = delete;
    void feed(std::string_view s) {
        vterm_input_write(vt, s.data(), s.size());
        benchmark::ClobberMemory();
    }
};
#endif

void set_bytes(benchmark::State& state, const std::string& stream) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.size()));
}

void feed_stream(benchmark::State& state, const std::string& stream) {
    PlacedRenderer r;
    for (auto _ : state) r.feed(stream);
    set_bytes(state, stream);
}

void loop_stream(benchmark::State& state, const std::string& stream) {
    Grid grid;
    for (auto _ : state) {
        byte_loop(stream, grid);
        benchmark::DoNotOptimize(grid);
        benchmark::ClobberMemory();
    }
    set_bytes(state, stream);
}

/// GapPuts, the byte loop and libvterm on the same stream, one pass of each
/// in turn, so that all are timed on the machine as it is at that moment:
/// reports GapPuts' MB/s, of_byte_loop (GapPuts' speed over the byte loop's)
/// and, with libvterm, its MB/s and times_libvterm.
void beside_byte_loop(benchmark::State& state, const std::string& stream) {
    using Clock = std::chrono::steady_clock;
    PlacedRenderer r;
    Grid grid;
#if defined(NIMBREL_HAVE_LIBVTERM)
    Libvterm vterm;
#endif
    Clock::duration renderer_time{}, loop_time{}, vterm_time{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        r.feed(stream);
        const auto t1 = Clock::now();
        byte_loop(stream, grid);
        benchmark::DoNotOptimize(grid);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
#if defined(NIMBREL_HAVE_LIBVTERM)
        vterm.feed(stream);
#endif
        renderer_time += t1 - t0;
        loop_time += t2 - t1;
        vterm_time += Clock::now() - t2;
    }
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(stream.size());
    const double renderer_s = seconds(renderer_time);
    if (renderer_s <= 0) return;
    state.counters["gapputs_MBps"] = bytes / renderer_s / 1e6;
    state.counters["of_byte_loop"] = seconds(loop_time) / renderer_s;
#if defined(NIMBREL_HAVE_LIBVTERM)
    state.counters["libvterm_MBps"] = bytes / seconds(vterm_time) / 1e6;
    state.counters["times_libvterm"] = seconds(vterm_time) / renderer_s;
#endif
}

/// The same text in the short pieces the colour routine and the chat send.
void feed_in_pieces(benchmark::State& state, const std::string& stream) {
    PlacedRenderer r;
    const std::string_view all{stream};
    for (auto _ : state) {
        for (std::size_t i = 0; i < all.size(); i += 7) r.renderer.feed(all.substr(i, 7));
        benchmark::DoNotOptimize(r.screen.grid());
    }
    set_bytes(state, stream);
}

// ---- checksums ----------------------------------------------------------------------------

/// An FNV-1a step: h continued with value.
std::uint64_t mix(std::uint64_t h, unsigned value) { return (h ^ value) * 0x100000001b3ULL; }

/// Each stream fed in pieces of 4 KiB to a placed screen and to one in
/// line mode: a checksum of the whole grid, the cursor, the attribute, the
/// renderer's colours and the line output after every piece.
int print_checksums(const std::vector<std::string>& streams) {
    for (std::size_t k = 0; k < streams.size(); ++k) {
        for (const bool placed : {true, false}) {
            Screen screen;
            if (placed) screen.set_cursor(1, 1);
            AnsiRenderer renderer{screen};
            std::uint64_t h = 0xcbf29ce484222325ULL;
            for (std::size_t i = 0; i < streams[k].size(); i += 4096) {
                renderer.feed(std::string_view{streams[k]}.substr(i, 4096));
                const Grid& g = screen.grid();
                for (const Cell& c : g.cells) h = mix(h, c.ch | unsigned{c.attr.bits} << 8);
                for (const int v : {g.cursor.row, g.cursor.col, int{g.cursor.visible}, int{screen.attr().bits},
                                    renderer.foreground(), renderer.background(), int{renderer.in_sequence()}})
                    h = mix(h, static_cast<unsigned>(v));
                for (const char c : screen.take_line_output()) h = mix(h, static_cast<unsigned char>(c));
            }
            std::printf("%-24s %-9s %016llx\n", kStreams[k].name, placed ? "placed" : "line-mode",
                        static_cast<unsigned long long>(h));
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> streams;
    for (const StreamKind& k : kStreams) streams.push_back(k.make());
    if (argc == 2 && std::string_view{argv[1]} == "--checksums") return print_checksums(streams);
    if (argc == 3 && std::string_view{argv[1]} == "--stream") {
        for (std::size_t k = 0; k < streams.size(); ++k)
            if (std::string_view{argv[2]} == kStreams[k].name)
                return std::fwrite(streams[k].data(), 1, streams[k].size(), stdout) == streams[k].size() ? 0 : 1;
        std::fprintf(stderr, "gapputs_bench: no stream %s\n", argv[2]);
        return 2;
    }
    for (std::size_t k = 0; k < streams.size(); ++k) {
        const std::string name = kStreams[k].name;
        const std::string& s = streams[k];
        benchmark::RegisterBenchmark(("BM_GapPuts" + name).c_str(), [&s](benchmark::State& st) { feed_stream(st, s); });
        benchmark::RegisterBenchmark(("BM_ByteLoop" + name).c_str(), [&s](benchmark::State& st) { loop_stream(st, s); });
        benchmark::RegisterBenchmark(("BM_GapPutsBesideByteLoop" + name).c_str(),
                                     [&s](benchmark::State& st) { beside_byte_loop(st, s); });
    }
    benchmark::RegisterBenchmark("BM_GapPutsBulletinInPieces",
                                 [&streams](benchmark::State& st) { feed_in_pieces(st, streams[0]); });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
