#pragma once
/// Which bulletins are posted. A bulletin is posted when its text differs
/// from what was last posted under its base name, except:
///
/// - a bulletin without forecast text, or whose text is only the service's
///   answer to a code it has no product for ("NO FORECAST IS AVAILABLE FOR
///   ..." and "PLEASE CHECK THE PRODUCT CODE AND TRY AGAIN."), is never
///   posted;
/// - an alerts bulletin (its product code begins "ALERTS:") that says there
///   are none is posted only when what was last posted under its base name
///   had alerts. It says there are none when a line of its text holds "NO
///   ACTIVE WEATHER ALERTS", or when it has no text (the head skip may have
///   taken a one-line answer).
///
/// The texts are compared without regard to case: the formatter writes the
/// service's capitals in ordinary case. These rules are here and nowhere
/// else.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

enum class BulletinKind {
    Forecast,     // text to post
    NoForecast,   // no text, or only the service's "no forecast" answer
    Alerts,       // an alerts bulletin with alerts
    NoAlerts,     // an alerts bulletin that says there are none
};

/// What a bulletin is, from its product code and the lines of its forecast
/// text (between the title and the closing rule).
BulletinKind KindOf(std::string_view code, const std::vector<std::string>& text);

/// What was last posted under a base name.
struct PostedBulletin {
    std::string digest;
    BulletinKind kind = BulletinKind::Forecast;
    bool operator==(const PostedBulletin&) const = default;
};

/// Whether a bulletin of this kind and digest is posted, after `last`.
bool ShouldPost(BulletinKind kind, std::string_view digest, const std::optional<PostedBulletin>& last);

/// The kind's name in the record of what was posted, and back.
std::string_view KindName(BulletinKind kind);
std::optional<BulletinKind> KindNamed(std::string_view name);

}   // namespace nimbrel
