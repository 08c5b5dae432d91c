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

    /// A polling point: a recorded loss of carrier, while the serial
    /// component's carrier watch is on (from the connection until the
    /// hang-up), ends the session (Ending CarrierLost, which unwinds to
    /// program control). It is acted on once: the watch goes off.
    void poll_events();
};

}   // namespace nimbrel
