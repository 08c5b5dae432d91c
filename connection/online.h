#pragma once
/// The online session: once dial has connected, GetData waits for the
/// service's prompts, sends each script entry's command, writes the answer
/// into the entry's work file (base name + ".TMP"), says BYE and hangs up.
///
/// A work file holds every byte received after its creation, unchanged and
/// in order (the echo of the command, the answer with the service's own line
/// ends, the start of the next prompt) and ends where the text since the
/// last LF holds "(tm) >": the prompt's final ">" is not written. Nothing is
/// added. The prompt is found however the bytes were split.
///
/// The capture window (rows 18 to 23) shows what passes: a CR starts a new
/// line, an LF shows nothing, every other byte shows as its CP437 glyph
/// (a BEL from the line does not ring).
///
/// Waits are bounded by the fail-safe (180 s from its last restart in the
/// dialer); each pass of a wait is a polling point, where a recorded loss of
/// carrier ends the session (Ending CarrierLost).
#include <string>
#include <string_view>

#include "connection/dialer.h"
#include "connection/script.h"
#include "console/dos_files.h"

namespace nimbrel {

/// The service's main prompt, which ends every answer.
inline constexpr std::string_view kMainPrompt = "(tm) >";

/// Watches a byte stream for a prompt: true once the text since the last
/// reset() holds it. Keeps only the last bytes a prompt still being
/// completed can need, so a line without line ends costs no memory.
class PromptWatch {
public:
    explicit PromptWatch(std::string_view prompt) : prompt_{prompt} {}
    /// Appends one byte; true when the text since the last reset holds the prompt.
    bool push(char byte);
    void reset() { tail_.clear(); }

private:
    std::string_view prompt_;
    std::string tail_;
};

/// Runs the exchange for every script entry and hangs up. From the first
/// work file on, a fault (a work file that cannot be made, a failed write)
/// goes to the bad-file-name handler, which hangs up and ends the program.
void GetData(Modem& modem, const ScriptEntries& script);

/// Shows what arrives in the capture window until the text since the last
/// CR holds prompt (LF bytes are dropped); then discards what else waits.
void WaitForPrompt(Modem& modem, std::string_view prompt);
/// Sends text to the service and shows it in the capture window in yellow;
/// later output is bright white.
void SendCommand(Modem& modem, std::string_view text);
/// Shows "Receiving" and an entry's title in the Status pane.
void ShowReceiving(Line& line, std::string_view title);
/// Writes what arrives into work until the text since the last LF holds
/// "(tm) >"; that prompt's ">" is not written.
void CaptureReply(Modem& modem, TextWriter& work);

/// Shows one received byte in the capture window.
void PrintInCaptureWindow(Console& con, unsigned char byte);

}   // namespace nimbrel
