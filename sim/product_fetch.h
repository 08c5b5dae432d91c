#pragma once
/// One code's fetch from the web API, as a state machine the fetcher drives
/// (sim/fetcher.h): it names the request to make, takes its answer, says
/// what comes next, and ends with the text the service sends for the code.
///
/// A product code:
///  - the stored copy (sim/last_good.h) comes first. Within the max-age the
///    list answer gave when it was fetched, nothing is asked: it is current.
///  - the list, with If-Modified-Since its stored Last-Modified: a 304, or a
///    newest product that is the stored one, leaves the stored copy current
///    (nothing more is downloaded); a newest product issued before the
///    stored one is not taken (a stale edge of the service's CDN): the stored
///    copy is kept and sent, with one line saying so. Entries whose issue
///    time is no real time, or more than a day after the answer's Date (the
///    machine's clock without one), are passed over.
///  - the product: its productText, which must hold a line of 13 or more
///    characters; kept with its metadata as the new last good copy.
/// An alerts code: one request for its zones and counties and one for its
/// states and marine areas, composed into one text (sim/alerts.h).
///
/// The service's rules: a timeout, a refused connection, an interrupted
/// transfer or a 5xx answer is tried again twice, 2 s apart, while the
/// code's time allows; a 429 or a 403 after its Retry-After (seconds or an
/// HTTP date) or 5 s, as often as the code's time allows, and the fetcher
/// holds every request to the service meanwhile. A 2xx answer that is not
/// JSON is not the service's answer. The code's time (30 s) runs from its
/// first request.
///
/// When the fetch fails, the stored copy is sent with a banner line saying
/// so (the service could not be reached, or answered badly, at the run's
/// time, and when the copy was issued); without one, the apology.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "sim/alerts.h"
#include "sim/http_client.h"
#include "sim/last_good.h"
#include "sim/nws.h"

namespace nimbrel::sim {

struct FetchAnswer {
    enum class Kind {
        Fresh,     // fetched now, and kept as the last good copy
        Current,   // the stored copy, and the newest there is
        Stored,    // the fetch failed: the stored copy, with the banner
        None,      // the fetch failed and there is no stored copy: the apology
    };
    Kind kind = Kind::None;
    std::string text;                 // CP437, lines ended by LF; empty for None
    std::string banner;               // Stored: the line to send before the product's own
    bool composed = false;            // the text is the service's own (alerts): its first line counts
    std::string cause;                // Stored, None: why, for the chatter
    std::vector<std::string> notes;   // for the sysop's stderr, one line each, printable
};

class ProductFetch {
public:
    using Time = std::chrono::steady_clock::time_point;

    ProductFetch(const nws::Source& source, std::string cache_dir, std::string code);

    /// Looks at the code and the stored copy; the fetch may be over at once.
    void start(long long wall_now);
    /// The request to make next, while the fetch is not over. The first one
    /// starts the code's time.
    HttpRequest request(Time now);
    enum class Next {
        Now,       // request() again at once: the next step
        Later,     // request() again at retry_at(): a pause between tries
        Blocked,   // request() again at retry_at(), and nothing else to the service before then
        Done,
    };
    /// The answer to the last request(). wall_now: seconds since 1970.
    Next take(const HttpResponse& response, Time now, long long wall_now);
    Time retry_at() const { return retry_at_; }
    /// Ends a fetch that is not over: the stored copy or the apology.
    void abandon(const std::string& cause, long long wall_now);

    bool done() const { return answer_.has_value(); }
    const std::string& code() const { return code_; }
    /// The answer, once done().
    FetchAnswer take_answer() { return std::move(*answer_); }

private:
    enum class Step { List, Product, AlertZones, AlertAreas };
    bool usable_copy() const;
    bool usable_meta() const { return usable_copy() && stored_.meta.has_value(); }
    void note(const std::string& line);
    void next_step(Step step);
    Next take_answer_of(const HttpResponse& r, long long wall_now);
    void fresh(std::string text, const CopyMeta& meta, bool composed);
    /// The service says the stored copy is current: its metadata takes the
    /// answer's freshness, and the copy is the answer.
    void confirmed(const std::string& last_modified, long long fresh_until, long long wall_now);
    void current();
    /// unreachable: no answer came (else: the service answered badly).
    void fail(const std::string& cause, bool unreachable, long long wall_now, const std::string& line = {});
    long long fresh_until(const HttpResponse& r, long long wall_now) const;

    nws::Source source_;
    std::string dir_;
    std::string code_;
    std::string name_;   // of the stored copy
    std::optional<nws::ProductCode> product_;
    std::optional<nws::AlertsCode> alerts_;
    StoredCopy stored_;
    Step step_ = Step::List;
    std::string url_;
    std::optional<Time> deadline_;
    int tries_ = 0;
    Time retry_at_{};
    long long wall_now_ = 0;
    nws::ListEntry newest_;
    std::string list_last_modified_;
    long long list_fresh_until_ = 0;
    std::vector<nws::Alert> found_;
    std::vector<std::string> notes_;
    std::optional<FetchAnswer> answer_;
};

}   // namespace nimbrel::sim
