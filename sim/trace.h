#pragma once
/// A record of what passed between the program and the simulator, kept across
/// opens of the port, for tests and for nimbrel-sim's --verbose log.
#include <string>
#include <vector>

namespace nimbrel::sim {

struct Trace {
    std::string from_program;   // every byte the program sent
    std::string to_program;     // every byte the program could read
    /// What happened, in order: "open", "close", "dtr 0", "dtr 1", "AT Z"
    /// (each command line after AT), "dial DT555-0199", "CONNECT 9600",
    /// "BUSY" ..., "command WXGET NOWDMX", "bye", "silent", "carrier lost",
    /// "hang up".
    std::vector<std::string> events;

    void add(std::string event) { events.push_back(std::move(event)); }
};

}   // namespace nimbrel::sim
