#pragma once
/// Fetches one product at a time on a worker thread, so the program's wait
/// never blocks on the network: the answer is handed over through an
/// eventfd that joins the wait (it becomes readable when the answer is
/// there). The worker also keeps the last good copy of what it fetched and,
/// when a fetch fails for good, reads the stored copy.
///
/// Once a product has timed out for good, the service is taken as silent
/// for the rest of the run: later codes are answered from their stored
/// copies at once, without asking again. Each silent product costs its
/// whole time limit, so asking on would let the run's fail-safe end it
/// before any bulletin is written.
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "sim/http_get.h"
#include "sim/nws.h"

namespace nimbrel::sim {

struct FetchAnswer {
    std::string code;
    bool fetched = false;      // a fresh product text
    bool stored = false;       // the fetch failed; text is the last good copy
    std::string text;          // CP437; empty when neither
    std::string url;           // the URL that failed
    std::string cause;         // why it failed
    std::string cache_error;   // keeping the copy went wrong
    bool timed_out = false;    // the service took the time without answering
};

class Fetcher {
public:
    /// cache_dir: where the last good copies are kept (empty: nowhere).
    Fetcher(nws::Source source, std::string cache_dir);
    ~Fetcher();   // cancels a fetch under way and waits for its thread
    Fetcher(const Fetcher&) = delete;
    Fetcher& operator=(const Fetcher&) = delete;

    /// Starts fetching code; the previous answer must have been taken.
    void start(const std::string& code);
    bool busy() const { return worker_.joinable(); }
    /// An eventfd, readable while an answer waits to be taken.
    int fd() const { return event_fd_; }
    /// The answer, once it is there; never blocks.
    std::optional<FetchAnswer> take();

private:
    struct Shared;
    nws::Source source_;
    std::string cache_dir_;
    int event_fd_ = -1;
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
    std::string silent_;   // why the service is taken as silent; empty while it answers
};

}   // namespace nimbrel::sim
