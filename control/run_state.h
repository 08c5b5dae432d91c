#pragma once
/// The state of one run, program control's own: the settings of the
/// configuration file, the command script's entries, the command tail and
/// the paths. The layers below are given what they need of it as their own
/// small types (see control/run_context.h).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "connection/script.h"
#include "console/console.h"
#include "console/dos_files.h"

namespace nimbrel {

inline constexpr std::string_view kProgramName = "Nimbrel";
inline constexpr std::string_view kReleaseDate = "01-01-1996";

/// One text per configuration key, as the file gives it after the key
/// matcher's rules, plus the four numbers ConvertSettings makes.
struct Settings {
    std::string product_support_number;   // "product support number="
    std::string bbs_name;                 // "bbs name="
    std::string bbs_type = "LOCAL";       // "bbs type="
    std::string sysop;                    // "sysop="
    std::string comport_irq[4];           // "comport1 irq=" .. "comport4 irq="
    std::string comport_base[4];          // "comport1 base=" .. "comport4 base="
    std::string comport_device[4];        // "comport1 device=" .. "comport4 device="
    std::string comport_flow[4];          // "comport1 flow=" .. "comport4 flow=": rtscts or none
    std::string access_number;            // "weather access number="
    std::string modem_init;               // "weather modem init="
    std::string baud;                     // "weather baud="
    std::string com_port;                 // "weather com port="
    std::string dial_prefix;              // "weather dial prefix="
    std::string tries;                    // "weather tries="
    std::string delay;                    // "weather delay="
    std::string long_distance;            // "weather long distance="
    std::string leave_line_busy;          // "Weather leave line busy="
    std::string command_file;             // "Weather command file="
    std::string nws_contact;              // "nws contact=": the sysop's address for the web API
    std::string bulletin_sauce;           // "bulletin sauce=": YES puts a SAUCE record behind each .ANS
    // Posting each new bulletin as a message into the board's message base
    // (a FidoNet-style packet for its tosser); off while "post area=" is empty.
    std::string post_area;       // "post area=": the echo area's tag, or NETMAIL
    std::string post_address;    // "post address=": the board's own address, zone:net/node[.point]
    std::string post_uplink;     // "post uplink=": the node the packet is addressed to
    std::string post_inbound;    // "post inbound=": the folder the tosser imports packets from
    std::string post_password;   // "post password=": the packet password (a secret: never shown)
    std::string post_from;       // "post from=": the sender's name
    std::string post_to;         // "post to=": the recipient's name
    std::string post_origin;     // "post origin=": the origin line's text

    std::int16_t port_number = 0;     // from "weather com port="
    std::int32_t line_rate = 0;       // from "weather baud="
    std::int16_t dial_attempts = 0;   // from "weather tries="
    std::int16_t dial_delay = 0;      // from "weather delay="
};

struct Run {
    explicit Run(Console& c) : con{c} {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    Console& con;
    DosPaths paths;
    std::string command_tail;              // the words but INI=, upper-cased, leading blanks skipped
    std::optional<std::string> ini_word;   // the path INI= gives, upper-cased; none without INI=
    std::string ini_path;
    std::string ini_dir;
    std::string routine_name;   // last routine that announced itself
    Settings settings;
    ScriptEntries script;

    /// A command-line word, found as a substring of the command tail.
    bool has_word(std::string_view word) const { return command_tail.find(word) != std::string::npos; }
};

}   // namespace nimbrel
