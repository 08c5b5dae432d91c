// A whole simulated session on the real, scaled clock: three entries of
// real-sized forecasts through the built-in simulator, the bulletins written.
// Reports the CPU time as a share of the wall time (the program sleeps in
// poll on the port, the keyboard and the clock together, so the share must
// stay far below 1%) and the peak memory, also for one very large capture.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/console.h"
#include "console/headless.h"
#include "console/real_clock.h"
#include "control/program/run.h"

namespace {

namespace fs = std::filesystem;
using namespace nimbrel;

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long peak_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void write(const fs::path& path, const std::string& text) {
    std::ofstream out{path, std::ios::binary};
    out << text;
}

/// A folder with the configuration, the script and the forecasts.
fs::path make_site(const std::string& script, const fs::path& extra_forecast = {}, std::size_t extra_bytes = 0) {
    fs::path dir = fs::temp_directory_path() / ("nimbrel-bench-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy(fs::path{NIMBREL_SOURCE_DIR} / "examples/forecasts", dir / "forecasts");
    if (!extra_forecast.empty()) {
        std::ofstream out{dir / "forecasts" / extra_forecast, std::ios::binary};
        const std::string line = "PARTLY CLOUDY WITH A CHANCE OF SHOWERS. HIGHS IN THE 70S. NORTH WIND 10 MPH.\n";
        for (std::size_t n = 0; n < extra_bytes; n += line.size()) out << line;
    }
    write(dir / "Q.INI",
          "bbs name=The Weather Board\r\ncomport1 device=sim:forecasts\r\nweather com port=1\r\n"
          "weather access number=555-0199\r\nweather modem init=ATZ\r\nweather baud=19200\r\n"
          "weather dial prefix=ATDT\r\nweather tries=1\r\nweather delay=1\r\nweather long distance=NONE\r\n"
          "Weather leave line busy=NO\r\nWeather command file=W.CMD\r\n");
    write(dir / "W.CMD", script);
    return dir;
}

int run_once(const fs::path& dir, double scale) {
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    RealClock clock{scale};
    EmptyKeyboard keys;
    HeadlessDisplay display{-1};
    Console con{clock, keys, display};
    Run run{con};
    run.command_tail = "INI=Q.INI";
    int code = RunProgram(run);
    fs::current_path(old);
    return code;
}

void BM_WholeSessionCpuShare(benchmark::State& state) {
    const fs::path dir = make_site(
        "WXGET CWFLOX LOXCWF Los Angeles Coastal Waters\r\n"
        "WXGET CWFAFG AFGCWF Northwest Alaska Coastal Waters\r\n"
        "WXGET CWFLOX LOXCWF2 Los Angeles Coastal Waters Again\r\n");
    for (auto _ : state) {
        const double cpu0 = cpu_seconds();
        const auto wall0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(run_once(dir, 0.1));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        const double cpu = cpu_seconds() - cpu0;
        state.SetIterationTime(wall);
        state.counters["cpu_share_percent"] = 100.0 * cpu / wall;
        state.counters["wall_s"] = wall;
    }
    state.counters["peak_rss_MiB"] = static_cast<double>(peak_kib()) / 1024.0;
    fs::remove_all(dir);
}
BENCHMARK(BM_WholeSessionCpuShare)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

/// Starts nimbrel-sim on a pty and returns its pid and the pty's path.
std::pair<pid_t, std::string> start_simulator(const fs::path& forecasts, const std::string& options) {
    int out[2];
    if (pipe(out) != 0) return {-1, {}};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execl(NIMBREL_SIM_BIN, NIMBREL_SIM_BIN, "--options", options.c_str(), forecasts.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    return {pid, line};
}

// The program in a process of its own against nimbrel-sim on a pty, so that
// only the program's memory is measured: the capture streams to the work file
// and from there to the bulletins, whatever its size.
void BM_LargeCapturePeakMemory(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
    const fs::path dir = make_site("WXGET HUGE HUGE A Very Long Forecast\r\n", "huge.txt", bytes);
    setenv("NIMBREL_TIME_SCALE", "0.01", 1);
    auto [sim, pty] = start_simulator(dir / "forecasts", "speed=50000000");
    std::string ini = dir / "Q.INI";
    write(ini, "comport1 device=" + pty + "\r\nweather com port=1\r\nweather access number=5\r\nweather modem init=ATZ\r\n"
               "weather tries=1\r\nweather long distance=NONE\r\nWeather leave line busy=NO\r\n"
               "Weather command file=" + (dir / "W.CMD").string() + "\r\n");
    long peak = 0;
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            execl(NIMBREL_BIN, NIMBREL_BIN, ("INI=" + ini).c_str(), nullptr);
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        peak = usage.ru_maxrss;
    }
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
    state.counters["capture_MiB"] = static_cast<double>(state.range(0));
    state.counters["bulletin_MiB"] = static_cast<double>(fs::exists(dir / "HUGE.ASC") ? fs::file_size(dir / "HUGE.ASC") : 0) / (1 << 20);
    state.counters["program_peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
    fs::remove_all(dir);
}
BENCHMARK(BM_LargeCapturePeakMemory)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
