#include "control/config.h"

#include <algorithm>
#include <array>
#include <utility>

#include "console/ascii.h"
#include "console/dos_files.h"

namespace nimbrel {

namespace {

bool is_comment(std::string_view line) {
    return line.size() > 3 && ascii::equal_ignoring_case(line.substr(0, 3), "REM");
}

/// Every key with its setting, in the order each line is tested against them.
std::array<std::pair<std::string_view, std::string*>, 40> keys_of(Settings& s) {
    return {{
        {"product support number=", &s.product_support_number},
        {"bbs name=", &s.bbs_name},
        {"bbs type=", &s.bbs_type},
        {"sysop=", &s.sysop},
        {"comport1 irq=", &s.comport_irq[0]},
        {"comport1 base=", &s.comport_base[0]},
        {"comport2 irq=", &s.comport_irq[1]},
        {"comport2 base=", &s.comport_base[1]},
        {"comport3 irq=", &s.comport_irq[2]},
        {"comport3 base=", &s.comport_base[2]},
        {"comport4 irq=", &s.comport_irq[3]},
        {"comport4 base=", &s.comport_base[3]},
        {"weather access number=", &s.access_number},
        {"weather modem init=", &s.modem_init},
        {"weather baud=", &s.baud},
        {"weather com port=", &s.com_port},
        {"weather dial prefix=", &s.dial_prefix},
        {"weather tries=", &s.tries},
        {"weather delay=", &s.delay},
        {"weather long distance=", &s.long_distance},
        {"Weather leave line busy=", &s.leave_line_busy},
        {"Weather command file=", &s.command_file},
        // What each COM port is on Linux (a device, tcp:HOST:PORT, sim:DIR).
        {"comport1 device=", &s.comport_device[0]},
        {"comport2 device=", &s.comport_device[1]},
        {"comport3 device=", &s.comport_device[2]},
        {"comport4 device=", &s.comport_device[3]},
        // Flow control on each port: rtscts or none.
        {"comport1 flow=", &s.comport_flow[0]},
        {"comport2 flow=", &s.comport_flow[1]},
        {"comport3 flow=", &s.comport_flow[2]},
        {"comport4 flow=", &s.comport_flow[3]},
        {"nws contact=", &s.nws_contact},
        {"bulletin sauce=", &s.bulletin_sauce},
        {"post area=", &s.post_area},
        {"post address=", &s.post_address},
        {"post uplink=", &s.post_uplink},
        {"post inbound=", &s.post_inbound},
        {"post password=", &s.post_password},
        {"post from=", &s.post_from},
        {"post to=", &s.post_to},
        {"post origin=", &s.post_origin},
    }};
}

}   // namespace

void GetIniValue(std::string_view line, std::string_view key, std::string& setting) {
    if (is_comment(line)) return;
    const std::size_t at = ascii::find_ignoring_case(line, key);
    if (at == std::string_view::npos) return;
    std::string_view value = line.substr(at + key.size());
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    setting.assign(value);
}

void ReadIni(Run& run, std::string_view ini_path) {
    TextReader file{run.paths, ini_path};
    const auto keys = keys_of(run.settings);
    std::string line;
    // Testing goes on after a match, so one line can fill several settings.
    while (file.read_line(line))
        for (const auto& [key, setting] : keys) GetIniValue(line, key, *setting);
}

// For "-2.5" the sign is noted, the magnitude reaches 2, the fraction raises it to 3 and the sign
// is applied last, giving -3. Rounding the magnitude is what sends halves away from zero.
std::int32_t SettingNumber(std::string_view text, std::int32_t low, std::int32_t high) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    // The magnitude stops growing far beyond any width, so that a long run of
    // digits still saturates instead of wrapping.
    constexpr long long kCap = 100'000'000'000LL;
    long long magnitude = 0;
    bool digits = false;
    auto is_digit = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
    for (; is_digit(i); ++i) {
        digits = true;
        // From the cap, the next step is at most ten times the cap plus 9, which still fits long
        // long before min cuts it back.
        magnitude = std::min(magnitude * 10 + (text[i] - '0'), kCap);
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        // Only the first fraction digit counts, so 2.49 stays 2. ".5" gives 1, but a lone "."
        // gives 0.
        if (is_digit(i)) {
            digits = true;
            if (text[i] >= '5') ++magnitude;   // nearest; a half goes away from zero
        }
    }
    if (!digits) return 0;
    const long long value = negative ? -magnitude : magnitude;
    return static_cast<std::int32_t>(std::clamp<long long>(value, low, high));
}

void ConvertSettings(Settings& s) {
    // A number beyond its width saturates at the width's limit: "weather
    // tries=99999" gives 32767 attempts, "weather baud=-3000000000" gives
    // -2147483648, rather than a wrapped value of the wrong size or sign.
    constexpr std::int32_t kMin16 = INT16_MIN, kMax16 = INT16_MAX;
    // The limits passed are those of int16_t, so the cast cannot change the value.
    s.port_number = static_cast<std::int16_t>(SettingNumber(s.com_port, kMin16, kMax16));
    s.line_rate = SettingNumber(s.baud, INT32_MIN, INT32_MAX);
    s.dial_attempts = static_cast<std::int16_t>(SettingNumber(s.tries, kMin16, kMax16));
    s.dial_delay = static_cast<std::int16_t>(SettingNumber(s.delay, kMin16, kMax16));
}

}   // namespace nimbrel
