// The built-in weather service fed from a web API: a stand-in for the
// service's API on 127.0.0.1 (fake_api.h) and the simulator on the real clock,
// in this process and through the real binary. Nothing here leaves the host.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/dialer.h"
#include "connection/line.h"
#include "connection/online.h"
#include "connection/script.h"
#include "console/errors.h"
#include "console/real_clock.h"
#include "sim/sim_port.h"
#include "tests/connection/line_fixture.h"
#include "tests/program/fake_api.h"
#include "tests/program/process.h"
#include "tests/support/golden.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::FakeApi;
using testing::python3;

/// The simulator in this process on the real clock, run a hundred times
/// faster than real time (the fetches themselves take real time): the
/// program's side of a session, byte by byte.
struct LiveSession : Reporter {
    explicit LiveSession(const std::string& spec, const std::string& cache = "", const std::string& contact = "") {
        sim::HostSettings host;
        host.cache_dir = cache;
        host.contact = contact;
        host.reporter = this;
        port = open_sim_port(spec, clock, 9600, &trace, host);
    }
    void report(std::string line) override { diagnostics.push_back(std::move(line)); }

    /// Reads until the text read ends with marker or limit program seconds passed.
    std::string read_until(std::string_view marker, double limit = 6000) {
        const double end = clock.now() + limit;
        std::string out;
        for (;;) {
            port->pump();
            while (port->available() > 0) out += static_cast<char>(port->read_byte());
            if (out.ends_with(marker) || clock.now() >= end) return out;
            WaitSource s = port->source();
            clock.wait(end, {&s, 1});
        }
    }
    void log_on() {
        port->write_some("ATDT555\r");
        read_until(">");
        port->write_some("\r");
        read_until("(tm) >");
    }
    /// The whole answer to WXGET code, up to the next prompt.
    std::string get(const std::string& code) {
        port->write_some("WXGET " + code + "\r");
        return read_until("(tm) >");
    }

    RealClock clock{0.01};
    sim::Trace trace;
    std::vector<std::string> diagnostics;
    std::unique_ptr<SerialPort> port;
};

/// A product as the service sends it: CR LF line ends.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string product(const char* name) { return testing::read_file(testing::source_path(std::string{"tests/data/nws/"} + name)); }

class NwsSource : public ::testing::Test {
protected:
    void SetUp() override {
        if (python3().empty()) GTEST_SKIP() << "no python3 for the stand-in API";
        unsetenv("NIMBREL_NWS_CONTACT");
        dir_ = testing::make_temp_dir("nws");
    }
    void TearDown() override {
        unsetenv("NIMBREL_NWS_CONTACT");
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    std::string cache() const { return dir_ + "/CACHE"; }
    std::string dir_;
};

TEST_F(NwsSource, TheNewestOfSeveralProductsWithTheServicesHeaders) {
    FakeApi api;
    ASSERT_TRUE(api.up());
    LiveSession s{api.url(), cache(), "sysop@example.org"};
    s.log_on();
    const std::string answer = s.get("CWFLOX");
    // The echo, the newest product whole (though listed second and an older
    // one's local time reads later), the chatter and the prompt.
    EXPECT_EQ(answer.rfind("WXGET CWFLOX\r\n" + crlf(product("CWFLOX.txt")) + "Stratovell (tm) product CWFLOX: ", 0),
              0u)
        << answer.substr(0, 200);
    EXPECT_EQ(answer.find("OLDER COPY"), std::string::npos);
    EXPECT_TRUE(answer.ends_with("\r\nStratovell (tm) >"));
    EXPECT_TRUE(s.diagnostics.empty());
    const auto requests = api.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find(R"("path": "/products/types/CWF/locations/LOX")"), std::string::npos) << requests[0];
    EXPECT_NE(requests[1].find(R"("path": "/products/7c1d2f0a-5b7e-4f61-9a0e-2b1c4d9e8f10")"), std::string::npos)
        << requests[1];
    for (const std::string& r : requests) {
        EXPECT_NE(r.find(R"("accept": "application/ld+json")"), std::string::npos) << r;
        EXPECT_NE(r.find(R"("user_agent": "Nimbrel/)"), std::string::npos) << r;
        EXPECT_NE(r.find(" (sysop@example.org)\""), std::string::npos) << r;
    }
    // The last good copy: the product text only, whole.
    EXPECT_EQ(testing::read_file(cache() + "/CWFLOX.TXT"), product("CWFLOX.txt"));
    for (const auto& e : fs::directory_iterator(cache())) EXPECT_EQ(e.path().filename(), "CWFLOX.TXT");
}

TEST_F(NwsSource, TheEnvironmentsContactWinsOverTheConfigurations) {
    FakeApi api;
    ASSERT_TRUE(api.up());
    setenv("NIMBREL_NWS_CONTACT", "https://board.example.net/sysop", 1);
    LiveSession s{api.url(), cache(), "sysop@example.org"};
    s.log_on();
    s.get("NOWDMX");
    const auto requests = api.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests[0].find(" (https://board.example.net/sysop)\""), std::string::npos) << requests[0];
}

TEST_F(NwsSource, A5xxAnswerIsTriedAgainTwoSecondsApart) {
    FakeApi api{R"({"/products/types/NOW/locations/DMX": [{"status": 503}, {"status": 500}, {"file": true}]})"};
    ASSERT_TRUE(api.up());
    LiveSession s{api.url(), cache()};
    s.log_on();
    const auto t0 = Clock::now();
    const std::string answer = s.get("NOWDMX");
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_NE(answer.find(crlf(product("NOWDMX.txt"))), std::string::npos);
    EXPECT_EQ(api.requests().size(), 4u);   // three of the list, one of the product
    EXPECT_GE(took, 3.9);
    EXPECT_TRUE(s.diagnostics.empty());
}

TEST_F(NwsSource, EveryFailureEndsInTheApologyWithItsCause) {
    struct Case {
        const char* name;
        std::string script;
        std::string code;
        const char* cause;   // in the chatter and the diagnostic line
        std::size_t requests;
        std::string options = "";
    };
    const std::string list = "/products/types/NOW/locations/DMX";
    const std::string item = "/products/2c3d4e5f-6a7b-4c8d-9e0f-1a2b3c4d5e6f";
    const Case cases[] = {
        {"404", "", "ZFPXXX", "HTTP 404", 1},
        {"500 for good", R"({"*": [{"status": 500}]})", "NOWDMX", "HTTP 500", 3},
        {"malformed JSON", R"({")" + list + R"(": [{"body": "{\"@graph\": [{\"id\": "}]})", "NOWDMX",
         "malformed JSON", 1},
        {"empty list", "", "AFDXYZ", "an empty list", 1},
        {"no productText", R"({")" + item + R"(": [{"body": "{\"id\": \"x\", \"productText\": null}"}]})",
         "NOWDMX", "without \"productText\"", 2},
        {"over the size limit", R"({")" + item + R"(": [{"text_bytes": 17000000}]})", "NOWDMX",
         "larger than 16 MB", 2},
        {"never answers", R"({"*": [{"hang": true}]})", "NOWDMX", "timed out", 1, "?timeout=1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApi api{c.script};
        ASSERT_TRUE(api.up());
        LiveSession s{api.url() + c.options, cache()};
        s.log_on();
        const std::string answer = s.get(c.code);
        EXPECT_EQ(answer.rfind("WXGET " + c.code + "\r\nNO FORECAST IS AVAILABLE FOR " + c.code +
                                   ".\r\nPLEASE CHECK THE PRODUCT CODE AND TRY AGAIN.\r\nStratovell (tm) has no product " +
                                   c.code + ": ",
                               0),
                  0u)
            << answer;
        const std::string chatter = answer.substr(0, answer.find("\r\n\r\n>>"));
        EXPECT_NE(chatter.find(c.cause), std::string::npos) << chatter;
        EXPECT_EQ(api.requests().size(), c.requests);
        ASSERT_EQ(s.diagnostics.size(), 1u);
        const std::string& d = s.diagnostics[0];
        EXPECT_EQ(d.rfind(c.code + ": " + api.url() + "/products/", 0), 0u) << d;
        EXPECT_NE(d.find(c.cause), std::string::npos) << d;
        EXPECT_NE(d.find("no last good copy"), std::string::npos) << d;
        EXPECT_FALSE(fs::exists(cache() + "/" + c.code + ".TXT"));
        // The session goes on: the next product comes as ever.
        if (c.script.empty() || c.script.find("\"*\"") == std::string::npos) {
            EXPECT_NE(s.get("HWOEAX").find(crlf(product("HWOEAX.txt"))), std::string::npos);
        }
    }
}

// A service that takes every request and never answers costs a product's
// whole time limit; after the first such product the rest of the run is
// answered from the stored copies at once, so the run's fail-safe does not
// end it before its bulletins are written.
TEST_F(NwsSource, AfterATimeOutTheRunAsksTheServiceNoMore) {
    {
        FakeApi api;
        ASSERT_TRUE(api.up());
        LiveSession s{api.url(), cache()};
        s.log_on();
        s.get("HWOEAX");
    }
    FakeApi api{R"({"*": [{"hang": true}]})"};
    ASSERT_TRUE(api.up());
    LiveSession s{api.url() + "?timeout=1.5", cache()};
    s.log_on();
    EXPECT_NE(s.get("NOWDMX").find("timed out"), std::string::npos);
    const std::size_t asked = api.requests().size();
    const auto t0 = Clock::now();
    const std::string stored = s.get("HWOEAX");
    const std::string apology = s.get("AFDOKX");
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 1.0);
    EXPECT_EQ(api.requests().size(), asked);
    EXPECT_NE(stored.find(crlf(product("HWOEAX.txt"))), std::string::npos) << stored;
    EXPECT_NE(stored.find("the stored copy (not asked: the service did not answer earlier in this run"),
              std::string::npos)
        << stored;
    EXPECT_NE(apology.find("NO FORECAST IS AVAILABLE FOR AFDOKX."), std::string::npos) << apology;
    ASSERT_EQ(s.diagnostics.size(), 3u);
    EXPECT_NE(s.diagnostics[2].find("AFDOKX: " + api.url()), std::string::npos) << s.diagnostics[2];
}

TEST_F(NwsSource, ARefusedConnectionIsTriedAgainThenApologisedFor) {
    const std::string url = "http://127.0.0.1:" + std::to_string(testing::unused_local_port());
    LiveSession s{url, cache()};
    s.log_on();
    const std::string answer = s.get("NOWDMX");
    EXPECT_NE(answer.find("NO FORECAST IS AVAILABLE FOR NOWDMX."), std::string::npos);
    EXPECT_NE(answer.find("has no product NOWDMX: connection refused"), std::string::npos) << answer;
    ASSERT_EQ(s.diagnostics.size(), 1u);
    EXPECT_EQ(s.diagnostics[0].rfind("NOWDMX: " + url + "/products/types/NOW/locations/DMX: connection refused", 0),
              0u)
        << s.diagnostics[0];
}

TEST_F(NwsSource, AFailedFetchSendsTheLastGoodCopyAndSaysSo) {
    {
        FakeApi api;
        ASSERT_TRUE(api.up());
        LiveSession s{api.url(), cache()};
        s.log_on();
        s.get("HWOEAX");
    }
    ASSERT_TRUE(fs::exists(cache() + "/HWOEAX.TXT"));
    FakeApi down{R"({"*": [{"status": 404}]})"};
    ASSERT_TRUE(down.up());
    LiveSession s{down.url(), cache()};
    s.log_on();
    const std::string answer = s.get("hwoeax");
    EXPECT_EQ(answer.rfind("WXGET hwoeax\r\n" + crlf(product("HWOEAX.txt")) + "Stratovell (tm) product hwoeax: " +
                               std::to_string(product("HWOEAX.txt").size()) +
                               " bytes, the stored copy (HTTP 404).\r\n",
                           0),
              0u)
        << answer;
    ASSERT_EQ(s.diagnostics.size(), 1u);
    EXPECT_NE(s.diagnostics[0].find("HTTP 404; sent the last good copy"), std::string::npos) << s.diagnostics[0];
    EXPECT_EQ(testing::read_file(cache() + "/HWOEAX.TXT"), product("HWOEAX.txt"));   // kept as it was
}

TEST_F(NwsSource, Utf8BecomesCodePage437) {
    const std::string item = "/products/2c3d4e5f-6a7b-4c8d-9e0f-1a2b3c4d5e6f";
    // 20°F, an e acute, an em dash (which code page 437 lacks) and a Greek mu.
    FakeApi api{R"({")" + item +
                R"(": [{"body": "{\"productText\": \"LOWS 20\u00b0F CAF\u00c9 \u2014 5 \u00b5M\\n\"}"}]})"};
    ASSERT_TRUE(api.up());
    LiveSession s{api.url(), cache()};
    s.log_on();
    const std::string answer = s.get("NOWDMX");
    EXPECT_NE(answer.find("\r\nLOWS 20\xF8"
                          "F CAF\x90 ? 5 \xE6M\r\n"),
              std::string::npos)
        << answer;
    EXPECT_EQ(testing::read_file(cache() + "/NOWDMX.TXT"),
              "LOWS 20\xF8"
              "F CAF\x90 ? 5 \xE6M\n");
}

TEST_F(NwsSource, HttpsWithTheTestsOwnCertificate) {
    const std::string cert = dir_ + "/cert.pem", key = dir_ + "/key.pem";
    const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                            "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                            key + " -out " + cert + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a certificate";
    FakeApi api{"", {cert, key}};
    ASSERT_TRUE(api.up());
    {
        LiveSession s{api.url("https") + "?cafile=" + cert, cache()};
        s.log_on();
        EXPECT_NE(s.get("NOWDMX").find(crlf(product("NOWDMX.txt"))), std::string::npos);
        EXPECT_TRUE(s.diagnostics.empty()) << s.diagnostics[0];
    }
    // Without it the certificate is not trusted: no product, and the cause.
    LiveSession s{api.url("https"), dir_ + "/OTHER"};
    s.log_on();
    EXPECT_NE(s.get("NOWDMX").find("NO FORECAST IS AVAILABLE FOR NOWDMX."), std::string::npos);
    ASSERT_EQ(s.diagnostics.size(), 1u);
    EXPECT_NE(s.diagnostics[0].find("certificate"), std::string::npos) << s.diagnostics[0];
}

TEST_F(NwsSource, HangingUpDuringAFetchEndsItAtOnce) {
    FakeApi api{R"({"*": [{"hang": true}]})"};
    ASSERT_TRUE(api.up());
    LiveSession s{api.url(), cache()};
    s.log_on();
    s.port->write_some("WXGET NOWDMX\r");
    s.read_until("WXGET NOWDMX\r\n");
    // The wait sleeps on the fetch's descriptor: nothing is due by the clock.
    WaitSource src = s.port->source();
    EXPECT_GE(src.fd, 0);
    EXPECT_EQ(src.ready_at, kNever);
    const auto t0 = Clock::now();
    s.port->close();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 2.0);   // not the 30 s of the fetch
    EXPECT_TRUE(s.diagnostics.empty());
}

// ---- the dialer and the online session: keys are read during a fetch -------

TEST_F(NwsSource, EscDuringAFetchEndsTheProgramAsEver) {
    FakeApi api{R"({"*": [{"hang": true}]})"};
    ASSERT_TRUE(api.up());
    RealClock clock{0.05};
    testing::ArrivalKeyboard keys{clock};
    testing::RecordingDisplay display;
    Console con{clock, keys, display};
    Serial serial{con, [&](long baud) { return open_sim_port(api.url(), clock, baud); }};
    DosPaths paths;
    std::string routine_name;
    Line session{con, serial, paths, routine_name};
    Modem modem{session, DialSettings{}};
    DialSettings& st = modem.settings;
    st.port_number = 1;
    st.line_rate = 9600;
    st.modem_init = "ATZ";
    st.dial_prefix = "ATDT";
    st.access_number = "555";
    st.attempts = 1;
    st.long_distance = "NONE";
    const fs::path old = fs::current_path();
    fs::current_path(dir_);
    testing::write_file(dir_ + "/W.CMD", "WXGET NOWDMX DMXNOW Des Moines\r\n");
    ScriptEntries script;
    LoadScript(paths, "W.CMD", script);
    // ESC 60 program seconds (3 s) after the start: well into the fetch that
    // never ends, long before the fail-safe.
    keys.press(key::kEsc, 60);
    std::optional<EndingKind> ending;
    try {
        ASSERT_EQ(dial(modem), DialOutcome::Connected);
        GetData(modem, script);
    } catch (const Ending& e) {
        ending = e.kind;
    }
    fs::current_path(old);
    EXPECT_EQ(ending, EndingKind::Escape);
    EXPECT_EQ(testing::trimmed(testing::screen_text(con.screen, 11, 20, 52)), "ESC Pressed! Program Shutting Down...");
    EXPECT_LT(clock.now(), 120);
    EXPECT_EQ(keys.pending(), 0u);
}

// ---- the real binary -----------------------------------------------------------

class NwsWholeRun : public NwsSource {
protected:
    testing::ProcessResult run(const std::string& device,
                               const std::string& script = "WXGET CWFLOX LOXCWF Los Angeles Coastal Waters\r\n"
                                                           "WXGET CWFAFG AFGCWF Northwest Alaska Coastal Waters\r\n") {
        testing::write_file(dir_ + "/W.CMD", script);
        testing::write_file(dir_ + "/Q.INI",
                            "bbs name=The Weather Board\r\nbbs type=GAP\r\n"
                            "comport2 device=" + device + "\r\nnws contact=sysop@example.org\r\n"
                            "weather com port=2\r\nweather access number=555-0199\r\n"
                            "weather modem init=ATZ\r\nweather baud=9600\r\nweather dial prefix=ATDT\r\n"
                            "weather tries=2\r\nweather delay=3\r\nweather long distance=NONE\r\n"
                            "Weather leave line busy=NO\r\nWeather command file=W.CMD\r\n");
        // --exit-status: 0 only when the run ended normally with its bulletins.
        return testing::run_process(NIMBREL_BIN, {"--exit-status", "INI=Q.INI"}, dir_,
                                    {{"QUORVAX", ""}, {"NIMBREL_TIME_SCALE", "0.02"},
                                     {"NIMBREL_NWS_CONTACT", ""},
                                     {"NIMBREL_SCREEN_DUMP", dir_ + "/screen.txt"}},
                                    120);
    }
};

TEST_F(NwsWholeRun, GivesTheBulletinsOfTheFolderSource) {
    FakeApi api;
    ASSERT_TRUE(api.up());
    auto r = run("sim:" + api.url());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    for (const char* name : {"LOXCWF.ANS", "LOXCWF.ASC", "AFGCWF.ANS", "AFGCWF.ASC"})
        EXPECT_TRUE(testing::matches_golden(std::string{"run/"} + name, testing::read_file(dir_ + "/" + name)))
            << name;
    EXPECT_TRUE(testing::matches_golden("leave.dump", testing::read_file(dir_ + "/screen.txt")));
    EXPECT_EQ(testing::read_file(dir_ + "/NIMBRL/CACHE/CWFLOX.TXT"), product("CWFLOX.txt"));
    EXPECT_EQ(testing::read_file(dir_ + "/NIMBRL/CACHE/CWFAFG.TXT"), product("CWFAFG.txt"));
    for (const std::string& req : api.requests())
        EXPECT_NE(req.find("(sysop@example.org)"), std::string::npos) << req;
}

TEST_F(NwsWholeRun, AServiceDownServesTheLastGoodCopiesAndEndsNormally) {
    fs::create_directories(dir_ + "/NIMBRL/CACHE");
    testing::write_file(dir_ + "/NIMBRL/CACHE/CWFLOX.TXT", product("CWFLOX.txt"));
    FakeApi api{R"({"*": [{"status": 404}]})"};
    ASSERT_TRUE(api.up());
    auto r = run("sim:" + api.url());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(testing::matches_golden("run/LOXCWF.ANS", testing::read_file(dir_ + "/LOXCWF.ANS")));
    // The apology, as for a code without a file (its first line is the
    // bulletin's head, which the writer skips).
    EXPECT_NE(testing::read_file(dir_ + "/AFGCWF.ASC").find("\r\nplease check the product code and try again. \r\n"),
              std::string::npos)
        << testing::read_file(dir_ + "/AFGCWF.ASC");
    // One line per failure, after the run.
    EXPECT_NE(r.err.find("nimbrel: CWFLOX: " + api.url() + "/products/types/CWF/locations/LOX: HTTP 404; sent the "
                         "last good copy\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("nimbrel: CWFAFG: " + api.url() + "/products/types/CWF/locations/AFG: HTTP 404; no last "
                         "good copy\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(testing::matches_golden("leave.dump", testing::read_file(dir_ + "/screen.txt")));
}

TEST_F(NwsWholeRun, AServiceThatNeverAnswersLeavesTheFailsafeIntact) {
    FakeApi api{R"({"*": [{"hang": true}]})"};
    ASSERT_TRUE(api.up());
    const auto t0 = Clock::now();
    auto r = run("sim:" + api.url());
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_EQ(r.exit_code, 1);   // the fail-safe is no normal end
    EXPECT_NE(r.err.find("fail-safe"), std::string::npos) << r.err;
    EXPECT_LT(took, 30);   // well before the first fetch's own time limit ran out
    EXPECT_FALSE(fs::exists(dir_ + "/LOXCWF.ANS"));
}

TEST_F(NwsWholeRun, TenProductsOf20KbFitTheFailsafeAtTheDefaultRate) {
    FakeApi api{R"({"*": [{"generated": 20480}]})"};
    ASSERT_TRUE(api.up());
    std::string script;
    for (int i = 0; i < 10; ++i) {
        const std::string n = std::to_string(i);
        script += "WXGET ZFPAB" + n + " OUT" + n + " Zone Forecast " + n + "\r\n";
    }
    auto r = run("sim:" + api.url(), script);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    for (int i = 0; i < 10; ++i) {
        const std::string asc = dir_ + "/OUT" + std::to_string(i) + ".ASC";
        ASSERT_TRUE(fs::exists(asc)) << asc;
        EXPECT_GT(fs::file_size(asc), 20000u) << asc;
    }
}

TEST_F(NwsWholeRun, NimbrelSimServesAUrlSourceOnAPty) {
    FakeApi api;
    ASSERT_TRUE(api.up());
    testing::BackgroundProcess sim{NIMBREL_SIM_BIN, {api.url()}, {{"NIMBREL_TIME_SCALE", "0.02"}}};
    const std::string pty = sim.first_line();
    ASSERT_EQ(pty.rfind("/dev/pts/", 0), 0u) << "nimbrel-sim printed: " << pty;
    auto r = run(pty);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    for (const char* name : {"LOXCWF.ANS", "AFGCWF.ASC"})
        EXPECT_TRUE(testing::matches_golden(std::string{"run/"} + name, testing::read_file(dir_ + "/" + name)))
            << name;
}

}  // namespace
}  // namespace nimbrel
