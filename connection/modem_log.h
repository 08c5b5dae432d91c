#pragma once
/// The log of the modem conversation (NIMBREL_LOG=FILE): what the program
/// sent to the modem and what it received, appended to a file line by line
/// with the time of day, as picocom's and tio's logs are. It sits in the
/// serial component, which every byte of every kind of port passes.
///
/// A line is a timestamp, a direction and the bytes:
///
///     2026-12-23 06:30:05.123 > ATDT555-0199<CR>
///     2026-12-23 06:30:07.480 < CONNECT 9600<CR><LF>
///     2026-12-23 06:30:07.481 - DTR low
///
/// ">" is what the program sent, "<" what it received, "-" something done to
/// the line. Printable ASCII stands as itself, the backslash as "\\", CR and
/// LF as <CR> and <LF>, every other byte as \xNN. What was received is cut
/// into lines after each LF, before the program sends, at an event and at
/// kLineBytes bytes. Of each capture (a forecast the service sends) only the
/// first kCaptureLines lines are logged; one line says how much was left out.
///
/// Each line is appended in one write to a file opened for it (never through
/// anything but a regular file), so another program may rotate the log. A
/// failure to write ends the log with one line for stderr; the run goes on.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "console/reporter.h"

namespace nimbrel {

/// The local time of day, "YYYY-MM-DD HH:MM:SS.mmm".
std::string wall_clock_stamp();

class ModemLog {
public:
    static constexpr std::size_t kLineBytes = 160;
    static constexpr int kCaptureLines = 5;
    using Stamp = std::function<std::string()>;

    /// Appends to the file at path (a Linux path; absolute for the sysop's line).
    ModemLog(Reporter& reporter, std::string path, Stamp stamp = wall_clock_stamp);
    ~ModemLog();   // ends the line in progress
    ModemLog(const ModemLog&) = delete;
    ModemLog& operator=(const ModemLog&) = delete;

    void sent(std::string_view bytes);
    void received(unsigned char byte);
    /// Something done to the line ("DTR low").
    void event(std::string_view what);
    /// A capture begins: from its kCaptureLines-th line on, received bytes are counted, not logged.
    void capture_begins();
    void capture_ends();
    /// False once a write failed (or the path is empty).
    bool working() const { return !path_.empty(); }

private:
    void end_received_line();
    void write_line(char direction, std::string_view text, const std::string& stamp);
    void end_capture();

    Reporter& reporter_;
    std::string path_;
    Stamp stamp_;
    std::string line_;             // the received line in progress, shown
    std::string line_stamp_;       // when its first byte came
    std::size_t line_bytes_ = 0;   // its bytes
    bool started_ = false;         // the run's first line is written
    bool in_capture_ = false;
    int capture_lines_left_ = 0;
    std::size_t left_out_ = 0;   // bytes of this capture not logged
};

}   // namespace nimbrel
