/*
 * Ends a run for good: each path closes the serial port before handing Leave the outcome, and none
 * returns to its caller.
 */
#include "control/endings.h"

#include <string>

#include "connection/session_screen.h"
#include "control/leave.h"

namespace nimbrel {

void TerminateRun(Run& run, Modem& modem) {
    Console& con = run.con;
    done(modem);
    ClearScreen(con);
    NewLines(con, 12);
    ShowText(con, std::string_view{"||\\\\ Program Terminated! "}, 1);
    Delay(con, 3);
    modem.serial.ComClose();
    Leave(run, Outcome::Failed);
}

void NoCarrier(Run& run, Modem& modem) {
    Console& con = run.con;
    // The message is drawn before done(modem), and the panel is cleared only after it.
    con.screen.set_print_area(kPanelTop, kPanelBottom);
    PutCursor(modem.line, kMessagePane);
    ShowText(con, "//Modem }NO CARRIER" + std::string(31, ' '), 0);
    done(modem);
    con.screen.clear_rows(kPanelTop, kPanelBottom);
    con.screen.set_cursor(1, 1);
    Delay(con, 3);
    modem.serial.ComClose();
    con.report("stopped: carrier lost during the online session; this run wrote no bulletins");
    Leave(run, Outcome::Failed);
}

void EndRun(Run& run, Modem& modem, EndingKind kind) {
    switch (kind) {
    case EndingKind::Failsafe:
    // No break is needed here or below: both calls are [[noreturn]]. If TerminateRun could return,
    // control would fall into NoCarrier and close the port a second time.
    case EndingKind::Escape: TerminateRun(run, modem);
    case EndingKind::CarrierLost: NoCarrier(run, modem);
    case EndingKind::SysopExit:
    case EndingKind::QuitSave:
    case EndingKind::QuitNoSave: break;
    }
    modem.serial.ComClose();
    // The fail-safe, ESC and lost carrier never get this far; their own routines report Failed.
    Leave(run, deliberate(kind) ? Outcome::Succeeded : Outcome::Failed);
}

}   // namespace nimbrel
