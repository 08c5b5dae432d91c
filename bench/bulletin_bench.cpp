// The bulletin writer on big captures: format and write a capture of real
// forecast text with 0, 100 and 1000 keywords (MB/s of capture, wall time),
// at sizes from 1 to 20 MB to show that the cost grows with the lines, beside
// its ceiling measured in the same run: a getline/fwrite loop that reads the
// same capture and writes each line to two files (also pass by pass beside
// the writer, for a ratio that the machine's drift does not move). And the
// peak memory of a 100 MB capture and of a 100 MB line without a line end,
// which must stay flat.
//
// The files live in /dev/shm when there is one, so the figures are the
// writer's and not the disk's (each bulletin is synced to the disk before it
// replaces the old one; on a real disk that adds the disk's write time).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "bulletin/color_scheme.h"
#include "bulletin/keywords.h"
#include "bulletin/writer.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

std::string ReadProduct(const char* name) {
    std::ifstream in{std::string{NIMBREL_SOURCE_DIR} + "/tests/data/nws/" + name, std::ios::binary};
    std::string text{std::istreambuf_iterator<char>{in}, {}};
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

/// Writes a capture of about `bytes` bytes: the echo, real products over and
/// over, the chatter and the prompt. Written in pieces, so the benchmark
/// itself holds little memory.
void WriteCapture(const std::string& path, std::size_t bytes) {
    const std::string products = ReadProduct("ZFPAFG.txt") + ReadProduct("CWFLOX.txt") + ReadProduct("NOWDMX.txt");
    std::ofstream out{path, std::ios::binary | std::ios::trunc};
    out << "WXGET ZFPAFG\r\n";
    for (std::size_t written = 0; written < bytes; written += products.size()) out << products;
    out << "\r\nEnd of product.\r\nConnect time 0:02.\r\nSession continues.\r\nStratovell (tm) ";
}

/// n keywords: place names of the products first, then made-up place names
/// that do not occur (most of a real list never matches a given line), all
/// distinct and spread over a hundred different first-byte pairs.
Keywords MakeKeywords(int n) {
    static const char* const kPlaces[] = {
        "Arctic Village", "Brooks Range", "Koyukuk", "Fairbanks", "Tanana", "Yukon Flats", "Des Moines",
        "Fort Dodge", "Mason City", "Waterloo", "Ames", "Los Angeles", "Santa Barbara", "Point Sal",
        "Santa Cruz Island", "San Miguel", "Channel Islands", "Point Conception", "Iowa", "Alaska",
    };
    static const char kConsonants[] = "BCDFGHKLMNPRSTVWYZJQ";
    static const char kVowels[] = "aeiou";
    static const char* const kEndings[] = {"ton", "ville", "ford", " Falls", " Creek", "berg", "dale", "mouth",
                                           " Springs", "wood"};
    std::vector<std::string> list;
    for (int i = 0; i < n; ++i) {
        if (i < static_cast<int>(std::size(kPlaces))) {
            list.emplace_back(kPlaces[i]);
            continue;
        }
        const int j = i - static_cast<int>(std::size(kPlaces));
        std::string name;
        name += kConsonants[j % 20];
        name += kVowels[(j / 20) % 5];
        name += static_cast<char>('l' + (j / 100) % 10);
        name += kEndings[(j / 7) % 10];
        if (j >= 1000) name += std::to_string(j);
        list.push_back(std::move(name));
    }
    return Keywords{std::move(list)};
}

std::string ScratchFolder() {
    std::error_code ec;
    return std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
}

struct Setup {
    testing::TestConsole tc;
    DosPaths paths;
    std::string routine_name;
    ScriptEntries script;
    BulletinJob job{tc.con, paths, routine_name, script, "", "", "LOCAL", true};
    ColorScheme scheme;
    std::string dir;

    Setup() {
        std::string pattern = ScratchFolder() + "/nimbrel-bench-XXXXXX";
        dir = mkdtemp(pattern.data());
        SetDefaultColors(scheme);
        job.bbs_name = "The Weather Board";
        script.push_back({"WXGET ", "ZFPAFG", dir + "/ZFPAFG", "Alaska Zone Forecasts"});
    }
    ~Setup() { std::filesystem::remove_all(dir); }
};

/// The thread's user and system CPU time so far, in seconds.
struct CpuTimes {
    double user = 0, system = 0;
};
CpuTimes ThreadCpu() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

/// Milliseconds of user and of system CPU time per iteration since `from`:
/// where wall time and CPU time part, the run was kept off the CPU, and the
/// system share is the kernel's work on the files.
void SetCpuShares(benchmark::State& state, const CpuTimes& from) {
    const CpuTimes to = ThreadCpu();
    state.counters["user_ms"] = benchmark::Counter((to.user - from.user) * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["sys_ms"] = benchmark::Counter((to.system - from.system) * 1e3, benchmark::Counter::kAvgIterations);
}

void SetRate(benchmark::State& state, std::size_t size) {
    state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(size) / 1e6 * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

/// A scratch setup whose work file is a capture of `megabytes` MiB (read,
/// never changed: the clean-up is made while reading).
struct Capture {
    Setup s;
    std::string work = s.dir + "/ZFPAFG.TMP";
    std::size_t size = 0;
    explicit Capture(std::int64_t megabytes) {
        WriteCapture(work, static_cast<std::size_t>(megabytes) << 20);
        size = std::filesystem::file_size(work);
    }
};

void BM_FormatAndWrite(benchmark::State& state) {
    const Keywords keywords = MakeKeywords(static_cast<int>(state.range(1)));
    Capture c{state.range(0)};
    const CpuTimes start = ThreadCpu();
    for (auto _ : state) MakeBlt(c.s.job, c.s.scheme, keywords);
    SetCpuShares(state, start);
    SetRate(state, c.size);
}
BENCHMARK(BM_FormatAndWrite)
    ->ArgNames({"MB", "keywords"})
    ->Args({10, 0})
    ->Args({10, 100})
    ->Args({10, 1000})
    // The sizes around it, for the cost's growth with the capture.
    ->ArgsProduct({{1, 2, 5, 20}, {100, 1000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

/// The ceiling: read the capture a line at a time with getline and write
/// every line to two files with fwrite, the least a line-by-line writer of
/// two bulletins does. Keeps getline's buffer from pass to pass.
class Ceiling {
public:
    Ceiling() = default;
    Ceiling(const Ceiling&) = delete;
    Ceiling& operator=(const Ceiling&) = delete;
    ~Ceiling() { std::free(line_); }

    /// One pass; false when a file cannot be opened.
    bool pass(const Capture& c) {
        FILE* in = std::fopen(c.work.c_str(), "rb");
        FILE* ans = std::fopen((c.s.dir + "/ZFPAFG.ANS").c_str(), "wb");
        FILE* asc = std::fopen((c.s.dir + "/ZFPAFG.ASC").c_str(), "wb");
        const bool open = in && ans && asc;
        if (open) {
            for (ssize_t n; (n = getline(&line_, &capacity_, in)) > 0;) {
                std::fwrite(line_, 1, static_cast<std::size_t>(n), ans);
                std::fwrite(line_, 1, static_cast<std::size_t>(n), asc);
            }
        }
        for (FILE* f : {in, ans, asc})
            if (f) std::fclose(f);
        return open;
    }

private:
    char* line_ = nullptr;
    std::size_t capacity_ = 0;
};

void BM_GetlineFwriteCeiling(benchmark::State& state) {
    Capture c{state.range(0)};
    Ceiling ceiling;
    const CpuTimes start = ThreadCpu();
    for (auto _ : state) {
        if (!ceiling.pass(c)) {
            state.SkipWithError("cannot open the files");
            break;
        }
    }
    SetCpuShares(state, start);
    SetRate(state, c.size);
}
BENCHMARK(BM_GetlineFwriteCeiling)->ArgName("MB")->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

/// The writer and the ceiling pass by pass in turn, on the same capture:
/// this shared machine's speed drifts by half from second to second (the
/// same instructions take that much longer), which moves runs of the two
/// taken apart, while passes next to each other see the same machine. The
/// time reported is the writer's; of_ceiling is its speed over the ceiling's.
void BM_WriterBesideCeiling(benchmark::State& state) {
    const Keywords keywords = MakeKeywords(static_cast<int>(state.range(1)));
    Capture c{state.range(0)};
    Ceiling yardstick;
    using Clock = std::chrono::steady_clock;
    double writer = 0, ceiling = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        MakeBlt(c.s.job, c.s.scheme, keywords);
        const auto t1 = Clock::now();
        if (!yardstick.pass(c)) {
            state.SkipWithError("cannot open the files");
            break;
        }
        const auto t2 = Clock::now();
        const double w = std::chrono::duration<double>(t1 - t0).count();
        writer += w;
        ceiling += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(w);
    }
    SetRate(state, c.size);
    const double mb = static_cast<double>(c.size) / 1e6 * static_cast<double>(state.iterations());
    state.counters["ceiling_MB/s"] = mb / ceiling;
    state.counters["of_ceiling"] = ceiling / writer;
}
BENCHMARK(BM_WriterBesideCeiling)
    ->ArgNames({"MB", "keywords"})
    ->Args({10, 100})
    ->Args({10, 1000})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2.0);

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/// Peak memory over a 100 MB capture: the rise of the process's peak
/// resident size while MakeBlt runs (run it first or alone for a clean figure:
/// --benchmark_filter=PeakMemory).
void BM_PeakMemory100MB(benchmark::State& state) {
    const Keywords keywords = MakeKeywords(100);
    Setup s;
    WriteCapture(s.dir + "/ZFPAFG.TMP", std::size_t{100} << 20);
    const long before = PeakKilobytes();
    for (auto _ : state) MakeBlt(s.job, s.scheme, keywords);
    state.counters["peak_rise_MB"] = static_cast<double>(PeakKilobytes() - before) / 1024.0;
}
BENCHMARK(BM_PeakMemory100MB)->Iterations(1)->Unit(benchmark::kMillisecond);

/// The same for a capture that is one 100 MB line without a line end: read
/// in 32 KiB pieces, it must cost no more than the ordinary capture.
void BM_PeakMemory100MBLine(benchmark::State& state) {
    const Keywords keywords = MakeKeywords(100);
    Setup s;
    {
        std::ofstream out{s.dir + "/ZFPAFG.TMP", std::ios::binary | std::ios::trunc};
        out << "WXGET ZFPAFG\r\nA HEAD LINE OF 13 OR MORE\r\n";
        const std::string piece(1 << 20, 'W');
        for (int i = 0; i < 100; ++i) out << piece;
        out << "\r\nTEXT\r\nTEXT\r\nTEXT\r\nTEXT\r\nEnd of product.\r\nConnect time 0:02.\r\nSession continues.\r\n";
    }
    const long before = PeakKilobytes();
    for (auto _ : state) MakeBlt(s.job, s.scheme, keywords);
    state.counters["peak_rise_MB"] = static_cast<double>(PeakKilobytes() - before) / 1024.0;
}
BENCHMARK(BM_PeakMemory100MBLine)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nimbrel

BENCHMARK_MAIN();
