#pragma once
/// Today's products from the National Weather Service's web API, for the
/// weather service when its source is a URL ("sim:https://api.weather.gov").
///
/// A product code is the product type (its first three characters, "ZFP")
/// and the issuing location (the rest, "LOX"). Two requests fetch it:
///   GET ROOT/products/types/TYPE/locations/LOC   a JSON-LD "@graph" list of
///       products with "id" and "issuanceTime"; the newest by issuanceTime
///   GET ROOT/products/ID                         its "productText"
/// with "Accept: application/ld+json" and a User-Agent naming the program,
/// its version and the sysop's contact, as the service asks of its clients.
/// A timeout, a refused connection or a 5xx answer is tried again, twice,
/// 2 seconds apart, within the product's time limit. The text comes back as
/// CP437: a character without a CP437 code becomes '?'.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "sim/http_get.h"

namespace nimbrel::sim::nws {

/// The largest product text taken, in bytes of UTF-8.
inline constexpr std::size_t kMaxText = std::size_t{16} << 20;

struct ProductCode {
    std::string type;       // "ZFP"
    std::string location;   // "LOX"
};

/// The code's type and location, upper-cased; nothing unless the code is
/// four or more letters and digits.
std::optional<ProductCode> split_code(std::string_view code);

/// Seconds since 1970 of an ISO 8601 time with an offset
/// ("2025-01-03T12:34:56+00:00", "...Z", fractions allowed); nothing when
/// it is not one.
std::optional<long long> issuance_seconds(std::string_view text);

/// What an answer lacks, for a person: "malformed JSON", "an empty list" ...
struct AnswerFault {
    std::string what;
};

/// The id of the newest product of a list answer; raises AnswerFault. Ids
/// other than letters, digits, '-' and '_' are not taken, so none can reach
/// outside ROOT/products/.
std::string newest_product_id(std::string_view json);
/// The productText of a product answer, as UTF-8; raises AnswerFault.
std::string product_text(std::string_view json);

struct Source {
    std::string root;              // "https://api.weather.gov", no trailing '/'
    std::string contact;           // the sysop's e-mail or web address; may be empty
    std::string cafile;            // the certificates to trust; empty: the system's
    double time_limit = 30;        // real seconds for the whole product
    double connect_timeout = 10;   // real seconds to connect
    double retry_pause = 2;        // real seconds between tries
    int retries = 2;               // tries after the first
};

/// "Nimbrel/VERSION (CONTACT)", or without the contact when there is none;
/// a byte of the contact that is not printable ASCII becomes '?'.
std::string user_agent(std::string_view contact);

struct Fetched {
    bool ok = false;
    std::string text;    // ok: the product text, CP437
    std::string url;     // the URL asked last (the one that failed)
    std::string cause;   // not ok: why, for a person ("HTTP 404", "timed out")
    bool cancelled = false;
    bool timed_out = false;   // not ok: the service took the time without answering
};

/// Fetches the newest product of code from source, blocking (a worker
/// thread's job); cancel ends it at once.
Fetched fetch_product(const Source& source, std::string_view code, const Cancel& cancel);

}   // namespace nimbrel::sim::nws
