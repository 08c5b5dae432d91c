#include "control/run_context.h"

#include <cstdio>

namespace nimbrel {

namespace {

/// YES in any case.
bool IsYes(std::string_view value) {
    return value.size() == 3 && (value[0] | 0x20) == 'y' && (value[1] | 0x20) == 'e' &&
           (value[2] | 0x20) == 's';
}

/// CCYYMMDD.
std::string DateText(const WallTime& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", t.year % 10000, t.month % 100, t.day % 100);
    return text;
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
    if (s.port_number >= 1 && s.port_number <= 4) {
        d.port_irq = s.comport_irq[s.port_number - 1];
        d.port_base = s.comport_base[s.port_number - 1];
    }
    d.fossil = run.has_word("FOSSIL");
    d.leave_line_busy = s.leave_line_busy != "NO";
    return d;
}

BulletinJob BulletinJobOf(Run& run) {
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
