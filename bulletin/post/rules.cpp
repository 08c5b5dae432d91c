/*
 * Sorts a bulletin into a kind by its code and text, then decides from that kind and the last post
 * whether it goes out. ShouldPost relies on the kind first and compares digests only for forecasts
 * and active alerts. KindName and KindNamed carry the kind through the record's text.
 */
#include "bulletin/post/rules.h"

#include <algorithm>

#include "console/ascii.h"

namespace nimbrel {

namespace {

/// The product codes of alerts bulletins begin with this.
constexpr std::string_view kAlertsCode = "ALERTS:";
/// An alerts bulletin that says there are none holds this in a line.
constexpr std::string_view kNoAlerts = "NO ACTIVE WEATHER ALERTS";
/// The lines of the service's answer to a code without a product.
constexpr std::string_view kNoForecastLines[] = {"NO FORECAST IS AVAILABLE", "PLEASE CHECK THE PRODUCT CODE"};

// Takes off leading blanks and tabs only; the result points into the line's own bytes.
std::string_view Trimmed(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return line.substr(first);
}

}   // namespace

BulletinKind KindOf(std::string_view code, const std::vector<std::string>& text) {
    // only_apology stays true when every line is blank, so it counts only together with any.
    bool any = false, only_apology = true, no_alerts = false;
    for (const std::string& line : text) {
        const std::string_view words = Trimmed(line);
        if (words.empty()) continue;
        any = true;
        only_apology = only_apology &&
                       std::any_of(std::begin(kNoForecastLines), std::end(kNoForecastLines),
                                   [&](std::string_view l) { return ascii::starts_ignoring_case(words, l); });
        no_alerts = no_alerts || ascii::find_ignoring_case(words, kNoAlerts) != std::string_view::npos;
    }
    if (ascii::starts_ignoring_case(code, kAlertsCode)) {
        // Tested before the no-alerts case, so an alerts code answered only by the apology is
        // NoForecast and cannot pass for alerts that ended.
        if (any && only_apology) return BulletinKind::NoForecast;
        return no_alerts || !any ? BulletinKind::NoAlerts : BulletinKind::Alerts;
    }
    return any && !only_apology ? BulletinKind::Forecast : BulletinKind::NoForecast;
}

bool ShouldPost(BulletinKind kind, std::string_view digest, const std::optional<PostedBulletin>& last) {
    switch (kind) {
    case BulletinKind::NoForecast: return false;
    // The digest plays no part: a notice follows recorded Alerts, but not a recorded NoAlerts or
    // an empty record.
    case BulletinKind::NoAlerts: return last && last->kind == BulletinKind::Alerts;
    case BulletinKind::Forecast:
    case BulletinKind::Alerts: return !last || last->digest != digest;
    }
    return false;
}

std::string_view KindName(BulletinKind kind) {
    switch (kind) {
    case BulletinKind::Forecast: return "FORECAST";
    case BulletinKind::NoForecast: return "NOFORECAST";
    case BulletinKind::Alerts: return "ALERTS";
    case BulletinKind::NoAlerts: return "NOALERTS";
    }
    return "FORECAST";
}

std::optional<BulletinKind> KindNamed(std::string_view name) {
    // A new kind must be added to this list too, or its record lines are passed over on reading.
    for (BulletinKind k :
         {BulletinKind::Forecast, BulletinKind::NoForecast, BulletinKind::Alerts, BulletinKind::NoAlerts})
        if (KindName(k) == name) return k;
    return std::nullopt;
}

}   // namespace nimbrel
