#pragma once
/// Fetches codes from the web API side by side on a worker thread, so the
/// program's wait never blocks on the network: the run's codes are asked for
/// all at once when the port opens, at most 4 requests are under way at a
/// time (in the order the codes were asked for), and each answer is kept
/// for the service until the script comes to its code. An eventfd that joins
/// the program's wait becomes readable when an answer has come.
///
/// Each code keeps its own limits and retries (sim/product_fetch.h); a code
/// that hangs costs its own time and holds up no other. A 429 or 403 holds
/// every request to the service for the wait it asks. All the fetching has
/// one budget of real time from the fetcher's start: what has not come by
/// then is answered from its stored copy or with the apology (so is whatever
/// expire() ends), so a service that takes every connection and never
/// answers cannot run the program's fail-safe out.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/nws.h"
#include "sim/product_fetch.h"

namespace nimbrel::sim {

/// The most requests under way at once.
inline constexpr std::size_t kMostInFlight = 4;
/// Real seconds from the start for all the fetching of a run.
inline constexpr double kFetchBudget = 90;
/// The cause of a code that had not come when the budget ran out.
inline constexpr std::string_view kOutOfTime = "not fetched in the run's time for fetching";

class Fetcher {
public:
    /// cache_dir: where the last good copies are kept (empty: nowhere).
    Fetcher(nws::Source source, std::string cache_dir, double budget_seconds = kFetchBudget);
    ~Fetcher();   // ends the fetches under way and waits for the thread
    Fetcher(const Fetcher&) = delete;
    Fetcher& operator=(const Fetcher&) = delete;

    /// Starts fetching code, unless it was asked for already (codes compare
    /// without regard to case).
    void add(std::string_view code);
    /// code's answer once it has come; it stays there for a later asking.
    std::shared_ptr<const FetchAnswer> answer(std::string_view code) const;
    /// An eventfd, readable when an answer has come since the last clear().
    int fd() const { return event_fd_; }
    void clear();
    /// Ends every fetch not yet over at once: the program's own time for
    /// them has run out.
    void expire();

private:
    struct Shared;
    struct Job;
    void run();

    nws::Source source_;
    std::string cache_dir_;
    std::chrono::steady_clock::time_point budget_end_;
    int event_fd_ = -1;
    std::unique_ptr<Shared> shared_;
    std::thread worker_;
};

}   // namespace nimbrel::sim
