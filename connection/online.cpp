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

// The end of a pass with nothing (more) taken: a polling point, the
// fail-safe, and a sleep when the line is quiet.
void quiet_pass(Run& run, Modem& modem) {
    run.poll_events();
    FailsafeTimeout(run, modem, kOnlineLimit);
    if (modem.serial.ComCharsWaiting() == 0) {
        run.poll_events();
        QuietWait(run, modem, kOnlineLimit);
    }
}

/// The bad-file-name handler: a fault from the first work file on ends the
/// program here, after hanging up.
[[noreturn]] void BadFileName(Run& run, Modem& modem, int entry, const std::exception& fault) {
    Console& con = run.con;
    const std::string& base = run.script.base[static_cast<std::size_t>(entry)];
    con.screen.set_print_area(1, 25);
    ClearScreen(con);
    HangUp(run);
    modem.serial.ComClose();
    con.local_mode = true;
    ShowText(con, "^Error - Bad Filename: }" + base, 1);
    ShowText(con, std::string_view{"Please check your script format."}, 1);
    con.report("stopped: entry " + std::to_string(entry) + " of the command file " +
               run.paths.absolute(run.settings.command_file) + ", work file " +
               run.paths.absolute(base + ".TMP") + ": " + fault.what() +
               " (the third field of each line is the output base name)");
    throw ProgramEnd{0};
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

void WaitForPrompt(Run& run, Modem& modem, std::string_view prompt) {
    Serial& serial = modem.serial;
    PromptWatch collected{prompt};   // the text since the last CR
    for (;;) {
        run.poll_events();
        for (std::size_t taken = 0; taken < kDrainLimit && serial.ComCharsWaiting() == 1; ++taken) {
            const int b = serial.ComReadByte();
            if (b == '\n') continue;
            PrintInCaptureWindow(run.con, static_cast<unsigned char>(b));
            if (collected.push(static_cast<char>(b))) {
                serial.ComFlushInput();
                return;
            }
            if (b == '\r') collected.reset();
        }
        quiet_pass(run, modem);
    }
}

void SendCommand(Run& run, Modem& modem, std::string_view text) {
    Console& con = run.con;
    SetColor(con, 14, 0);
    modem.serial.ComSendText(text);
    for (unsigned char b : text) PrintInCaptureWindow(con, b);
    SetColor(con, 15, 0);
}

void ShowReceiving(Run& run, int i) {
    Screen& screen = run.con.screen;
    const Cursor keep = screen.cursor();
    screen.set_print_area(1, 24);
    BlankPane(run, 5, 20, 40);
    ShowAt(run, 5, 20, "{Receiving }" + run.script.title[static_cast<std::size_t>(i)]);
    screen.set_print_area(18, 23);
    screen.set_cursor(keep.row, keep.col);
}

void CaptureReply(Run& run, Modem& modem, TextWriter& work) {
    Serial& serial = modem.serial;
    PromptWatch tail{kMainPrompt};   // the text since the last LF, that LF included
    for (;;) {
        run.poll_events();
        for (std::size_t taken = 0; taken < kDrainLimit && serial.ComCharsWaiting() == 1; ++taken) {
            const int b = serial.ComReadByte();
            const char c = static_cast<char>(b);
            if (b == '\n') tail.reset();
            if (tail.push(c)) return;   // the prompt's ">" is not written
            work.write(std::string_view{&c, 1});
            if (b != '\n') PrintInCaptureWindow(run.con, static_cast<unsigned char>(b));
        }
        quiet_pass(run, modem);
    }
}

void GetData(Run& run, Modem& modem) {
    Console& con = run.con;
    Serial& serial = modem.serial;
    ScriptEntries& script = run.script;
    run.routine_name = "GetData";
    serial.on_stall = [&run, &modem] { FailsafeTimeout(run, modem, kOnlineLimit); };

    DrawCaptureWindow(run);
    con.screen.set_print_area(18, 23);
    PutCursor(run, 18, 1);
    Print(con, " ");
    run.poll_events();
    Delay(con, 2);
    run.poll_events();

    WaitForPrompt(run, modem, ">");
    serial.ComFlushInput();
    serial.ComSendText("\r");
    run.poll_events();
    WaitForPrompt(run, modem, kMainPrompt);

    // From here on a fault goes to the bad-file-name handler.
    int entry = 0;
    std::unique_ptr<TextWriter> work;   // the open work file
    try {
        for (int i = 1; i <= script.count(); ++i) {
            entry = i;
            const auto at = static_cast<std::size_t>(i);
            if (work) work->close();
            work.reset();
            work =
                std::make_unique<TextWriter>(run.paths, script.base[at] + ".TMP", TextWriter::Mode::Create);
            run.poll_events();
            SendCommand(run, modem, script.command[at] + script.code[at] + "\r");
            ShowReceiving(run, i);
            CaptureReply(run, modem, *work);
        }
        if (work) work->close();
        work.reset();
        run.poll_events();
        SendCommand(run, modem, "BYE\r");
        con.screen.set_print_area(1, 24);

        // The service hangs up after its goodbye; done switches the carrier
        // handler off before anything looks at the line again.
        ShowAt(run, 11, 20, "//Modem }HANG UP" + std::string(34, ' '));
        Delay(con, 1);
        done(run, modem);
        BlankPane(run, 5, 20, 52);
        BlankPane(run, 7, 20, 50);
        BlankPane(run, 9, 20, 50);
        BlankPane(run, 11, 20, 50);
        ShowAt(run, 5, 20, std::string{"{Creating Weather Bulletin"} + (script.count() > 1 ? "s" : "") + ".");
    } catch (const std::exception& fault) {
        work.reset();   // closes without looking at errors
        BadFileName(run, modem, entry, fault);
    }
}

}   // namespace nimbrel
