#pragma once
/// The endings that do not return to their caller. Each is thrown where it
/// arises (a wait, a key, a menu choice) and unwinds to program control,
/// which shows that ending's screen and ends the run there.
namespace nimbrel {

enum class EndingKind {
    Failsafe,      // the fail-safe's time ran out
    Escape,        // the sysop pressed ESC while the line was quiet
    CarrierLost,   // the carrier dropped, seen at a polling point
    SysopExit,     // F8: the sysop ended the program
    QuitSave,      // the editor's Quit/Save
    QuitNoSave,    // the editor's Quit/Don't Save
};

struct Ending {
    EndingKind kind;
};

/// True for the endings the sysop chose on purpose (F8 and the editor's two
/// quits): they end the program as a success. The rest are failures.
constexpr bool deliberate(EndingKind kind) {
    return kind == EndingKind::SysopExit || kind == EndingKind::QuitSave || kind == EndingKind::QuitNoSave;
}

}   // namespace nimbrel
