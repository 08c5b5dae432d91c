/*
 * Checks how the lines of the INI file become settings. GetIniValue takes one key's value out of
 * one line, ReadIni fills the texts in run.settings from a whole file, and ConvertSettings later
 * derives four numbers from those texts, with SettingNumber's rules tested on their own. The file
 * tests look only at texts, because reading and converting are separate steps. ReadIni finds its
 * file through run.paths, so the drive must be mapped before the first read, and it reports an
 * unreadable file by throwing RunError with a code.
 */
#include "control/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "console/errors.h"
#include "tests/support/golden.h"
#include "tests/support/scripted.h"

namespace nimbrel {
namespace {

using testing::TestConsole;

// When sets is false the line must leave the setting alone, and value is not looked at.
struct ValueCase {
    std::string line, key;
    bool sets;
    std::string value;
};

TEST(GetIniValue, KeyAnywhereCaseIgnoredValueAsWritten) {
    // The key includes its equals sign, so a blank before the sign means no match. REM switches a
    // line off only in its very first columns: one leading blank and the line counts again.
    // Trailing blanks go and leading ones stay, so "   Sky Board   " becomes "   Sky Board"; in
    // "\tTabs\t " the last blank goes and the tab before it stops the trimming.
    const ValueCase cases[] = {
        {"BBS NAME=The Weather Board", "bbs name=", true, "The Weather Board"},
        {"bbs name=   Sky Board   ", "bbs name=", true, "   Sky Board"},
        {"Weather leave line busy= NO", "Weather leave line busy=", true, " NO"},
        {"REM bbs name=Old", "bbs name=", false, ""},
        {"rEm bbs name=Old", "bbs name=", false, ""},
        {"REMbbs name=Old", "bbs name=", false, ""},
        {" REM bbs name=Old", "bbs name=", true, "Old"},
        {"xweather tries=5", "weather tries=", true, "5"},
        {"bbs name = X", "bbs name=", false, ""},
        {"bbs name=", "bbs name=", true, ""},                       // sets it to empty
        {"bbs name=a bbs name=b", "bbs name=", true, "a bbs name=b"},   // the first occurrence
        {"bbs name=\tTabs\t ", "bbs name=", true, "\tTabs\t"},      // only blanks are trimmed
        {"bbs name=    ", "bbs name=", true, ""},
        {"sysop=Al bbs name=Bo", "bbs name=", true, "Bo"},
        {"sysop=Al bbs name=Bo", "sysop=", true, "Al bbs name=Bo"},
        {"", "sysop=", false, ""},
        {"sysop", "sysop=", false, ""},
        {"SYSOP=\x8e\x99 \x01\x7f", "sysop=", true, "\x8e\x99 \x01\x7f"},   // CP437 and controls kept
    };
    for (const ValueCase& c : cases) {
        // PrintToString escapes the control and high bytes, so a failing case stays readable.
        SCOPED_TRACE(::testing::PrintToString(c.line) + " " + c.key);
        // A start text that no case yields tells "set to empty" apart from "not set".
        std::string setting = "before";
        GetIniValue(c.line, c.key, setting);
        EXPECT_EQ(setting, c.sets ? c.value : "before");
    }
}

struct NumberCase {
    std::string text;
    std::int32_t value;
};

TEST(SettingNumber, LeadingNumberRoundedAndSaturated) {
    // Leading blanks are skipped but a tab is not, a sign must touch its digits, and parsing stops
    // at the first character that does not fit, so "1e3" is 1 and "0x10" is 0. Halves round away
    // from zero: 2.5 gives 3 and -2.5 gives -3. Limits apply after rounding too: 32767.5 would
    // round to 32768 and is held at 32767.
    const NumberCase cases[] = {
        {"3 times", 3}, {"three", 0}, {"", 0}, {"   42", 42}, {"+7", 7}, {"-12", -12},
        {"2.4", 2}, {"2.5", 3}, {"2.49", 2}, {"-2.5", -3}, {"-2.4", -2}, {"-0.4", 0},
        {".5", 1}, {"5.", 5}, {".", 0}, {"-", 0}, {"- 5", 0}, {"\t5", 0},
        {"3F8", 3}, {"0x10", 0}, {"1e3", 1}, {"1,000", 1}, {"007", 7},
        {"32767", 32767}, {"32768", 32767}, {"-32768", -32768}, {"-32769", -32768},
        {"99999999999999999999999999", 32767}, {"-99999999999999999999999999", -32768},
        {"32767.5", 32767},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SettingNumber(c.text, INT16_MIN, INT16_MAX), c.value);
    }
    // The limits belong to the caller. 3000000000 does not fit in 32 bits, so it has to be limited
    // before it is narrowed, or it would wrap to a negative number.
    EXPECT_EQ(SettingNumber("3000000000", INT32_MIN, INT32_MAX), INT32_MAX);
    EXPECT_EQ(SettingNumber("-3000000000", INT32_MIN, INT32_MAX), INT32_MIN);
    EXPECT_EQ(SettingNumber("2147483647", INT32_MIN, INT32_MAX), INT32_MAX);
    EXPECT_EQ(SettingNumber("115200", INT32_MIN, INT32_MAX), 115200);
}

TEST(ConvertSettings, FourNumbersFromTheirTexts) {
    Settings s;
    s.com_port = " 2";
    s.baud = "2400 baud";
    s.tries = "99999";
    s.delay = "4.5";
    ConvertSettings(s);
    EXPECT_EQ(s.port_number, 2);
    EXPECT_EQ(s.line_rate, 2400);
    // The number of tries is held to the 16-bit maximum, so 99999 becomes 32767.
    EXPECT_EQ(s.dial_attempts, 32767);
    EXPECT_EQ(s.dial_delay, 5);

    // Settings that no file has filled convert to 0 in all four numbers.
    Settings empty;
    ConvertSettings(empty);
    EXPECT_EQ(empty.port_number, 0);
    EXPECT_EQ(empty.line_rate, 0);
    EXPECT_EQ(empty.dial_attempts, 0);
    EXPECT_EQ(empty.dial_delay, 0);
}

// Gives each test a fresh folder that the run sees as drive C, and removes it afterwards.
class IniFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testing::make_temp_dir("ini");
        run.paths = DosPaths{{{'C', dir}}};
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void read(std::string_view bytes) {
        // The file is written in lower case and opened in upper case, so every read here also
        // depends on the path lookup ignoring case.
        testing::write_file(dir + "/quorvax.ini", bytes);
        ReadIni(run, "C:\\QUORVAX.INI");
    }

    std::string dir;
    TestConsole t;
    // Declared after t because it is built on t.con: members are built in this order and destroyed
    // in reverse.
    nimbrel::Run run{t.con};
};

TEST_F(IniFile, EveryKeyInAnyCase) {
    read("REM every key\r\n"
         "PRODUCT SUPPORT NUMBER=555-0100\r\n"
         "bbs name=The Weather Board   \r\n"
         "BBS Type=GAP\r\n"
         "sysop=The Sysop\r\n"
         "comport1 irq=4\r\ncomport1 base=3F8\r\ncomport1 device=sim:forecasts\r\n"
         "COMPORT2 IRQ=3\r\nCOMPORT2 BASE=2F8\r\nCOMPORT2 DEVICE=/dev/ttyUSB0\r\n"
         "comport3 irq=5\r\ncomport3 base=3E8\r\ncomport3 device=tcp:modem:23\r\n"
         "comport4 irq=7\r\ncomport4 base=2E8\r\ncomport4 device=/dev/ttyS3\r\n"
         "comport1 flow=none\r\nCOMPORT2 FLOW=RTSCTS\r\ncomport4 flow=rtscts\r\n"
         "weather access number=555-0199\r\n"
         "weather modem init=ATZ\r\n"
         "weather baud=9600\r\n"
         "weather com port=1\r\n"
         "weather dial prefix=ATDT\r\n"
         "weather tries=3\r\n"
         "weather tries=4\r\n"                  // the last one counts
         "weather delay=5\r\n"
         "weather long distance=NONE\r\n"
         "weather leave line busy=NO\r\n"
         "WEATHER COMMAND FILE=C:\\BBS\\WEATHER.CMD\r\n"
         "NWS Contact=Sysop <sysop@example.org>  \r\n"
         "Bulletin SAUCE=YES\r\n"
         "POST AREA=WEATHER\r\npost address=1:234/5\r\npost uplink=1:234/1\r\n"
         "post inbound=C:\\FTN\\IN\r\npost password=SECRET\r\npost from=Weather Service\r\n"
         "post to=All\r\npost origin=The Weather Board, Des Moines\r\n"
         "REM weather delay=9\r\n"
         "unknown key=1\r\n"
         "\r\n");
    const Settings& s = run.settings;
    EXPECT_EQ(s.product_support_number, "555-0100");
    EXPECT_EQ(s.bbs_name, "The Weather Board");
    EXPECT_EQ(s.bbs_type, "GAP");
    EXPECT_EQ(s.sysop, "The Sysop");
    // Index i holds port i + 1. The file has no flow line for comport3, so flow[2] stays empty,
    // which also shows that a value does not slip over to a neighbouring port.
    const std::string irq[] = {"4", "3", "5", "7"};
    const std::string base[] = {"3F8", "2F8", "3E8", "2E8"};
    const std::string device[] = {"sim:forecasts", "/dev/ttyUSB0", "tcp:modem:23", "/dev/ttyS3"};
    const std::string flow[] = {"none", "RTSCTS", "", "rtscts"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.comport_irq[i], irq[i]);
        EXPECT_EQ(s.comport_base[i], base[i]);
        EXPECT_EQ(s.comport_device[i], device[i]);
        EXPECT_EQ(s.comport_flow[i], flow[i]);
    }
    EXPECT_EQ(s.access_number, "555-0199");
    EXPECT_EQ(s.modem_init, "ATZ");
    EXPECT_EQ(s.baud, "9600");
    EXPECT_EQ(s.com_port, "1");
    EXPECT_EQ(s.dial_prefix, "ATDT");
    EXPECT_EQ(s.tries, "4");
    // Still 5, because the later line with 9 starts with REM.
    EXPECT_EQ(s.delay, "5");
    EXPECT_EQ(s.long_distance, "NONE");
    EXPECT_EQ(s.leave_line_busy, "NO");
    EXPECT_EQ(s.command_file, "C:\\BBS\\WEATHER.CMD");
    EXPECT_EQ(s.nws_contact, "Sysop <sysop@example.org>");
    EXPECT_EQ(s.bulletin_sauce, "YES");
    EXPECT_EQ(s.post_area, "WEATHER");
    EXPECT_EQ(s.post_address, "1:234/5");
    EXPECT_EQ(s.post_uplink, "1:234/1");
    EXPECT_EQ(s.post_inbound, "C:\\FTN\\IN");
    EXPECT_EQ(s.post_password, "SECRET");
    EXPECT_EQ(s.post_from, "Weather Service");
    EXPECT_EQ(s.post_to, "All");
    EXPECT_EQ(s.post_origin, "The Weather Board, Des Moines");
}

TEST_F(IniFile, AbsentKeysKeepTheirStartValues) {
    read("bbs name=X");   // no line end at all
    EXPECT_EQ(run.settings.bbs_name, "X");
    // This key is absent from the file, so the value comes from the Settings defaults.
    EXPECT_EQ(run.settings.bbs_type, "LOCAL");
    EXPECT_EQ(run.settings.access_number, "");
}

TEST_F(IniFile, LinuxAndOldMacLineEnds) {
    // LF, CR, CRLF and the end of the file each close a line. If a lone CR did not, sysop would
    // swallow the weather tries text behind it.
    read("bbs name=Lf\nsysop=Cr\rweather tries=2\r\nweather delay=1");
    EXPECT_EQ(run.settings.bbs_name, "Lf");
    EXPECT_EQ(run.settings.sysop, "Cr");
    EXPECT_EQ(run.settings.tries, "2");
    EXPECT_EQ(run.settings.delay, "1");
}

TEST_F(IniFile, BinaryBytesAndHugeLines) {
    std::string bytes;
    // 37 is odd, so each 256 steps produce every byte value once, 16 times over in all. That
    // includes 0x1A, which must not end the reading, as the keys come after it.
    for (int i = 0; i < 4096; ++i) bytes += static_cast<char>(i * 37 % 256);
    // The key sits behind a megabyte of filler on the same line, so no fixed line length may cut
    // it off.
    bytes += "\r\n" + std::string(1 << 20, 'x') + "bbs name=At the end\r\n";
    // The length is given because the text holds a NUL: 6 bytes of key, then 3 + 1 + 6 + 1 = 11
    // bytes of value, the 11 checked below.
    bytes += std::string{"sysop=Nul\0inside\x1a", 17} + "\r\n";
    bytes += std::string(1 << 20, 'y');
    read(bytes);
    EXPECT_EQ(run.settings.bbs_name, "At the end");
    EXPECT_EQ(run.settings.sysop, (std::string{"Nul\0inside\x1a", 11}));
}

TEST_F(IniFile, AFileThatCannotBeReadRaises) {
    std::filesystem::create_directories(dir + "/QUORVAX.INI");
    // Stays 0 if nothing is thrown, so a silent return fails the check.
    int code = 0;
    try {
        ReadIni(run, "C:\\QUORVAX.INI");
    } catch (const RunError& e) {
        code = e.code();
    }
    EXPECT_EQ(code, 75);   // exists, but is a directory

    // Root may read a file whatever its mode, so the locked case means something only for other
    // users. TearDown can still remove the file, since that depends on the folder's permissions.
    if (::geteuid() != 0) {
        testing::write_file(dir + "/locked.ini", "bbs name=X\r\n");
        ::chmod((dir + "/locked.ini").c_str(), 0);
        code = 0;
        try {
            ReadIni(run, "C:\\LOCKED.INI");
        } catch (const RunError& e) {
            code = e.code();
        }
        EXPECT_EQ(code, 70);
    }
}

}  // namespace
}  // namespace nimbrel
