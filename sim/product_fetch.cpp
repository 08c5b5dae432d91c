/*
 * Works out the text of one code as a chain of steps, leaving the transfers themselves to its
 * caller. start() reads the stored copy and either settles the answer or picks the first URL;
 * after that the caller takes a request(), performs it and hands the response to take(), until
 * that returns Next::Done. The stored copy is both the shortcut when the service has nothing newer
 * and the fallback when a request fails. fresh(), current() and fail() are the three ends: they
 * fill answer_ and move the gathered notes into it.
 */
#include "sim/product_fetch.h"

#include <algorithm>

#include "console/cp437.h"
#include "sim/json_reader.h"

namespace nimbrel::sim {
namespace {

using Failure = HttpResponse::Failure;

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) out += (out.empty() ? "" : ",") + s;
    return out;
}

std::string cause_of(const HttpResponse& r) {
    switch (r.failure) {
    case Failure::None: return "HTTP " + std::to_string(r.status);
    case Failure::Timeout: return "timed out (" + r.error + ")";
    case Failure::Refused: return "connection refused (" + r.error + ")";
    case Failure::Interrupted: return "interrupted (" + r.error + ")";
    case Failure::TooLarge:
    case Failure::Network: break;
    }
    return r.error;
}

/// Worth another try after a pause: the fault lay on the way, or with a
/// server that may be back in a moment.
bool transient(const HttpResponse& r) {
    // The status counts only when an answer came. Failure::Network and Failure::TooLarge are left
    // out, so take() gives up on them at once.
    return r.failure == Failure::Timeout || r.failure == Failure::Refused ||
           r.failure == Failure::Interrupted || (r.failure == Failure::None && r.status >= 500);
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The cast is needed because a duration in fractional seconds does not convert to the clock's own
// ticks by itself.
ProductFetch::Time later(ProductFetch::Time t, double seconds) {
    return t + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(seconds));
}

}   // namespace

ProductFetch::ProductFetch(const nws::Source& source, std::string cache_dir, std::string code)
    : source_{source}, dir_{std::move(cache_dir)}, code_{std::move(code)} {}

bool ProductFetch::usable_copy() const { return stored_.text && nws::has_head_line(*stored_.text); }

// The line may quote the server, so it goes through printable. Notes have to be added before one
// of the ends moves notes_ into the answer.
void ProductFetch::note(const std::string& line) { notes_.push_back(nws::printable(code_ + ": " + line)); }

void ProductFetch::start(long long wall_now) {
    wall_now_ = wall_now;
    // Gives fail() an address to name before a step has set the real one.
    url_ = source_.root;
    if (nws::is_alerts_code(code_)) {
        alerts_ = nws::split_alerts_code(code_);
        if (!alerts_) {
            fail("not an alerts code (ALERTS: and up to " + std::to_string(nws::kMaxAreas) +
                     " zones, counties or states such as IAZ049,IAC153,IA)",
                 false, wall_now);
            return;
        }
    } else {
        // alerts_ stays empty on this path, and the later methods tell a product from an alerts
        // code by that.
        product_ = nws::split_code(code_);
        if (!product_) {
            fail("not a product code (three letters of type, then the location)", false, wall_now);
            return;
        }
    }
    name_ = last_good_name(code_);
    stored_ = read_last_good(dir_, name_);
    for (const std::string& line : stored_.ignored) note(line);
    // A text that the bulletin writer's head skip would run past is dropped before the freshness
    // test and fail() look at the copy.
    if (stored_.text && !usable_copy()) {
        note("the stored copy has no line of " + std::to_string(nws::kHeadLine) +
             " or more characters: ignored");
        stored_.text.reset();
    }
    // A copy fetched at 1000 and fresh until 1600 is sent without a request at 1200. At 900 the
    // clock must have been set back, so its freshness means nothing and the service is asked.
    if (usable_meta() && stored_.meta->fresh_until > wall_now && stored_.meta->fetched <= wall_now) {
        current();
        return;
    }
    // A code with both zones and wider areas starts with the zones; take_answer_of then goes on to
    // the areas.
    next_step(alerts_ ? (alerts_->zones.empty() ? Step::AlertAreas : Step::AlertZones) : Step::List);
}

void ProductFetch::next_step(Step step) {
    step_ = step;
    // Each step gets its own tries, but deadline_ is left alone, so all the steps share one time
    // limit.
    tries_ = 0;
    switch (step) {
    case Step::List:
        url_ = source_.root + "/products/types/" + product_->type + "/locations/" + product_->location;
        break;
    case Step::Product: url_ = source_.root + "/products/" + newest_.id; break;
    case Step::AlertZones: url_ = source_.root + "/alerts/active?zone=" + joined(alerts_->zones); break;
    case Step::AlertAreas: url_ = source_.root + "/alerts/active?area=" + joined(alerts_->wide); break;
    }
}

HttpRequest ProductFetch::request(Time now) {
    // The time runs from the first request and not from start(), so a wait before that request
    // costs nothing. Later tries and steps keep the same deadline.
    if (!deadline_) deadline_ = later(now, source_.time_limit);
    HttpRequest r;
    r.url = url_;
    r.headers = {alerts_ ? "Accept: application/geo+json" : "Accept: application/ld+json"};
    // Only the list is asked for conditionally, and only with a copy at hand, since a 304 brings
    // no body to use instead.
    if (step_ == Step::List && usable_meta() && !stored_.meta->last_modified.empty())
        r.headers.push_back("If-Modified-Since: " + stored_.meta->last_modified);
    r.user_agent = nws::user_agent(source_.contact);
    r.cafile = source_.cafile;
    r.connect_timeout = std::min(source_.connect_timeout, source_.time_limit);
    r.deadline = *deadline_;
    // The JSON of a text of kMaxText bytes: escapes can make it longer.
    r.max_body = nws::kMaxText + nws::kMaxText / 2;
    return r;
}

// The checks run from the outside in: transfer faults and 5xx, then requests to wait, 304, other
// statuses, the media type and at last the body. Later and Blocked both leave the time of the next
// request in retry_at_; only Later uses up a try.
ProductFetch::Next ProductFetch::take(const HttpResponse& r, Time now, long long wall_now) {
    wall_now_ = wall_now;
    const double left = deadline_ ? seconds(*deadline_ - now) : 0;
    if (r.failure != Failure::None || r.status >= 500) {
        std::string cause = cause_of(r);
        if (transient(r) && tries_ < source_.retries) {
            // The pause must fit in the time left: with a pause of 2 s and 1.5 s to go, the fetch
            // ends here instead of running past its deadline.
            if (left > source_.retry_pause) {
                ++tries_;
                retry_at_ = later(now, source_.retry_pause);
                return Next::Later;
            }
            cause += ", out of time to try again";
        }
        // No answer came, or one too large to be the service's.
        fail(cause, r.failure != Failure::None && r.failure != Failure::TooLarge, wall_now);
        return Next::Done;
    }
    if (r.status == 429 || r.status == 403) {
        const long long server_date = nws::http_date(r.date).value_or(0);
        const double wait =
            nws::retry_after(r.retry_after, server_date, wall_now).value_or(source_.block_pause);
        // With 20 s left, a wait of 5 s is sat out, while one of 60 s fails at once, since no
        // request could follow it in time.
        if (wait < left) {
            retry_at_ = later(now, wait);
            return Next::Blocked;
        }
        fail("HTTP " + std::to_string(r.status) + ", asked to wait " +
                 std::to_string(static_cast<long long>(wait)) + " s, longer than the time left",
             false, wall_now);
        return Next::Done;
    }
    // A 304 in any other state has no copy to confirm and falls to the status check below as a
    // fault.
    if (r.status == 304 && step_ == Step::List && usable_meta()) {
        confirmed(r.last_modified, fresh_until(r, wall_now), wall_now);
        return Next::Done;
    }
    if (r.status < 200 || r.status >= 300) {
        fail(cause_of(r), false, wall_now);
        return Next::Done;
    }
    // A missing type is let through for the JSON reader to judge; a named one that is not JSON,
    // such as an HTML page, stops here with a clearer cause.
    if (!r.content_type.empty() && !nws::json_media_type(r.content_type)) {
        fail("not the service's answer (" + nws::printable(r.content_type) + ")", false, wall_now);
        return Next::Done;
    }
    // Turns a fault in the body into fail(), so that a bad answer still leads to the stored copy.
    try {
        return take_answer_of(r, wall_now);
    } catch (const nws::AnswerFault& fault) {
        fail(fault.what, false, wall_now);
        return Next::Done;
    }
}

ProductFetch::Next ProductFetch::take_answer_of(const HttpResponse& r, long long wall_now) {
    switch (step_) {
    case Step::List: {
        const long long server_date = nws::http_date(r.date).value_or(0);
        // One day past the server's own clock, or past ours without a Date. This keeps a product
        // dated far ahead from passing as the newest.
        const long long not_after = (server_date > 0 ? server_date : wall_now) + 86400;
        auto newest = nws::newest_product(r.body, not_after);
        if (!newest) {
            const std::string& loc = product_->location;
            fail("the service has no product of type " + product_->type + " from office " + loc, false,
                 wall_now,
                 "the service has no product " + product_->type + loc + ": type " + product_->type +
                     " from office " + loc + "; see " + source_.root + "/products/locations/" + loc +
                     "/types");
            return Next::Done;
        }
        newest_ = std::move(*newest);
        // Kept for the Product step, which stores them with the text: the metadata describes the
        // list, as that is what the next run asks about.
        list_last_modified_ = r.last_modified;
        list_fresh_until_ = fresh_until(r, wall_now);
        if (usable_meta()) {
            const CopyMeta& stored = *stored_.meta;
            // The stored text is already this product, so the second request is saved and only the
            // metadata is renewed.
            if (newest_.id == stored.id) {
                confirmed(list_last_modified_, list_fresh_until_, wall_now);
                return Next::Done;
            }
            const auto stored_time = nws::issuance_seconds(stored.issued);
            // An older answer must not replace a newer copy. The metadata stays as it was, and an
            // unreadable stored time skips this test and fetches the product.
            if (stored_time && newest_.seconds < *stored_time) {
                note("the service answered with an older product (" + nws::printable(newest_.id) +
                     ", issued " + nws::printable(newest_.issued) + ") than the stored copy (issued " +
                     nws::printable(stored.issued) + "); sent the stored copy");
                current();
                return Next::Done;
            }
        }
        next_step(Step::Product);
        return Next::Now;
    }
    case Step::Product: {
        std::string text = cp437::from_utf8(nws::product_text(r.body));
        if (text.empty()) throw nws::AnswerFault{"an empty product text"};
        // The same test that start() puts to a stored copy, so a text that would be ignored later
        // does not overwrite a good one.
        if (!nws::has_head_line(text))
            throw nws::AnswerFault{"a product text without a line of " + std::to_string(nws::kHeadLine) +
                                   " or more characters"};
        CopyMeta meta;
        meta.id = newest_.id;
        meta.issued = newest_.issued;
        meta.last_modified = list_last_modified_;
        meta.fetched = wall_now;
        meta.fresh_until = list_fresh_until_;
        fresh(std::move(text), meta, false);
        return Next::Done;
    }
    case Step::AlertZones:
    case Step::AlertAreas: {
        found_ = nws::merge_alerts(std::move(found_), nws::read_alerts(r.body, wall_now));
        const long long until = fresh_until(r, wall_now);
        list_fresh_until_ =
            step_ == Step::AlertZones || list_fresh_until_ == 0 ? until : std::min(until, list_fresh_until_);
        // The text is composed only after the last request, so that found_ holds the alerts of
        // both.
        if (step_ == Step::AlertZones && !alerts_->wide.empty()) {
            next_step(Step::AlertAreas);
            return Next::Now;
        }
        const nws::AlertsText t = nws::compose_alerts(*alerts_, found_, nws::local_instant(wall_now));
        CopyMeta meta;
        meta.fetched = wall_now;
        meta.fresh_until = list_fresh_until_;
        // Stored beside the text because current() and fail() must give both counts back to
        // stored_alerts.
        meta.head_lines = t.head_lines;
        meta.blocks = t.blocks;
        fresh(t.text, meta, true);
        return Next::Done;
    }
    }
    return Next::Done;
}

// The max-age less the time the answer already spent in caches: max-age=600 with Age 200 at 1000
// gives 1400. Without a max-age, or with it used up, the result is 0, which start() treats as
// stale.
long long ProductFetch::fresh_until(const HttpResponse& r, long long wall_now) const {
    auto age = nws::max_age(r.cache_control);
    if (!age) return 0;
    long long already = 0;
    for (char c : r.age) {
        if (c < '0' || c > '9') {
            already = 0;
            break;
        }
        // The cap keeps a long row of digits from overflowing; a character that is not a digit
        // voids the whole Age instead.
        already = std::min(already * 10 + (c - '0'), 1'000'000'000LL);
    }
    return *age > already ? wall_now + *age - already : 0;
}

// A failed write costs only a note, and not even that when no folder is set. It comes first
// because the text and the notes are moved into the answer below.
void ProductFetch::fresh(std::string text, const CopyMeta& meta, bool composed) {
    if (std::string error = write_last_good(dir_, name_, text, meta); !error.empty() && !dir_.empty())
        note("cannot keep the last good copy: " + error);
    FetchAnswer a;
    a.kind = FetchAnswer::Kind::Fresh;
    a.text = std::move(text);
    a.composed = composed;
    a.notes = std::move(notes_);
    answer_ = std::move(a);
}

// Renews the metadata of a copy the service still holds to be the newest, leaving its text, id and
// issue time alone. Callers must have checked usable_meta(), as stored_.meta is read without a
// test.
void ProductFetch::confirmed(const std::string& last_modified, long long fresh_until, long long wall_now) {
    CopyMeta meta = *stored_.meta;
    meta.fetched = wall_now;
    meta.fresh_until = fresh_until;
    // An answer without Last-Modified keeps the stored value, so the next list request can still
    // be conditional.
    if (!last_modified.empty()) meta.last_modified = last_modified;
    if (std::string error = write_meta(dir_, name_, meta); !error.empty())
        note("cannot keep the last good copy's metadata: " + error);
    current();
}

// Needs a stored text. A product goes out as stored, while alerts pass through stored_alerts with
// the time of their fetch and the present time.
void ProductFetch::current() {
    FetchAnswer a;
    a.kind = FetchAnswer::Kind::Current;
    a.composed = alerts_.has_value();
    if (alerts_ && stored_.meta) {
        const CopyMeta& m = *stored_.meta;
        a.text = nws::stored_alerts(*alerts_, {*stored_.text, m.head_lines, m.blocks},
                                    nws::local_instant(m.fetched), wall_now_, nws::StoredHead::AsOf);
    } else {
        a.text = *stored_.text;
    }
    a.notes = std::move(notes_);
    answer_ = std::move(a);
}

void ProductFetch::fail(const std::string& cause, bool unreachable, long long wall_now,
                        const std::string& line) {
    FetchAnswer a;
    a.cause = cause;
    const std::string what = line.empty() ? url_ + ": " + cause : line;
    if (usable_copy()) {
        a.kind = FetchAnswer::Kind::Stored;
        a.composed = alerts_.has_value();
        const std::string now = nws::product_time(nws::local_instant(wall_now));
        std::string banner = std::string{"THE WEATHER SERVICE "} +
                             (unreachable ? "COULD NOT BE REACHED" : "ANSWERED BADLY") + " AT " + now + ".";
        const CopyMeta* m = stored_.meta ? &*stored_.meta : nullptr;
        if (alerts_) {
            // Without metadata the storing time stands in for the fetch time, and the text goes
            // out unchanged because its head_lines and blocks are not known.
            const long long fetched = m ? m->fetched : stored_.stored_at;
            banner +=
                " THE ALERTS BELOW WERE FETCHED AT " + nws::product_time(nws::local_instant(fetched)) + ".";
            a.text =
                m ? nws::stored_alerts(*alerts_, {*stored_.text, m->head_lines, m->blocks},
                                       nws::local_instant(fetched), wall_now, nws::StoredHead::LastFetched)
                  : *stored_.text;
        } else {
            // The issue time is preferred; when it is missing or unreadable the banner gives the
            // time of storing instead.
            auto issued = m ? nws::issuance_seconds(m->issued) : std::nullopt;
            banner += issued
                          ? " THIS IS THE COPY ISSUED " + nws::product_time(nws::local_instant(*issued)) + "."
                          : " THIS IS THE COPY STORED " +
                                nws::product_time(nws::local_instant(stored_.stored_at)) + ".";
            a.text = *stored_.text;
        }
        a.banner = nws::writer_safe(std::move(banner));
        note(what + "; sent the last good copy");
    } else {
        a.kind = FetchAnswer::Kind::None;
        note(line.empty() ? what + "; no last good copy" : what);
    }
    a.notes = std::move(notes_);
    answer_ = std::move(a);
}

// Ends the fetch from outside, as if the service could not be reached. An answer already settled
// is kept.
void ProductFetch::abandon(const std::string& cause, long long wall_now) {
    if (!done()) fail(cause, true, wall_now);
}

}   // namespace nimbrel::sim
