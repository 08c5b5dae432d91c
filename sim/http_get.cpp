/*
 * Performs one GET with an easy handle for the request and a multi handle for the waiting.
 * http_get() turns the request into curl options, perform() drives the transfer, and the callbacks
 * collect the body and watch the cancel flag through the shared Transfer. Afterwards the curl
 * result, the too_large mark and the flag together decide the Failure. Cancel is the link between
 * threads: its mutex guards the multi handle that set() wakes.
 */
#include "sim/http_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace nimbrel::sim {
namespace {

struct Transfer {
    const HttpRequest* request;
    const Cancel* cancel;
    std::string body;
    bool too_large = false;
};

// Counts the bytes after decoding, so a small compressed answer that unpacks beyond max_body is
// stopped too. A body of exactly max_body bytes passes. Returning 0 makes curl report a mere write
// error, so too_large records the real reason.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->body.size() + n > t->request->max_body) {
        t->too_large = true;
        return 0;   // ends the transfer
    }
    t->body.append(data, n);
    return n;
}

// A result other than 0 makes curl abort the transfer. Curl calls this only while
// CURLOPT_NOPROGRESS is 0.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->cancel->is_set() ? 1 : 0;
}

long milliseconds(double seconds) { return static_cast<long>(std::max(seconds, 0.001) * 1000.0); }

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

/// Runs the transfer on a multi handle of its own, so that Cancel::set()
/// can wake its wait at once.
CURLcode perform(CURL* easy, const Cancel& cancel) {
    std::unique_ptr<CURLM, MultiDeleter> multi{curl_multi_init()};
    if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    // Attached before the flag is first tested. A set() that came earlier is seen by is_set(), and
    // a later one wakes the poll, even if the poll has not begun yet.
    cancel.attach(multi.get());
    CURLcode rc = CURLE_OK;
    int running = 1;
    while (running > 0) {
        if (cancel.is_set()) {
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        if (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
    }
    // Detached before the multi handle is destroyed; the mutex in attach() also waits for a set()
    // that is just using it.
    cancel.attach(nullptr);
    if (running == 0) {
        int left = 0;
        // curl_multi_perform() reports only on the multi handle; the transfer's own result comes
        // in this message.
        while (CURLMsg* m = curl_multi_info_read(multi.get(), &left))
            if (m->msg == CURLMSG_DONE && m->easy_handle == easy) rc = m->data.result;
    }
    curl_multi_remove_handle(multi.get(), easy);
    return rc;
}

}   // namespace

// The flag changes under the mutex so that pause() cannot miss the notification between testing it
// and going to sleep. Nothing clears it again, so a Cancel serves for one stop.
void Cancel::set() {
    std::lock_guard lock{mutex_};
    set_ = true;
    if (multi_ != nullptr) curl_multi_wakeup(static_cast<CURLM*>(multi_));
    woken_.notify_all();
}

bool Cancel::pause(double seconds) const {
    std::unique_lock lock{mutex_};
    return !woken_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return set_.load(); });
}

void Cancel::attach(void* multi) const {
    std::lock_guard lock{mutex_};
    multi_ = multi;
}

HttpResponse http_get(const HttpRequest& request, const Cancel& cancel) {
    // Workers may get here at the same time, and the global setup must run once, before the first
    // handle is made.
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    HttpResponse response;
    const auto left = request.deadline - std::chrono::steady_clock::now();
    const double seconds_left = std::chrono::duration<double>(left).count();
    if (seconds_left <= 0) {
        response.failure = HttpResponse::Failure::Timeout;
        response.error = "no time left";
        return response;
    }
    std::unique_ptr<CURL, EasyDeleter> easy{curl_easy_init()};
    if (!easy) {
        response.failure = HttpResponse::Failure::Network;
        response.error = "cannot start a transfer";
        return response;
    }
    CURL* c = easy.get();
    Transfer transfer{&request, &cancel, {}, false};
    char error[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const std::string& h : request.headers) {
        // The append returns the head of the list, which is the old pointer unless the list was
        // empty. The owner must therefore let go before reset(), or it would free the list it is
        // about to hold.
        curl_slist* more = curl_slist_append(headers.get(), h.c_str());
        if (more == nullptr) break;
        (void)headers.release();   // the list goes on in more
        headers.reset(more);
    }
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
    // A root given as https is never followed to plain http.
    const bool secure = request.url.rfind("https:", 0) == 0;
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");   // whatever libcurl can decode
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);          // this runs in a worker thread
    curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);        // a cancelled fetch never waits for a name lookup
    // Connecting may not outlast the deadline: with a limit of 10 seconds and 4 left, it gets 4000
    // ms.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     milliseconds(std::min(request.connect_timeout, seconds_left)));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, milliseconds(seconds_left));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Curl takes whole seconds here and 0 would turn the stall check off, so 0.5 becomes 1.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(request.stall_timeout)));
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    if (!request.cafile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.cafile.c_str());

    const CURLcode rc = perform(c, cancel);
    using F = HttpResponse::Failure;
    if (rc == CURLE_OK) {
        // An HTTP error such as 404 also arrives here, with failure None; the caller has to look
        // at status.
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
        response.body = std::move(transfer.body);
        return response;
    }
    response.error = error[0] != '\0' ? error : curl_easy_strerror(rc);
    // Size is tested first, since a body stopped by on_body() would otherwise count as a Network
    // failure. The shift turns bytes into MB: 16777216 gives 16.
    if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
        response.failure = F::TooLarge;
        response.error = "the answer is larger than " + std::to_string(request.max_body >> 20) + " MB";
    } else if (cancel.is_set() || rc == CURLE_ABORTED_BY_CALLBACK) {
        response.failure = F::Cancelled;
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
        response.failure = F::Timeout;
    } else if (rc == CURLE_COULDNT_CONNECT) {
        response.failure = F::Refused;
    } else {
        response.failure = F::Network;
    }
    return response;
}

}   // namespace nimbrel::sim
