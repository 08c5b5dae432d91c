#pragma once
/// The line the dialer and the online session work on: the console, the
/// serial component, the DOS paths of the work files and the name of the
/// routine running (for the error report). Program control fills it and
/// keeps what it refers to alive for the whole run.
#include <string>

#include "connection/serial.h"
#include "console/console.h"
#include "console/dos_files.h"

namespace nimbrel {

struct Line {
    Console& con;
    Serial& serial;
    const DosPaths& paths;
    std::string& routine_name;
    /// On from the start of the online session until the hang-up: a loss of
    /// carrier seen at a polling point ends the session.
    bool carrier_watch = false;

    /// A polling point: a recorded loss of carrier, while watched, ends the
    /// session (Ending CarrierLost, which unwinds to program control).
    void poll_events();
};

}   // namespace nimbrel
