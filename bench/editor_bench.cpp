// The colour and style editor as a person feels it: the real program on a
// pseudo-terminal at time scale 1, one key written at a time. Each iteration
// writes one key (an Up arrow in a chooser, K in the menu) and reads the
// program's answer until the terminal has been quiet for 40 ms; the time
// counted is from the key to the last byte of the answer, and `bytes` is the
// size of the answer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

/// The answer to one key: when its last byte came, and how many came.
struct Answer {
    Clock::time_point last;
    std::size_t bytes = 0;
    std::string text;
};

class EditorOnPty {
public:
    EditorOnPty() {
        dir_ = std::filesystem::temp_directory_path() / ("nimbrel-editor-bench-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::copy(std::string{NIMBREL_SOURCE_DIR} + "/examples", dir_,
                              std::filesystem::copy_options::recursive);
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            if (chdir(dir_.c_str()) != 0) _exit(126);
            setenv("TERM", "xterm-256color", 1);
            unsetenv("NIMBREL_TIME_SCALE");
            unsetenv("QUORVAX");
            execl(NIMBREL_BIN, NIMBREL_BIN, "INI=QUORVAX.INI", "COLOR", static_cast<char*>(nullptr));
            _exit(127);
        }
        ok_ = pid_ > 0 && read_until("Selection:", 10.0);
    }
    ~EditorOnPty() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            drain(0.2);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (fd_ >= 0) close(fd_);
        std::filesystem::remove_all(dir_);
    }
    bool ok() const { return ok_; }

    /// Writes bytes and reads the answer until quiet_ms pass without output.
    Answer key(std::string_view bytes, int quiet_ms = 40) {
        Answer a;
        const auto sent = Clock::now();
        a.last = sent;
        if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return a;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, quiet_ms) <= 0) break;
            char buf[8192];
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            a.last = Clock::now();
            a.bytes += static_cast<std::size_t>(n);
            a.text.append(buf, static_cast<std::size_t>(n));
        }
        return a;
    }
    /// Writes bytes and reads until text has come.
    bool key_until(std::string_view bytes, std::string_view text) {
        if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return false;
        return read_until(text, 10.0);
    }

private:
    bool read_until(std::string_view text, double seconds) {
        std::string seen;
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[8192];
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) return false;
            seen.append(buf, static_cast<std::size_t>(n));
            if (seen.find(text) != std::string::npos) {
                drain(0.05);
                return true;
            }
        }
        return false;
    }
    void drain(double seconds) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            char buf[8192];
            if (read(fd_, buf, sizeof buf) <= 0) return;
        }
    }

    std::filesystem::path dir_;
    int fd_ = -1;
    pid_t pid_ = -1;
    bool ok_ = false;
};

// The cursor keys as xterm sends them in keypad-transmit mode.
constexpr std::string_view kUp = "\x1bOA";

/// Every iteration writes step, after opening the screen with letter (none:
/// the menu itself).
void Steps(benchmark::State& state, const char* letter, std::string_view hint, std::string_view step) {
    EditorOnPty editor;
    if (!editor.ok() || (*letter && !editor.key_until(letter, hint))) {
        state.SkipWithError("the editor did not start");
        return;
    }
    std::size_t bytes = 0, most = 0;
    double slowest = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        Answer a = editor.key(step);
        const double seconds = std::chrono::duration<double>(a.last - start).count();
        if (a.bytes == 0) {
            state.SkipWithError("no answer to the key");
            return;
        }
        state.SetIterationTime(seconds);
        bytes += a.bytes;
        most = std::max(most, a.bytes);
        slowest = std::max(slowest, seconds);
    }
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
    state.counters["most_bytes"] = static_cast<double>(most);
    state.counters["slowest_ms"] = slowest * 1000;
}

void BM_LineColorStep(benchmark::State& state) { Steps(state, "A", "Change Color", kUp); }
void BM_BoxColorStep(benchmark::State& state) { Steps(state, "D", "Change Color", kUp); }
void BM_HeaderColorStep(benchmark::State& state) { Steps(state, "C", "Change Color", kUp); }
void BM_LineStyleStep(benchmark::State& state) { Steps(state, "B", "Change Line Style", kUp); }
void BM_BoxStyleStep(benchmark::State& state) { Steps(state, "E", "Change Box Style", kUp); }
/// K in the menu: the flag toggled and the whole menu drawn again.
void BM_MenuClearScreenToggle(benchmark::State& state) { Steps(state, "", "", "K"); }

BENCHMARK(BM_LineColorStep)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxColorStep)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeaderColorStep)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineStyleStep)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxStyleStep)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MenuClearScreenToggle)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
