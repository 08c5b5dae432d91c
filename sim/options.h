#pragma once
/// What the simulated modem and weather service are told to do: the source
/// of forecasts (a folder, or the URL of the weather service's web API) and
/// the scenario, parsed from the text after "sim:" in a port setting
/// ("DIR?attempts=busy,connect&split=7", "https://api.weather.gov?speed=9600")
/// or from nimbrel-sim's --options. The syntax is described in sim/README.md.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/reporter.h"
#include "sim/nws.h"

namespace nimbrel::sim {

class Fetcher;

/// How the modem answers one dial command (ATD...).
enum class Outcome {
    Connect,      // rings, then the connect result
    OkConnect,    // "OK" at once, then as Connect
    Busy,         // "BUSY"
    NoAnswer,     // rings, then "NO CARRIER"
    NoCarrier,    // "NO CARRIER" without ringing (the handshake failed)
    NoDialtone,   // "NO DIALTONE"
    Ring,         // an incoming call: "RING", and the dial is abandoned
    Error,        // "ERROR"
    Silence,      // nothing at all
};

struct Attempt {
    Outcome outcome = Outcome::Connect;
    /// For Connect and OkConnect: the whole result text ("CONNECT 9600");
    /// empty takes Options::connect.
    std::string connect;
    /// How many "RINGING" before the result; -1 takes Options::rings.
    int rings = -1;
};

/// Where the carrier drops in the entry that "drop=" names.
enum class DropPoint {
    Halfway,        // after the first half of the lines (K = 0: of the banner)
    AfterChatter,   // after the answer and its chatter, before the main prompt
    AfterPrompt,    // K = 0 only: after the banner and the first prompt
};

/// The online rate of a URL source without speed=, in bit/s: a large
/// board's script of 200 products of 15 KB takes about 30 s of the line,
/// well within the dialer's 180-second fail-safe.
inline constexpr long kUrlSourceSpeed = 1'000'000;

struct Options {
    std::string dir;                             // the forecasts, one file per code
    std::string url;                             // or the web API's root: "https://api.weather.gov"
    std::string cafile;                          // URL source: the certificates to trust
    std::string contact;                         // URL source: the sysop's contact for the User-Agent
    std::string cache;                           // URL source: folder of the last good copies
    double timeout = 30;                         // URL source: real seconds per product
    std::vector<Attempt> attempts{Attempt{}};    // per dial; the last one repeats
    std::string connect = "CONNECT 9600";        // the default connect result
    int rings = 2;                               // default "RINGING" count
    long speed = 0;                              // online line rate in bit/s; 0: from CONNECT
    std::size_t split = 0;                       // pieces of 1..split bytes; 0: whole
    std::uint64_t seed = 1;                      // for split and garbage
    int silent = -1;                             // entry that goes silent (0: the banner)
    int drop = -1;                               // entry in which the carrier drops
    DropPoint drop_point = DropPoint::Halfway;   // where in it (drop=K, drop=K:chatter, drop=0:prompt)
    bool drop_at_bye = false;                    // drop=bye: hang up on BYE, without the goodbye
    int garbage = -1;                            // entry whose answer starts with garbage
    std::size_t garbage_size = 2048;             // length of the garbage's long line
    /// Where the service's diagnostics go (one line each); nowhere when empty.
    std::function<void(const std::string&)> report;
    /// URL source: the fetches the host started when it first opened the
    /// port, at program time fetch_from (see RunFetches). Without them the
    /// service fetches each code when it is asked for, from its call's
    /// connection on.
    std::shared_ptr<Fetcher> fetcher;
    double fetch_from = 0;
};

/// A URL source's fetches for one run of the program: made at the port's
/// first opening, which starts the fetching of every code of the command
/// script, and kept by the host to the run's end, so that opening the port
/// again (the hang-up does) neither fetches again nor loses an answer.
struct RunFetches {
    std::shared_ptr<Fetcher> fetcher;
    double opened_at = 0;   // the program time of that first opening
};

/// What the program that hosts the simulator gives it, beyond the port
/// setting: the sysop's contact ("nws contact="), the folder of the last
/// good copies and where diagnostics go. An option in the setting wins over
/// contact and cache_dir; NIMBREL_NWS_CONTACT wins over both.
struct HostSettings {
    std::string contact;
    std::string cache_dir;
    Reporter* reporter = nullptr;   // must outlive the port
    /// The command script's codes, in its order: a URL source fetches them
    /// all from the port's first opening on.
    std::vector<std::string> codes;
    /// The run's fetches, kept across openings (must outlive the port); none:
    /// the service fetches on demand.
    RunFetches* run = nullptr;
};

/// True when text is an http:// or https:// URL.
bool is_url(std::string_view text);

/// Applies "key=value&key=value" to options. Throws std::invalid_argument
/// naming the option at fault.
void apply_options(std::string_view text, Options& options);

/// Parses "DIR" or "DIR?OPTIONS" (the first "?" ends the folder), or a URL
/// in place of DIR. A URL source runs at kUrlSourceSpeed unless speed= is
/// given.
Options parse_spec(std::string_view spec);

/// Adds what the host gives to options parsed from a setting.
void apply_host(const HostSettings& host, Options& options);

/// What a URL source fetches from: the root, the contact, the certificates
/// and the time of one code (timeout=).
nws::Source url_source(const Options& options);

/// The attempt the modem plays for its n-th dial (from 1).
const Attempt& attempt_for(const Options& options, int n);

}   // namespace nimbrel::sim
