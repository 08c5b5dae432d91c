// The configuration reader and the number conversion: any file is read
// without a crash; every setting is the rest of a line of the file without
// trailing blanks; the four numbers are what a plain conversion (the number
// at the text's start, rounded half away from zero, held to its width) gives.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "control/config.h"
#include "fuzz/fuzz_files.h"
#include "tests/support/scripted.h"

namespace {

using nimbrel::fuzz::check;

/// The plain conversion: the longest [+-]digits[.digits] after leading blanks,
/// read as a long double and rounded.
std::int32_t plain_number(std::string_view text, std::int32_t low, std::int32_t high) {
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return 0;
    std::string number;
    if (text[i] == '+' || text[i] == '-') number += text[i++];
    bool digits = false;
    for (; i < text.size() && text[i] == '0'; ++i) digits = true;   // leading zeros count for nothing
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && number.size() < 40; ++i, digits = true)
        number += text[i];
    // More integer digits than 40 are beyond every width: saturate.
    if (i < text.size() && text[i] >= '0' && text[i] <= '9') return number[0] == '-' ? low : high;
    if (i < text.size() && text[i] == '.') {
        number += '.';
        if (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
            number += text[i + 1];
            digits = true;
        }
    }
    if (!digits) return 0;
    const long double value = std::roundl(std::strtold(number.c_str(), nullptr));
    if (value < low) return low;
    if (value > high) return high;
    return static_cast<std::int32_t>(value);
}

bool no_trailing_blank(const std::string& s) { return s.empty() || s.back() != ' '; }

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nimbrel;
    const std::string_view bytes{reinterpret_cast<const char*>(data), size};
    const std::string path = fuzz::scratch_dir() + "/Q.INI";
    fuzz::write_bytes(path, bytes);

    testing::TestConsole t;
    Run run{t.con};
    ReadIni(run, path);
    ConvertSettings(run.settings);
    const Settings& s = run.settings;
    for (const std::string* text : {&s.bbs_name, &s.access_number, &s.modem_init, &s.baud, &s.com_port,
                                    &s.dial_prefix, &s.tries, &s.delay, &s.command_file}) {
        check(no_trailing_blank(*text), "a setting keeps no trailing blank");
        check(text->empty() || bytes.find(*text) != std::string_view::npos, "a setting is text of the file");
    }
    check(s.port_number == plain_number(s.com_port, INT16_MIN, INT16_MAX), "port number converted");
    check(s.line_rate == plain_number(s.baud, INT32_MIN, INT32_MAX), "line rate converted");
    check(s.dial_attempts == plain_number(s.tries, INT16_MIN, INT16_MAX), "attempts converted");
    check(s.dial_delay == plain_number(s.delay, INT16_MIN, INT16_MAX), "delay converted");
    // The whole input as one setting text too.
    check(SettingNumber(bytes, INT32_MIN, INT32_MAX) == plain_number(bytes, INT32_MIN, INT32_MAX),
          "a number text converted");
    return 0;
}
