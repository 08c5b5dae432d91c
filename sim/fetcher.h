#pragma once
/// Fetches one product at a time on a worker thread, so the program's wait
/// never blocks on the network: the answer is handed over through an
/// eventfd that joins the wait (it becomes readable when the answer is
/// there). The worker also keeps the last good copy of what it fetched and,
/// when a fetch fails for good, reads the stored copy.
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
};

}   // namespace nimbrel::sim
