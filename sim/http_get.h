#pragma once
/// One HTTP GET through libcurl, blocking, for the fetcher's worker thread:
/// the answer's status and body, or why there is none. A transfer ends when
/// it is done, when its deadline passes, when no byte has come for the stall
/// limit, when the body outgrows its limit, or when the cancel flag is set.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace nimbrel::sim {

/// Tells a worker thread to stop: a transfer under way ends at once, a
/// pause between tries wakes.
class Cancel {
public:
    void set();
    bool is_set() const { return set_.load(); }
    /// Sleeps for the given real seconds; false when cancelled first.
    bool pause(double seconds) const;
    /// The transfer being waited on (a CURLM*), woken by set(); nullptr: none.
    void attach(void* multi) const;

private:
    std::atomic<bool> set_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable woken_;
    mutable void* multi_ = nullptr;
};

struct HttpRequest {
    std::string url;
    std::vector<std::string> headers;   // "Name: value"
    std::string user_agent;
    std::string cafile;            // the certificates to trust; empty: the system's
    double connect_timeout = 10;   // seconds
    double stall_timeout = 10;     // seconds without a byte
    std::chrono::steady_clock::time_point deadline;
    std::size_t max_body = std::size_t{16} << 20;
};

struct HttpResponse {
    enum class Failure {
        None,       // an answer came: see status
        Timeout,    // connect, stall or deadline
        Refused,    // nobody listens at the address
        Network,    // DNS, TLS, a connection cut short, anything else on the way
        TooLarge,   // the body outgrew max_body
        Cancelled,
    };
    Failure failure = Failure::None;
    long status = 0;
    std::string body;
    std::string error;   // what went wrong, for a person
};

/// Performs the request. cancel, when set by another thread, ends it at once.
HttpResponse http_get(const HttpRequest& request, const Cancel& cancel);

}   // namespace nimbrel::sim
