/*
 * Copies what the dialer and the bulletin maker need out of the run, so the configuration must be
 * read first and, for the dialer, its numbers converted.
 */
#include "control/run_context.h"

namespace nimbrel {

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
    // Ports 1 to 4 use entries 0 to 3; another number leaves both texts at their defaults.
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
                       !run.has_word("NOFORMAT")};
}

}   // namespace nimbrel
