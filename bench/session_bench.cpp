// A whole simulated session on the real, scaled clock: three entries of
// real-sized forecasts through the built-in simulator, the bulletins written.
// Reports the CPU time as a share of the wall time (the program sleeps in
// poll on the port, the keyboard and the clock together, so the share must
// stay far below 1%) and the peak memory, also for one very large capture.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
          "bbs name=The Weather Board\r\ncomport1 device=sim:" + (dir / "forecasts").string() +
              "\r\nweather com port=1\r\n"
          "weather access number=555-0199\r\nweather modem init=ATZ\r\nweather baud=19200\r\n"
          "weather dial prefix=ATDT\r\nweather tries=1\r\nweather delay=1\r\nweather long distance=NONE\r\n"
          "Weather leave line busy=NO\r\nWeather command file=W.CMD\r\n");
    write(dir / "W.CMD", script);
    return dir;
}

int run_once(const fs::path& dir, double scale) {
    RealClock clock{scale};
    EmptyKeyboard keys;
    HeadlessDisplay display;
    Console con{clock, keys, display};
    Run run{con};
    run.paths = DosPaths{{}, dir.string()};   // the run's current directory
    run.ini_word = "Q.INI";
    return RunProgram(run).outcome == Outcome::Succeeded ? 0 : 1;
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

/// A bare modem and service on a TCP port of 127.0.0.1 that answers at once
/// and sends one forecast of the given size as fast as the socket takes it,
/// so that the program's own memory can be measured with a huge capture.
class FloodPeer {
public:
    /// one_line: the forecast is one line with no line end at all.
    explicit FloodPeer(std::size_t forecast_bytes, bool one_line = false)
        : bytes_{forecast_bytes}, one_line_{one_line} {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 4) != 0)
            throw std::runtime_error{"flood peer: no port on 127.0.0.1"};
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread{[this] { serve(); }};
    }
    ~FloodPeer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    // Reads up to and including a CR; false when the peer went away.
    static bool read_line(int fd, std::string& line) {
        line.clear();
        char c;
        while (::read(fd, &c, 1) == 1) {
            line += c;
            if (c == '\r') return true;
        }
        return false;
    }
    static void send_all(int fd, std::string_view text) {
        while (!text.empty()) {
            ssize_t n = ::write(fd, text.data(), text.size());
            if (n <= 0) return;
            text.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void serve() {
        for (;;) {
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            std::string line;
            bool online = false;
            while (!online && read_line(fd, line)) {
                if (getenv("NIMBREL_BENCH_TRACE")) fprintf(stderr, "peer: %s\n", line.c_str());
                if (line.rfind("ATD", 0) == 0) {
                    // A modem takes a moment to connect (the dialer flushes the
                    // input once more right after dialing), and the service's
                    // banner comes a moment later still.
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    send_all(fd, "\r\nCONNECT 19200\r\n");
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    send_all(fd, "Welcome>");
                    online = true;
                } else if (line.rfind("AT", 0) == 0) {
                    send_all(fd, "\r\nOK\r\n");
                }
            }
            if (online && read_line(fd, line)) {
                send_all(fd, "\r\nStratovell (tm) >");
                if (read_line(fd, line)) {
                    const std::string text = one_line_
                                                 ? std::string(4096, 'X')
                                                 : "PARTLY CLOUDY WITH A CHANCE OF SHOWERS. HIGHS IN THE 70S. NORTH WIND.\r\n";
                    send_all(fd, "FLOOD FORECAST TITLE LINE OF THIRTEEN OR MORE\r\n");
                    for (std::size_t n = 0; n < bytes_; n += text.size()) send_all(fd, text);
                    send_all(fd, "\r\nchatter\r\nchatter\r\nSession: 1\r\nStratovell (tm) >");
                    if (read_line(fd, line)) send_all(fd, "\r\nGoodbye\r\n");
                }
            }
            ::close(fd);
        }
    }

    std::size_t bytes_;
    bool one_line_ = false;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// The program in a process of its own against FloodPeer, so that only the
// program's memory is measured: the capture streams to the work file and from
// there to the bulletins, whatever its size.
// range(1) 1: the capture is one line of that size without a line end, which
// the prompt search and the line reader must not hold whole.
void BM_LargeCapturePeakMemory(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
    const fs::path dir = make_site("WXGET HUGE HUGE A Very Long Forecast\r\n");
    FloodPeer peer{bytes, state.range(1) == 1};
    write(dir / "Q.INI", "comport1 device=tcp:127.0.0.1:" + std::to_string(peer.port()) +
                             "\r\nweather com port=1\r\nweather access number=5\r\nweather modem init=ATZ\r\n"
                             "weather dial prefix=ATDT\r\nweather tries=1\r\nweather long distance=NONE\r\n"
                             "Weather leave line busy=NO\r\nWeather command file=W.CMD\r\n");
    long peak = 0;
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            setenv("NIMBREL_TIME_SCALE", "0.05", 1);
            setenv("NIMBREL_SCREEN_DUMP", "screen.txt", 1);
            execl(NIMBREL_BIN, NIMBREL_BIN, "INI=Q.INI", nullptr);
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        peak = usage.ru_maxrss;
    }
    const fs::path asc = dir / "HUGE.ASC";
    state.counters["capture_MiB"] = static_cast<double>(state.range(0));
    state.counters["bulletin_MiB"] = fs::exists(asc) ? static_cast<double>(fs::file_size(asc)) / (1 << 20) : 0.0;
    state.counters["program_peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
    if (!getenv("NIMBREL_BENCH_KEEP")) fs::remove_all(dir);
}
BENCHMARK(BM_LargeCapturePeakMemory)
    ->Args({1, 0})
    ->Args({100, 0})
    ->Args({200, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

/// Runs the program in a process of its own in dir; its peak memory (KiB),
/// CPU seconds and wall seconds.
struct ChildRun {
    long peak_kib = 0;
    double cpu = 0;
    double wall = 0;
};
ChildRun run_child(const fs::path& dir, const char* scale) {
    const auto wall0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        setenv("NIMBREL_TIME_SCALE", scale, 1);
        setenv("NIMBREL_SCREEN_DUMP", "screen.txt", 1);
        execl(NIMBREL_BIN, NIMBREL_BIN, "INI=Q.INI", nullptr);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ChildRun r;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    r.peak_kib = usage.ru_maxrss;
    r.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return r;
}

// The built-in simulator in the program's own process serving one very large
// forecast file: it streams the file onto the line a block at a time, so the
// program's peak memory stays flat whatever the forecast's size.
void BM_InProcessLargeProductPeakMemory(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
    const fs::path dir = make_site("WXGET HUGE HUGE A Very Long Forecast\r\n", "huge.txt", bytes);
    write(dir / "Q.INI",
          "comport1 device=sim:forecasts?speed=200000000&attempts=connect@0\r\nweather com port=1\r\n"
          "weather access number=5\r\nweather modem init=ATZ\r\nweather dial prefix=ATDT\r\n"
          "weather tries=1\r\nweather long distance=NONE\r\nWeather leave line busy=NO\r\n"
          "Weather command file=W.CMD\r\n");
    ChildRun r;
    for (auto _ : state) r = run_child(dir, "0.2");
    const fs::path asc = dir / "HUGE.ASC";
    state.counters["product_MiB"] = static_cast<double>(state.range(0));
    state.counters["bulletin_MiB"] = fs::exists(asc) ? static_cast<double>(fs::file_size(asc)) / (1 << 20) : 0.0;
    state.counters["program_peak_rss_MiB"] = static_cast<double>(r.peak_kib) / 1024.0;
    if (!getenv("NIMBREL_BENCH_KEEP")) fs::remove_all(dir);
}
BENCHMARK(BM_InProcessLargeProductPeakMemory)->Arg(1)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond);

/// A web server on 127.0.0.1 that takes every connection and never answers.
class SilentHttpPeer {
public:
    SilentHttpPeer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0)
            throw std::runtime_error{"silent peer: no port on 127.0.0.1"};
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread{[this] {
            for (int fd; (fd = ::accept(listener_, nullptr, nullptr)) >= 0;) held_.push_back(fd);
        }};
    }
    ~SilentHttpPeer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
        for (int fd : held_) ::close(fd);
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> held_;
    std::thread thread_;
};

// A whole run whose web API source never answers: the program sleeps in poll
// on the keyboard, the clock and the fetch's descriptor until the online
// fail-safe ends the run (180 program seconds, 9 s here), so its CPU time must
// stay far below 1% of the wall time.
void BM_UrlSourceWaitCpuShare(benchmark::State& state) {
    const fs::path dir = make_site("WXGET CWFLOX LOXCWF Los Angeles Coastal Waters\r\n");
    SilentHttpPeer peer;
    write(dir / "Q.INI",
          "comport1 device=sim:http://127.0.0.1:" + std::to_string(peer.port()) +
              "?attempts=connect@0\r\nweather com port=1\r\nweather access number=5\r\n"
              "weather modem init=ATZ\r\nweather dial prefix=ATDT\r\nweather tries=1\r\n"
              "weather long distance=NONE\r\nWeather leave line busy=NO\r\nWeather command file=W.CMD\r\n");
    ChildRun r;
    for (auto _ : state) {
        r = run_child(dir, "0.05");
        state.SetIterationTime(r.wall);
    }
    state.counters["cpu_share_percent"] = 100.0 * r.cpu / r.wall;
    state.counters["wall_s"] = r.wall;
    state.counters["cpu_ms"] = r.cpu * 1000.0;
    fs::remove_all(dir);
}
BENCHMARK(BM_UrlSourceWaitCpuShare)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
