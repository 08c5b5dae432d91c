#pragma once
/// Posting the run's bulletins into the board's message base: one FidoNet
/// packet in the tosser's inbound folder with a message per new bulletin.
///
/// After the bulletins are written, each base name of the script (its last
/// entry, when several share one) is read back from its .ASC file; its lines
/// but the board's clear-screen line are the message text. The rules of
/// bulletin/post/rules.h say which are posted; the record of what was posted
/// (bulletin/post/posted.h) remembers each text's digest, so an unchanged
/// forecast is not posted again. No message: no packet.
///
/// The packet is named after its first MSGID serial (8 hexadecimal digits and
/// ".pkt", the next free name in the inbound folder), written under a
/// temporary name and renamed into place once it is on the disk, so a tosser
/// never reads half a packet. The record of what was posted is replaced
/// right after it. A failure (the inbound folder missing, a full disk) is one
/// line for the sysop; no packet is left, the record stays as it was (so the
/// next run posts these bulletins), and the bulletins are not touched.
#include <string>

#include "bulletin/post/message.h"
#include "connection/script.h"
#include "console/dos_files.h"
#include "console/platform.h"
#include "console/reporter.h"

namespace nimbrel {

struct PostJob {
    Reporter& reporter;   // the line for the sysop on a failure
    const DosPaths& paths;
    const ScriptEntries& script;
    std::string nimbrl_dir;   // "...\NIMBRL\": POSTED.DAT
    std::string inbound;      // the tosser's inbound folder
    std::string password;     // the packet password, at most 8 bytes (never shown)
    MessageForm form;
    WallTime when;   // the run's date and time: the packet's, the messages', the serials' start
};

/// The name of the record of what was posted, in the NIMBRL folder.
inline constexpr std::string_view kPostedFile = "POSTED.DAT";

/// Posts the new bulletins of job.script. Never raises for a file fault: it
/// reports it through job.reporter.
void PostBulletins(const PostJob& job);

}   // namespace nimbrel
