#include "connection/online.h"

#include <memory>
#include <string>

#include "connection/hang_up.h"
#include "connection/session_screen.h"
#include "console/cp437.h"
#include "console/errors.h"

namespace nimbrel {

namespace {

// A line that never falls quiet still reaches the fail-safe check (and ESC)
// after this many bytes.
constexpr std::size_t kDrainLimit = 4096;

// What a reader did with a piece of what waits: the bytes it read (from the
// first on), and whether it is done reading.
struct Taken {
    std::size_t bytes = 0;
    bool done = false;
};

// One pass of a reading loop: what waits, up to kDrainLimit bytes, handed to
// read() a piece at a time as the port has it, until nothing waits or read()
// is done. Each piece is looked at once on the line and the carrier, as one
// ComCharsWaiting; what read() did not read stays waiting. True when read()
// is done.
template <typename Read>
bool ReadPass(Serial& serial, Read read) {
    for (std::size_t taken = 0; taken < kDrainLimit;) {
        const std::string_view piece = serial.ComWaiting().substr(0, kDrainLimit - taken);
        if (piece.empty()) return false;
        const Taken t = read(piece);
        serial.ComTake(t.bytes);
        if (t.done) return true;
        taken += t.bytes;
    }
    return false;
}

// The end of a pass with nothing (more) taken: a polling point, the
// fail-safe, and a sleep when the line is quiet.
void quiet_pass(Modem& modem) {
    modem.line.poll_events();
    FailsafeTimeout(modem, kOnlineLimit);
    if (modem.serial.ComCharsWaiting() == 0) {
        modem.line.poll_events();
        QuietWait(modem, kOnlineLimit);
    }
}

/// Where GetData was when a fault came: at an entry (numbered from 1), or
/// past the last one, saying BYE and hanging up.
struct Stage {
    std::size_t number = 0;
    const ScriptEntry* entry = nullptr;   // the entry last worked on
    std::string_view ending;              // past the entries: what was being done
};

/// The bad-file-name handler: a fault from the first work file on ends the
/// program here, after hanging up. The screen names the last entry's base
/// name whatever failed; the sysop's line says what did.
[[noreturn]] void BadFileName(Modem& modem, const Stage& stage, const std::exception& fault) {
    Console& con = modem.line.con;
    const std::string base = stage.entry ? stage.entry->base : std::string{};
    con.screen.set_print_area(1, 25);
    ClearScreen(con);
    HangUp(modem.line);
    modem.serial.ComClose();
    ShowText(con, "^Error - Bad Filename: }" + base, 1);
    ShowText(con, std::string_view{"Please check your script format."}, 1);
    if (stage.ending.empty())
        con.report("stopped: entry " + std::to_string(stage.number) + " of the command script, work file " +
                   modem.line.paths.absolute(base + ".TMP") + ": " + fault.what() +
                   " (the third field of each line is the output base name)");
    else
        con.report("stopped: " + std::string{stage.ending} + " failed: " + sysop_text(fault) +
                   "; this run wrote no bulletins");
    throw ProgramEnd{};
}

}   // namespace

bool PromptWatch::push(char byte) {
    tail_ += byte;
    const std::string_view t{tail_};
    if (t.size() >= prompt_.size() && t.substr(t.size() - prompt_.size()) == prompt_) return true;
    // The text is tested after every byte, so an earlier occurrence would
    // have been found: only a prompt still being completed matters.
    const std::size_t keep = prompt_.empty() ? 0 : prompt_.size() - 1;
    if (tail_.size() > keep) tail_.erase(0, tail_.size() - keep);
    return false;
}

void PrintInCaptureWindow(Console& con, unsigned char byte) {
    switch (byte) {
    case '\r': con.screen.print("\r\n"); break;   // a new line
    case '\n': break;
    default: con.screen.put(byte); break;   // controls show as their glyphs
    }
}

void WaitForPrompt(Modem& modem, std::string_view prompt) {
    Serial& serial = modem.serial;
    PromptWatch collected{prompt};   // the text since the last CR
    const auto read = [&](std::string_view piece) {
        Taken t;
        while (t.bytes < piece.size() && !t.done) {
            const char b = piece[t.bytes++];
            if (b == '\n') continue;
            PrintInCaptureWindow(modem.line.con, static_cast<unsigned char>(b));
            t.done = collected.push(b);
            if (b == '\r') collected.reset();
        }
        return t;
    };
    for (;;) {
        modem.line.poll_events();
        if (ReadPass(serial, read)) {
            serial.ComFlushInput();
            return;
        }
        quiet_pass(modem);
    }
}

void SendCommand(Modem& modem, std::string_view text) {
    Console& con = modem.line.con;
    SetColor(con, 14, 0);
    modem.serial.ComSendText(text);
    for (unsigned char b : text) PrintInCaptureWindow(con, b);
    SetColor(con, 15, 0);
}

void ShowReceiving(Line& line, std::string_view title) {
    Screen& screen = line.con.screen;
    const Cursor keep = screen.cursor();
    screen.set_print_area(kPanelTop, kPanelBottom);
    BlankPane(line, kStatusPane, 40);
    ShowAt(line, kStatusPane, "{Receiving }" + std::string{title});
    screen.set_print_area(kCaptureTop, kCaptureBottom);
    screen.set_cursor(keep.row, keep.col);
}

void CaptureReply(Modem& modem, TextWriter& work) {
    Serial& serial = modem.serial;
    PromptWatch tail{kMainPrompt};   // the text since the last LF, that LF included
    // Of a capture the log takes its first lines only.
    if (serial.log) serial.log->capture_begins();
    const auto read = [&](std::string_view piece) {
        Taken t;
        while (t.bytes < piece.size() && !t.done) {
            const char b = piece[t.bytes++];
            if (b == '\n') tail.reset();
            t.done = tail.push(b);
        }
        // Every byte read up to the prompt's ">", which is not written.
        const std::string_view captured = piece.substr(0, t.done ? t.bytes - 1 : t.bytes);
        work.write(captured);
        for (const char b : captured)
            if (b != '\n') PrintInCaptureWindow(modem.line.con, static_cast<unsigned char>(b));
        return t;
    };
    for (;;) {
        modem.line.poll_events();
        if (ReadPass(serial, read)) {
            if (serial.log) serial.log->capture_ends();
            return;
        }
        quiet_pass(modem);
    }
}

void GetData(Modem& modem, const ScriptEntries& script) {
    Line& line = modem.line;
    Console& con = line.con;
    Serial& serial = modem.serial;
    line.routine_name = "GetData";
    serial.on_stall = [&modem] { FailsafeTimeout(modem, kOnlineLimit); };

    DrawCaptureWindow(line);
    con.screen.set_print_area(kCaptureTop, kCaptureBottom);
    PutCursor(line, kCaptureTop, 1);
    Print(con, " ");
    line.poll_events();
    Delay(con, 2);
    line.poll_events();

    WaitForPrompt(modem, ">");
    serial.ComFlushInput();
    serial.ComSendText("\r");
    line.poll_events();
    WaitForPrompt(modem, kMainPrompt);

    // From here on a fault goes to the bad-file-name handler.
    Stage stage;
    std::unique_ptr<TextWriter> work;   // the open work file
    try {
        for (const ScriptEntry& entry : script) {
            ++stage.number;
            stage.entry = &entry;
            work = std::make_unique<TextWriter>(line.paths, entry.base + ".TMP", TextWriter::Mode::Create);
            line.poll_events();
            SendCommand(modem, entry.command + entry.code + "\r");
            ShowReceiving(line, entry.title);
            CaptureReply(modem, *work);
            // Closed while its entry is current, so a failure writing it is
            // reported for this entry and not the next.
            work->close();
            work.reset();
        }
        stage.ending = "saying BYE";
        line.poll_events();
        SendCommand(modem, "BYE\r");
        con.screen.set_print_area(kPanelTop, kPanelBottom);

        // The service hangs up after its goodbye; done switches the carrier
        // watch off before anything looks at the line again.
        stage.ending = "the hang-up after BYE";
        ShowAt(line, kMessagePane, "//Modem }HANG UP" + std::string(34, ' '));
        Delay(con, 1);
        done(modem);
        BlankPane(line, kStatusPane, 52);
        BlankPane(line, kCommandPane, 50);
        BlankPane(line, kModemPane, 50);
        BlankPane(line, kMessagePane, 50);
        ShowAt(line, kStatusPane,
               std::string{"{Creating Weather Bulletin"} + (script.size() > 1 ? "s" : "") + ".");
    } catch (const std::exception& fault) {
        work.reset();   // closes without looking at errors
        BadFileName(modem, stage, fault);
    }
}

}   // namespace nimbrel
