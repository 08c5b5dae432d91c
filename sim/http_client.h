#pragma once
/// HTTP GETs side by side through one libcurl multi handle, for the
/// fetcher's worker thread: the transfers share its connections (a
/// connection is kept and used again; HTTP/2 where the server offers it,
/// several requests then on one connection). A transfer ends when it is
/// done, when its deadline passes, when no byte has come for the stall
/// limit, or when its body outgrows its limit.
///
/// Used by one thread only, but for wake(), which any thread may call.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nimbrel::sim {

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
        None,          // an answer came: see status
        Timeout,       // connect, stall or deadline
        Refused,       // nobody listens at the address
        Interrupted,   // a connection reset, an empty reply, a body cut short, an
                       // HTTP/2 stream error, a failed TLS handshake: worth another try
        Network,       // DNS, a certificate, anything else on the way
        TooLarge,      // the body outgrew max_body
    };
    Failure failure = Failure::None;
    long status = 0;
    std::string body;
    std::string error;   // what went wrong, for a person (may hold the server's words)
    // The headers the service's rules use (empty when not sent).
    std::string content_type, last_modified, cache_control, retry_after, date, age;
};

/// The kind of failure a libcurl result code (CURLcode) is.
HttpResponse::Failure failure_of(int curl_code);

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    /// Starts a transfer; tag names it in its completion.
    void start(std::uint64_t tag, const HttpRequest& request);
    std::size_t running() const { return transfers_.size(); }
    /// Ends every transfer under way, unanswered.
    void drop_all();

    struct Done {
        std::uint64_t tag;
        HttpResponse response;
    };
    /// Moves the transfers on; sleeps until one of them ends, until `until`,
    /// or until wake(). Returns the transfers that ended.
    std::vector<Done> run(std::chrono::steady_clock::time_point until);
    /// Ends the current or next sleep of run() at once (any thread).
    void wake();

private:
    struct Transfer;
    std::vector<Done> collect();
    void* multi_;   // CURLM*
    std::vector<std::unique_ptr<Transfer>> transfers_;
};

}   // namespace nimbrel::sim
