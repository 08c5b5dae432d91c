#pragma once
/// Today's products from the National Weather Service's web API, for the
/// weather service when its source is a URL ("sim:https://api.weather.gov"):
/// the codes, the answers' fields and times, and the service's HTTP rules,
/// without the network (sim/product_fetch.h makes the requests of one code,
/// sim/fetcher.h runs them).
///
/// A product code is the product type (its first three characters, "ZFP")
/// and the issuing location (the rest, "LOX"). Two requests fetch it:
///   GET ROOT/products/types/TYPE/locations/LOC   a JSON-LD "@graph" list of
///       products with "id" and "issuanceTime"; the newest by issuanceTime
///   GET ROOT/products/ID                         its "productText"
/// with "Accept: application/ld+json" and a User-Agent naming the program,
/// its version and the sysop's contact, as the service asks of its clients.
/// The text comes back as CP437: a character without a CP437 code becomes '?'.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nimbrel::sim::nws {

/// The largest product text taken, in bytes of UTF-8.
inline constexpr std::size_t kMaxText = std::size_t{16} << 20;
/// The shortest line the bulletin writer's head skip stops at: a text without
/// one would run it off the capture's end.
inline constexpr std::size_t kHeadLine = 13;

/// What an answer lacks, for a person: "malformed JSON", "an empty list" ...
struct AnswerFault {
    std::string what;
};

struct ProductCode {
    std::string type;       // "ZFP"
    std::string location;   // "LOX"
};

/// The code's type and location, upper-cased; nothing unless the code is
/// four to twelve letters and digits.
std::optional<ProductCode> split_code(std::string_view code);

/// A moment and the UTC offset it was written with (seconds east of UTC).
struct Instant {
    long long seconds = 0;   // since 1970, UTC
    int offset = 0;
};

/// An ISO 8601 time with its offset ("2025-01-03T12:34:56+00:00", "...Z",
/// fractions allowed) that names a real moment: a day the month has, an hour,
/// minute and second on the clock (a leap second at 23:59:60), an offset
/// within -14:00 to +14:00. Nothing otherwise.
std::optional<Instant> read_time(std::string_view text);
/// read_time's seconds.
std::optional<long long> issuance_seconds(std::string_view text);

/// The machine's local time at seconds since 1970, with its offset.
Instant local_instant(long long seconds);
/// "1015 AM UTC-06:00 MON JAN 4 2027", the way products write their times
/// ("UTC" alone for an offset of 0).
std::string product_time(const Instant& at);
/// "6:00 PM UTC-06:00 MON JAN 4", for an alert's start and end.
std::string alert_time(const Instant& at);

/// The newest usable product of a list answer.
struct ListEntry {
    std::string id;
    std::string issued;   // the issuanceTime as given
    long long seconds = 0;
};
/// The newest product of a list answer whose issuanceTime is a real time no
/// later than not_after (seconds since 1970); nothing for an empty list (the
/// service has no such product); raises AnswerFault for anything else that
/// gives none. Ids other than letters, digits, '-' and '_' are not taken, so
/// none can reach outside ROOT/products/.
std::optional<ListEntry> newest_product(std::string_view json, long long not_after);
/// The productText of a product answer, as UTF-8; raises AnswerFault.
std::string product_text(std::string_view json);
/// True when text has a line (ended by LF, CR or its end) of kHeadLine or
/// more bytes.
bool has_head_line(std::string_view text);

struct Source {
    std::string root;              // "https://api.weather.gov", no trailing '/'
    std::string contact;           // the sysop's e-mail or web address; may be empty
    std::string cafile;            // the certificates to trust; empty: the system's
    double time_limit = 30;        // real seconds for one code, from its first request
    double connect_timeout = 10;   // real seconds to connect
    double retry_pause = 2;        // real seconds between tries after a fault on the way
    int retries = 2;               // such tries after the first, per request
    double block_pause = 5;        // real seconds to wait after a 429 or 403 without Retry-After
};

/// "Nimbrel/VERSION (CONTACT)", or without the contact when there is none;
/// a byte of the contact that is not printable ASCII becomes '?'.
std::string user_agent(std::string_view contact);

/// Seconds since 1970 of an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT" and
/// the older forms); nothing when it is not one.
std::optional<long long> http_date(std::string_view text);
/// The max-age of a Cache-Control value, in seconds; nothing without one or
/// with no-cache or no-store.
std::optional<long long> max_age(std::string_view cache_control);
/// How long a Retry-After value asks to wait, in seconds: a number of
/// seconds, or an HTTP date taken against the answer's Date (server_date,
/// 0: none) or else now. Nothing when it is neither.
std::optional<double> retry_after(std::string_view value, long long server_date, long long now);
/// True for a JSON media type ("application/ld+json; charset=utf-8").
bool json_media_type(std::string_view content_type);

/// Text from the server (an error, a code) as a diagnostic may show it:
/// printable ASCII as it is, every other byte as \xNN.
std::string printable(std::string_view text);

}   // namespace nimbrel::sim::nws
