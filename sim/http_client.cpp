/*
 * Runs several HTTP GETs at once through one libcurl multi handle. start() sets up a Transfer and
 * adds its easy handle to the multi handle, run() moves the network on and sleeps, and collect()
 * turns ended transfers into responses that carry the caller's tag. transfers_ owns what is under
 * way. libcurl keeps raw pointers into each Transfer, so every one sits at a fixed address behind
 * a unique_ptr and leaves the multi handle before it is freed.
 */
#include "sim/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace nimbrel::sim {
namespace {

/// At most this many requests are under way at once: the fetcher keeps to
/// it; the connections follow it, as the service asks of its clients.
constexpr long kMostConnections = 4;

// At least 1 ms, because libcurl reads a timeout of 0 as "use the default" or "no limit". A
// deadline already 2.5 s past gives 1, so the transfer ends almost at once, where -2500 would be
// refused as an option.
long milliseconds(double seconds) { return static_cast<long>(std::max(seconds, 0.001) * 1000.0); }

CURLM* as_multi(void* m) { return static_cast<CURLM*>(m); }

/// A header of the last answer (after redirects), or empty.
std::string header(CURL* easy, const char* name) {
    // The value belongs to the easy handle and a later header call may overwrite it, so it is
    // copied out here. Index 0 takes the first header of that name when it was sent more than
    // once.
    curl_header* h = nullptr;
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &h) != CURLHE_OK || h == nullptr) return {};
    return h->value;
}

}   // namespace

// Codes not listed, such as a failed name lookup or a refused certificate, fall to Network. A
// transfer that on_body ended must not be judged here alone: libcurl reports it as a write error,
// which would also become Network.
HttpResponse::Failure failure_of(int curl_code) {
    using F = HttpResponse::Failure;
    switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_OK: return F::None;
    case CURLE_OPERATION_TIMEDOUT: return F::Timeout;
    case CURLE_COULDNT_CONNECT: return F::Refused;
    case CURLE_RECV_ERROR:   // a connection reset
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:    // an empty reply
    case CURLE_PARTIAL_FILE:   // a body cut short
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:        // an HTTP/2 stream reset or error
    case CURLE_SSL_CONNECT_ERROR:   // the TLS handshake failed
        return F::Interrupted;
    case CURLE_FILESIZE_EXCEEDED: return F::TooLarge;
    default: return F::Network;
    }
}

// Holds all that libcurl points to but does not copy: the header list, the error buffer and the
// target of on_body. It must therefore live as long as its easy handle.
struct HttpClient::Transfer {
    std::uint64_t tag = 0;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    HttpRequest request;
    std::string body;
    bool too_large = false;
    char error[CURL_ERROR_SIZE] = {};

    // Expects the easy handle to be out of the multi handle already. The handle goes before the
    // list, since it still refers to it.
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const std::size_t n = size * count;
        // Tested before the append, so body stays within max_body. The bytes counted are the
        // decoded ones, so a small compressed answer that unpacks to more than the limit is
        // stopped here, whatever length its headers gave.
        if (t->body.size() + n > t->request.max_body) {
            t->too_large = true;
            return 0;   // ends the transfer
        }
        t->body.append(data, n);
        return n;
    }
};

HttpClient::HttpClient() {
    // The global set-up is for the whole process, so it runs once however many clients are made,
    // and on whatever threads.
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURLM* m = curl_multi_init();
    if (m == nullptr) throw std::runtime_error("cannot start libcurl");
    curl_multi_setopt(m, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    curl_multi_setopt(m, CURLMOPT_MAX_HOST_CONNECTIONS, kMostConnections);
    curl_multi_setopt(m, CURLMOPT_MAXCONNECTS, kMostConnections);
    multi_ = m;
}

HttpClient::~HttpClient() {
    drop_all();
    curl_multi_cleanup(as_multi(multi_));
}

// Handles are removed first because clear() destroys them. The tags of dropped transfers do not
// come back in a Done.
void HttpClient::drop_all() {
    for (auto& t : transfers_) curl_multi_remove_handle(as_multi(multi_), t->easy);
    transfers_.clear();
}

// libcurl allows this one call from another thread. When no poll is sleeping, the wake is kept and
// ends the next one.
void HttpClient::wake() { curl_multi_wakeup(as_multi(multi_)); }

void HttpClient::start(std::uint64_t tag, const HttpRequest& request) {
    auto t = std::make_unique<Transfer>();
    t->tag = tag;
    t->request = request;
    t->easy = curl_easy_init();
    if (t->easy == nullptr) throw std::runtime_error("cannot start a transfer");
    for (const std::string& h : t->request.headers) {
        // On failure the append returns null and leaves the old list as it was, so t->headers
        // keeps it and the Transfer frees it during the throw.
        curl_slist* more = curl_slist_append(t->headers, h.c_str());
        if (more == nullptr) throw std::runtime_error("cannot start a transfer");
        t->headers = more;
    }
    // libcurl wants time spans, not a point in time. The deadline is turned into one here, so time
    // spent before start() counts against it.
    const double seconds_left =
        std::chrono::duration<double>(request.deadline - std::chrono::steady_clock::now()).count();
    CURL* c = t->easy;
    const HttpRequest& r = t->request;
    curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, t->headers);
    curl_easy_setopt(c, CURLOPT_USERAGENT, r.user_agent.c_str());
    // A root given as https is never followed to plain http.
    const bool secure = r.url.rfind("https:", 0) == 0;
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // Over TLS the handshake says at once whether a connection takes more
    // streams (HTTP/2): a request then waits for it rather than opening one
    // more. Plain http is HTTP/1.1, where waiting would queue every request
    // behind one that hangs.
    curl_easy_setopt(c, CURLOPT_PIPEWAIT, secure ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");   // whatever libcurl can decode
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);          // this runs in a worker thread
    curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);        // ending never waits for a name lookup
    // Connecting may not outlast the deadline: a 10 s limit with 4 s left becomes 4000 ms.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(std::min(r.connect_timeout, seconds_left)));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, milliseconds(seconds_left));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // libcurl takes whole seconds and 0 would switch the stall limit off, so 0.5 becomes 1.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(r.stall_timeout)));
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.max_body));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t->error);
    curl_easy_setopt(c, CURLOPT_PRIVATE, t.get());
    if (!r.cafile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, r.cafile.c_str());
    if (curl_multi_add_handle(as_multi(multi_), c) != CURLM_OK)
        throw std::runtime_error("cannot start a transfer");
    transfers_.push_back(std::move(t));
}

std::vector<HttpClient::Done> HttpClient::collect() {
    std::vector<Done> done;
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(as_multi(multi_), &left)) {
        if (m->msg != CURLMSG_DONE) continue;
        // libcurl names the ended transfer by its easy handle alone; the search leads back to the
        // tag and body.
        auto it = std::find_if(transfers_.begin(), transfers_.end(),
                               [&](const auto& t) { return t->easy == m->easy_handle; });
        if (it == transfers_.end()) continue;
        Transfer& t = **it;
        // Copied now, because the message is no longer valid once its handle is removed from the
        // multi handle.
        const CURLcode rc = m->data.result;
        HttpResponse r;
        if (rc == CURLE_OK) {
            // Any complete answer gets here, a 404 or 503 too: failure stays None and the caller
            // has to look at status.
            curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &r.status);
            char* type = nullptr;
            if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr)
                r.content_type = type;
            r.last_modified = header(t.easy, "Last-Modified");
            r.cache_control = header(t.easy, "Cache-Control");
            r.retry_after = header(t.easy, "Retry-After");
            r.date = header(t.easy, "Date");
            r.age = header(t.easy, "Age");
            r.body = std::move(t.body);
        } else {
            // too_large comes first, since it alone tells an outgrown body from other write
            // errors.
            r.failure = t.too_large ? HttpResponse::Failure::TooLarge : failure_of(rc);
            r.error = t.error[0] != '\0' ? t.error : curl_easy_strerror(rc);
            if (r.failure == HttpResponse::Failure::TooLarge)
                r.error = "the answer is larger than " + std::to_string(t.request.max_body >> 20) + " MB";
        }
        // The order matters: erase() frees the Transfer, so its handle must be removed and its tag
        // read before that.
        curl_multi_remove_handle(as_multi(multi_), t.easy);
        done.push_back({t.tag, std::move(r)});
        transfers_.erase(it);
    }
    return done;
}

std::vector<HttpClient::Done> HttpClient::run(std::chrono::steady_clock::time_point until) {
    int running = 0;
    // Work that is ready is done before any sleep, and ended transfers are handed over at once.
    curl_multi_perform(as_multi(multi_), &running);
    std::vector<Done> done = collect();
    if (!done.empty()) return done;
    constexpr auto kLongest = std::chrono::hours{1};
    const auto now = std::chrono::steady_clock::now();
    // Rounded up, so 0.4 ms left sleeps 1 ms instead of spinning with 0. The cap of an hour keeps
    // a far-off `until` within the int that the poll takes.
    const auto left =
        until > now + kLongest ? kLongest : std::chrono::ceil<std::chrono::milliseconds>(until - now);
    const int timeout = static_cast<int>(std::max<long long>(left.count(), 0));
    // Also returns on socket activity or a libcurl timer, so run() can come back with nothing
    // before `until`; the caller calls it again.
    curl_multi_poll(as_multi(multi_), nullptr, 0, timeout, nullptr);
    curl_multi_perform(as_multi(multi_), &running);
    return collect();
}

}   // namespace nimbrel::sim
