// The bulletin writer on big captures: format and write a capture of real
// forecast text with 0, 100 and 1000 keywords (MB/s of capture), at two sizes
// to show the cost grows with the lines; and the peak memory of a 100 MB
// capture, which must stay flat.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bulletin/capture.h"
#include "bulletin/color_scheme.h"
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

/// n keywords: place names of the products first, then names that do not
/// occur (most of a real list never matches a given line).
Keywords MakeKeywords(int n) {
    static const char* const kPlaces[] = {
        "Arctic Village", "Brooks Range", "Koyukuk", "Fairbanks", "Tanana", "Yukon Flats", "Des Moines",
        "Fort Dodge", "Mason City", "Waterloo", "Ames", "Los Angeles", "Santa Barbara", "Point Sal",
        "Santa Cruz Island", "San Miguel", "Channel Islands", "Point Conception", "Iowa", "Alaska",
    };
    Keywords k;
    for (int i = 0; i < n; ++i) {
        if (i < static_cast<int>(std::size(kPlaces)))
            k.add(kPlaces[i]);
        else
            k.add("Placename" + std::to_string(i));
    }
    return k;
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
        char pattern[] = "/tmp/nimbrel-bench-XXXXXX";
        dir = mkdtemp(pattern);
        SetDefaultColors(scheme);
        job.bbs_name = "The Weather Board";
        script.command.push_back("WXGET ");
        script.code.push_back("ZFPAFG");
        script.base.push_back(dir + "/ZFPAFG");
        script.title.push_back("Alaska Zone Forecasts");
    }
    ~Setup() { std::filesystem::remove_all(dir); }
};

void BM_FormatAndWrite(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
    const Keywords keywords = MakeKeywords(static_cast<int>(state.range(1)));
    Setup s;
    const std::string work = s.dir + "/ZFPAFG.TMP";
    std::size_t size = 0;
    for (auto _ : state) {
        state.PauseTiming();
        WriteCapture(work, bytes);
        size = std::filesystem::file_size(work);
        state.ResumeTiming();
        MakeBlt(s.job, s.scheme, keywords);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(size) / 1e6 * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FormatAndWrite)
    ->ArgNames({"MB", "keywords"})
    ->Args({10, 0})
    ->Args({10, 100})
    ->Args({10, 1000})
    ->Args({5, 100})
    ->Args({5, 1000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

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

}  // namespace
}  // namespace nimbrel

BENCHMARK_MAIN();
