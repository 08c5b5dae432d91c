/*
 * Turns the settings, script and command-line words of a run into the values the dialer, the
 * bulletin maker and the posting step work from. The settings must already be read and converted
 * and the script loaded, since nothing here does either. Dial settings and bulletin job are plain
 * assembly, while the posting job is checked first and withheld, with one reported line, when a
 * setting will not do.
 */
#include "control/run_context.h"

#include <cstdio>
#include <vector>

#include "console/ascii.h"
#include "console/cp437.h"

namespace nimbrel {

namespace {

/// YES in any case.
bool IsYes(std::string_view value) { return ascii::equal_ignoring_case(value, "YES"); }

/// CCYYMMDD.
std::string DateText(const WallTime& t) {
    char text[16];
    // The remainders keep each part to its width, so 26 January 1995 gives 19950126.
    std::snprintf(text, sizeof text, "%04d%02d%02d", t.year % 10000, t.month % 100, t.day % 100);
    return text;
}

/// The keys of the list, "a", "a and b", "a, b and c".
std::string KeyList(const std::vector<std::string_view>& keys) {
    std::string out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The last key is joined with "and", the earlier ones with commas: for three keys, i = 1
        // adds ", " and i = 2 adds " and ".
        if (i > 0) out += i + 1 == keys.size() ? " and " : ", ";
        out += "\"" + std::string{keys[i]} + "\"";
    }
    return out;
}

}   // namespace

DialSettings DialSettingsOf(const Run& run) {
    const Settings& s = run.settings;
    DialSettings d;
    d.access_number = s.access_number;
    d.dial_prefix = s.dial_prefix;
    d.modem_init = s.modem_init;
    d.long_distance = s.long_distance;
    d.attempts = s.dial_attempts;
    d.delay = s.dial_delay;
    d.port_number = s.port_number;
    d.line_rate = s.line_rate;
    // Ports count from 1 and the array from 0, so port 2 reads entry 1. For a number outside 1 to
    // 4 the IRQ text keeps its default instead of being read past the array.
    if (s.port_number >= 1 && s.port_number <= 4) {
        d.port_irq = s.comport_irq[s.port_number - 1];
    }
    d.fossil = run.has_word("FOSSIL");
    // Only the exact text NO turns this off; an empty setting counts as leaving the line busy.
    d.leave_line_busy = s.leave_line_busy != "NO";
    return d;
}

BulletinJob BulletinJobOf(Run& run) {
    // The values are matched by position, so their order must follow BulletinJob's.
    return BulletinJob{run.con,
                       run.paths,
                       run.routine_name,
                       run.script,
                       run.ini_dir + "NIMBRL\\",
                       run.settings.bbs_name,
                       run.settings.bbs_type,
                       !run.has_word("NOFORMAT"),
                       IsYes(run.settings.bulletin_sauce),
                       DateText(run.con.clock.wall())};
}

}   // namespace nimbrel

namespace nimbrel {

std::optional<PostJob> PostJobOf(Run& run, std::string_view program) {
    const Settings& s = run.settings;
    if (s.post_area.empty()) return std::nullopt;
    const std::string ini = run.paths.absolute(run.ini_path);
    // Reports the reason and yields the empty result, so each check below can refuse in a single
    // return.
    auto refuse = [&](const std::string& why) {
        run.con.report("nothing posted: " + why + " in " + ini);
        return std::nullopt;
    };
    // All the empty keys are gathered before refusing, so the sysop sees them in one line, such as
    // "post uplink=" and "post inbound=" are empty.
    std::vector<std::string_view> missing;
    if (s.post_address.empty()) missing.push_back("post address=");
    if (s.post_uplink.empty()) missing.push_back("post uplink=");
    if (s.post_inbound.empty()) missing.push_back("post inbound=");
    if (!missing.empty())
        return refuse("\"post area=\" is set, but " + KeyList(missing) +
                      (missing.size() == 1 ? " is" : " are") + " empty");
    if (s.post_area.find(' ') != std::string::npos)
        return refuse("\"post area=" + cp437::to_utf8_text(s.post_area) +
                      "\" holds a blank (an area tag has none)");
    auto not_an_address = [](std::string_view key, const std::string& value) {
        return "\"" + std::string{key} + cp437::to_utf8_text(value) +
               "\" is not a FidoNet address (zone:net/node or zone:net/node.point)";
    };
    const auto address = ParseFtnAddress(s.post_address);
    if (!address) return refuse(not_an_address("post address=", s.post_address));
    const auto uplink = ParseFtnAddress(s.post_uplink);
    if (!uplink) return refuse(not_an_address("post uplink=", s.post_uplink));
    // The line gives only the limit, since the password must not be shown. A password of exactly
    // the limit passes.
    if (s.post_password.size() > kMaxPasswordBytes)
        return refuse("\"post password=\" is longer than 8 characters");

    // One clock reading serves both the message date and the job, so the two cannot differ.
    const WallTime now = run.con.clock.wall();
    MessageForm form;
    form.area = s.post_area;
    form.address = *address;
    form.uplink = *uplink;
    form.from = s.post_from.empty() ? "Weather Service" : s.post_from;
    form.to = s.post_to.empty() ? "All" : s.post_to;
    // Without an origin text the board's name is used, which may itself be empty.
    form.origin = s.post_origin.empty() ? s.bbs_name : s.post_origin;
    form.program = std::string{program};
    form.date = FtsDate(now);
    return PostJob{run.con,        run.paths,       run.script,      run.ini_dir + "NIMBRL\\",
                   s.post_inbound, s.post_password, std::move(form), now};
}

}   // namespace nimbrel
