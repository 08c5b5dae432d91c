/*
 * Turns what is sent, received or done on the line into stamped text lines and appends each to the
 * log file. Sent text and events are written at once, while received bytes gather in line_ until
 * something ends that line. Sends, events and capture boundaries first write out what is gathered,
 * so the file keeps the order of the conversation. An empty path_ is the off state, in which
 * nothing is formatted for the file or opened.
 */
#include "connection/modem_log.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <utility>

#include "console/dos_files.h"

namespace nimbrel {

namespace {

// The backslash is doubled so that received text reading \x41 can't be mistaken for an escaped
// byte.
void show(std::string& out, unsigned char b) {
    if (b == '\r') {
        out += "<CR>";
    } else if (b == '\n') {
        out += "<LF>";
    } else if (b == '\\') {
        out += "\\\\";
    } else if (b >= 0x20 && b < 0x7F) {
        out += static_cast<char>(b);
    } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        out += hex;
    }
}

}   // namespace

std::string wall_clock_stamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Taken from the same clock reading as the seconds; the remainder keeps the fraction, so
    // 1234567 ms gives 567.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms));
    return text;
}

ModemLog::ModemLog(Reporter& reporter, std::string path, Stamp stamp)
    : reporter_{reporter}, path_{std::move(path)}, stamp_{std::move(stamp)} {}

ModemLog::~ModemLog() {
    end_capture();
    end_received_line();
}

// The caller passes the stamp because a received line carries the time of its first byte, not of
// this write.
void ModemLog::write_line(char direction, std::string_view text, const std::string& stamp) {
    if (path_.empty()) return;
    std::string out;
    if (!started_) {
        // Runs appended to one log are told apart by their first line.
        started_ = true;
        out = stamp + " - run of process " + std::to_string(::getpid()) + "\n";
    }
    out += stamp;
    out += ' ';
    out += direction;
    if (!text.empty()) {
        out += ' ';
        out += text;
    }
    out += '\n';
    try {
        TextWriter file{path_, TextWriter::Mode::Append};
        file.write(out);
        file.close();
    } catch (const std::exception& e) {   // a file fault (RunError), or no memory
        reporter_.report("modem log " + path_ + " (NIMBREL_LOG): " + e.what() +
                         "; the rest of the conversation is not logged");
        // Cleared only after the report, which still names the path; from here on write_line and
        // received return at once.
        path_.clear();
    }
}

void ModemLog::end_received_line() {
    if (line_bytes_ == 0) return;
    line_bytes_ = 0;
    write_line('<', std::exchange(line_, {}), std::exchange(line_stamp_, {}));
    // The line that ends a capture isn't counted, as end_capture clears in_capture_ first.
    if (in_capture_ && capture_lines_left_ > 0) --capture_lines_left_;
}

void ModemLog::sent(std::string_view bytes) {
    end_capture();   // the program sends once a capture is over (or has ended the session)
    end_received_line();
    std::string text;
    for (unsigned char b : bytes) show(text, b);
    write_line('>', text, stamp_());
}

void ModemLog::received(unsigned char byte) {
    if (path_.empty()) return;
    if (in_capture_ && capture_lines_left_ == 0) {
        ++left_out_;   // the forecast's own text
        return;
    }
    if (line_bytes_ == 0) line_stamp_ = stamp_();
    show(line_, byte);
    ++line_bytes_;
    // Raw bytes are counted, not their longer shown form. A piece cut by length uses up a capture
    // line too: 400 bytes without an LF make two lines of 160 and leave 80 in progress.
    if (byte == '\n' || line_bytes_ >= kLineBytes) end_received_line();
}

void ModemLog::event(std::string_view what) {
    end_capture();
    end_received_line();
    write_line('-', what, stamp_());
}

void ModemLog::capture_begins() {
    end_capture();
    // Text from before the capture is written while in_capture_ is still false, so it doesn't use
    // up one of the capture's lines.
    end_received_line();
    in_capture_ = true;
    capture_lines_left_ = kCaptureLines;
    left_out_ = 0;
}

void ModemLog::capture_ends() { end_capture(); }

void ModemLog::end_capture() {
    if (!in_capture_) return;
    in_capture_ = false;
    end_received_line();
    if (left_out_ > 0)
        write_line('-', "the capture's other " + std::to_string(left_out_) + " bytes are not logged",
                   stamp_());
    left_out_ = 0;
}

}   // namespace nimbrel
