#pragma once
/// The active watches, warnings and advisories as a text product, for the
/// script code "ALERTS:AREA[,AREA...]": an AREA is a forecast zone (IAZ049)
/// or a county (IAC153), asked as GET ROOT/alerts/active?zone=..., or a
/// state or marine area (IA, AM), asked as ?area=..., with
/// "Accept: application/geo+json".
///
/// The text (CP437, lines ended by LF) the bulletin writer formats like any
/// forecast:
///
///   WEATHER ALERTS FOR IAZ049, IAC153 AS OF 1015 AM UTC-06:00 MON JAN 4 2027
///
///   WINTER STORM WARNING (SEVERITY SEVERE, URGENCY EXPECTED, CERTAINTY LIKELY)
///   WINTER STORM WARNING IN EFFECT FROM 6 PM THIS EVENING TO NOON TUESDAY
///   FROM 6:00 PM UTC-06:00 MON JAN 4 UNTIL 12:00 PM UTC-06:00 TUE JAN 5
///   FOR POLK; STORY
///
///   the description and the instruction as the service gives them
///   $$
///
/// one block per alert, newest first (by "sent"); only alerts whose status
/// is "Actual" and whose end ("ends", else "expires") has not passed. The
/// lines composed here are upper case, wrapped at 79 columns at blanks, and
/// none of them is one the writer drops: none starts with "." or ">" and
/// none has "Z" as its third character (a zone code such as IAZ049 would),
/// a blank in front where one would.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/nws.h"

namespace nimbrel::sim::nws {

/// The areas an alerts code may name at most.
inline constexpr std::size_t kMaxAreas = 20;

struct AlertsCode {
    std::vector<std::string> areas;   // upper case, in the code's order
    std::vector<std::string> zones;   // the zones and counties among them (?zone=)
    std::vector<std::string> wide;    // the states and marine areas among them (?area=)
};

/// True when code starts with "ALERTS:" (in any case).
bool is_alerts_code(std::string_view code);
/// The areas of "ALERTS:AREA[,AREA...]"; nothing unless each is two letters
/// (a state or marine area) or two letters, C or Z and three digits, and
/// there are 1 to kMaxAreas of them.
std::optional<AlertsCode> split_alerts_code(std::string_view code);

struct Alert {
    std::string id;
    long long sent = 0;   // seconds since 1970; the oldest there is when unreadable
    std::string event, severity, urgency, certainty, headline, area_desc, description, instruction;   // UTF-8
    std::optional<Instant> from;    // onset, else effective
    std::optional<Instant> until;   // ends, else expires
};

/// The alerts of an /alerts/active answer that are "Actual" and have not
/// ended by now; raises AnswerFault.
std::vector<Alert> read_alerts(std::string_view json, long long now);
/// Both lists in one, each alert once (by id), newest first.
std::vector<Alert> merge_alerts(std::vector<Alert> a, std::vector<Alert> b);

/// The text and how it is made up, so a stored copy can be served again
/// without the alerts that have ended since.
struct AlertsText {
    std::string text;
    std::size_t head_lines = 0;   // the lines naming the areas and the time
    struct Block {
        long long until;   // seconds since 1970; kNoEnd when it names none
        std::size_t lines;
    };
    std::vector<Block> blocks;   // per alert, in order
};
inline constexpr long long kNoEnd = 1LL << 62;

/// The text of alerts for the areas, fetched at the given time.
AlertsText compose_alerts(const AlertsCode& code, const std::vector<Alert>& alerts, const Instant& fetched);

/// How the first line of a stored copy served again reads.
enum class StoredHead {
    AsOf,          // still current: "... AS OF <fetched>"
    LastFetched,   // the service failed: "... AS LAST FETCHED AT <fetched>"
};
/// A stored copy made by compose_alerts(), without the blocks that have ended
/// by now and with its head rewritten; with none left, one line that none are
/// known since the fetch.
std::string stored_alerts(const AlertsCode& code, const AlertsText& stored, const Instant& fetched,
                          long long now, StoredHead head);

/// line, with blanks in front where the writer would drop it otherwise (its
/// third character "Z", a "." or ">" at its start).
std::string writer_safe(std::string line);

}   // namespace nimbrel::sim::nws
