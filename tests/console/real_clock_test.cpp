// The one place where tests wait in real time: a few waits of 10-40 ms at a
// time scale of 0.01, checked with loose bounds only.
#include "console/real_clock.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <thread>

#include "console/console.h"
#include "console/headless.h"
#include "console/terminal.h"

namespace nimbrel {
namespace {

double real_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

TEST(TimeScale, ParsesTheEnvironmentValue) {
    struct Case {
        const char* text;
        double scale;
    };
    // Plain decimal numbers from 0.001 to 1000, trailing blanks allowed;
    // anything else is real time (and a usage error where it is checked).
    const Case cases[] = {
        {nullptr, 1},   {"", 1},       {"1", 1},          {"0.01", 0.01},   {"2.5", 2.5},   {".5", 0.5},
        {"5.", 5},      {"0.5  ", 0.5}, {"0.001", 0.001}, {"1000", 1000},   {"1000.0", 1000},
        {"0.0009", 1},  {"1000.01", 1}, {"0", 1},          {"-0.5", 1},      {"+0.5", 1},    {" 0.5", 1},
        {"abc", 1},     {"0.01x", 1},  {" ", 1},          {".", 1},         {"1..2", 1},    {"1.2.3", 1},
        {"inf", 1},     {"nan", 1},    {"1e-2", 1},       {"1E2", 1},       {"0x10", 1},    {"0x1p-3", 1},
        {"1e-12", 1},   {"1e999", 1},  {"0.5\t", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        EXPECT_DOUBLE_EQ(time_scale_from(c.text), c.scale);
    }
}

TEST(RealClock, ScaledWaitSleepsTheScaledRealTime) {
    RealClock clock{0.01};
    const double t0 = clock.now();
    const double real0 = real_seconds();
    const double cpu0 = cpu_seconds();
    clock.wait(t0 + 2.0, {});                     // two program seconds: 20 ms
    const double real = real_seconds() - real0;
    const double cpu = cpu_seconds() - cpu0;
    EXPECT_GE(clock.now(), t0 + 2.0);
    EXPECT_GE(real, 0.019);
    EXPECT_LT(real, 0.5);
    EXPECT_LT(cpu, 0.01) << "the wait must sleep, not spin";
}

TEST(RealClock, DelayThroughTheConsoleSleeps) {
    RealClock clock{0.01};
    EmptyKeyboard keys;
    HeadlessDisplay display;
    Console con{clock, keys, display};
    const double t0 = clock.now(), cpu0 = cpu_seconds();
    Delay(con, 2);                                 // 36 ticks, about 20 ms here
    EXPECT_GE(clock.now() - t0, 35 / kTicksPerSecond);
    EXPECT_LT(clock.now() - t0, 10.0);
    EXPECT_LT(cpu_seconds() - cpu0, 0.01);
}

TEST(RealClock, KeyTypedDuringADelayDoesNotMakeItSpin) {
    RealClock clock{0.01};
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    TerminalKeyboard keys{fds[0], KeyDecoder{}, 0.0};
    HeadlessDisplay display;
    Console con{clock, keys, display};
    ASSERT_EQ(write(fds[1], "\x1bOP", 3), 3);    // F1, there before the wait starts
    const double cpu0 = cpu_seconds();
    Delay(con, 2);
    EXPECT_LT(cpu_seconds() - cpu0, 0.01);
    EXPECT_EQ(KeyWaiting(con), key::kF1) << "the key is kept for the next read";
    close(fds[0]);
    close(fds[1]);
}

TEST(RealClock, WakesOnAReadableSourceAndOnReadyAt) {
    RealClock clock{0.01};
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    WaitSource readable{fds[0]};
    const double real0 = real_seconds();
    clock.wait(kNever, {&readable, 1});           // returns at once: there is input
    EXPECT_LT(real_seconds() - real0, 0.5);

    WaitSource idle{-1};
    idle.ready_at = clock.now() + 1.0;            // 10 ms from now
    clock.wait(kNever, {&idle, 1});
    EXPECT_GE(clock.now(), idle.ready_at);

    // A closed descriptor does not make every wait return at once.
    close(fds[0]);
    close(fds[1]);
    WaitSource stale{fds[0]};
    const double until = clock.now() + 1.0;
    clock.wait(until, {&stale, 1});
    EXPECT_GE(clock.now(), until);
}

TEST(RealClock, StopSignalEndsAWaitAndOtherSignalsDoNot) {
    install_stop_signals();
    raise_stop_signal(0);
    RealClock clock{0.01};

    // Another signal interrupts ppoll; the wait goes on to its deadline.
    struct sigaction sa{};
    sa.sa_handler = [](int) {};
    sigaction(SIGUSR1, &sa, nullptr);
    const pthread_t self = pthread_self();
    std::thread poke{[self] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pthread_kill(self, SIGUSR1);
    }};
    const double until = clock.now() + 3.0;       // 30 ms
    clock.wait(until, {});
    poke.join();
    EXPECT_GE(clock.now(), until);
    EXPECT_EQ(stop_signal(), 0);

    // SIGTERM, blocked outside the wait, is taken inside it and ends it.
    std::thread stop{[self] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // NOLINTNEXTLINE(bugprone-bad-signal-to-kill-thread): the stop signal, recorded by the wait
        pthread_kill(self, SIGTERM);
    }};
    const double real0 = real_seconds();
    clock.wait(kNever, {});                       // would sleep for ever without the signal
    stop.join();
    EXPECT_EQ(stop_signal(), SIGTERM);
    EXPECT_LT(real_seconds() - real0, 5.0);

    // A stop already recorded returns at once.
    clock.wait(kNever, {});
    raise_stop_signal(0);
}

TEST(RealClock, WallTimeIsTheLocalDate) {
    RealClock clock{0.01};
    WallTime w = clock.wall();
    time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    EXPECT_EQ(w.year, local.tm_year + 1900);
    EXPECT_EQ(w.month, local.tm_mon + 1);
    EXPECT_GE(w.hour, 0);
    EXPECT_LT(w.hour, 24);
}

}  // namespace
}  // namespace nimbrel

namespace nimbrel {
namespace {

TEST(ResizeSignal, WakesAWaitAndTheNextWaitPresentsForTheNewSize) {
    install_resize_signal();
    clear_resize();
    RealClock clock{1.0};
    raise(SIGWINCH);
    EXPECT_FALSE(resize_pending()) << "blocked outside the waits";
    const double until = clock.now() + 30.0;
    clock.wait(until, {});
    EXPECT_TRUE(resize_pending());
    EXPECT_LT(clock.now(), until);

    // The console's next wait clears it before it presents, so waits sleep again.
    HeadlessDisplay display;
    EmptyKeyboard keys;
    Console con{clock, keys, display};
    con.wait(clock.now() + 0.01);
    EXPECT_FALSE(resize_pending());

    sigset_t winch;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    pthread_sigmask(SIG_UNBLOCK, &winch, nullptr);
    std::signal(SIGWINCH, SIG_DFL);
}

}   // namespace
}   // namespace nimbrel
