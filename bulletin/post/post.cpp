#include "bulletin/post/post.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

#include "bulletin/post/posted.h"
#include "bulletin/post/rules.h"
#include "bulletin/post/sha256.h"
#include "console/cp437.h"
#include "console/errors.h"

namespace nimbrel {

namespace {

/// The lines of the .ASC header in front of the forecast text: rule, board
/// line, rule, title, underline. The closing rule follows the text.
constexpr std::size_t kHeadLines = 5;

/// A bulletin as posted: its lines, and those of them that are its forecast
/// text.
struct Bulletin {
    std::vector<std::string> lines;
    std::vector<std::string> text;
};

/// The board's clear-screen line, which means nothing in a message.
bool IsClearLine(std::string_view line) { return line == "@CLS" || line == "@CLS@" || line == "\f"; }

Bulletin ReadBulletin(const DosPaths& paths, const std::string& name) {
    Bulletin b;
    TextReader file{paths, name};
    for (std::string line; file.read_line(line);) b.lines.push_back(std::move(line));
    if (!b.lines.empty() && IsClearLine(b.lines.front())) b.lines.erase(b.lines.begin());
    if (b.lines.size() > kHeadLines + 1) b.text.assign(b.lines.begin() + kHeadLines, b.lines.end() - 1);
    return b;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + '\r';
    return out;
}

/// Seconds since 1970 of a date and time (as given, no zone applied): the
/// start of the run's MSGID serials.
std::uint32_t SecondsOf(const WallTime& t) {
    // Days from the civil date (the proleptic Gregorian calendar).
    const int y = t.year - (t.month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days = static_cast<long long>(era) * 146097 + doe - 719468;
    const long long seconds = days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
    return static_cast<std::uint32_t>(std::clamp<long long>(seconds, 0, UINT32_MAX));
}

std::string InFolder(const std::string& folder, std::string_view name) {
    const bool separated = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
    return folder + (separated ? "" : "\\") + std::string{name};
}

/// The packet's name: 8 hexadecimal digits from the serial on, the first that
/// nothing in the inbound folder has (in any case).
std::string FreePacketName(const DosPaths& paths, const std::string& inbound, std::uint32_t serial) {
    for (int attempt = 0; attempt < 4096; ++attempt, ++serial) {
        char name[16];
        std::snprintf(name, sizeof name, "%08x.pkt", static_cast<unsigned>(serial));
        std::string path = InFolder(inbound, name);
        if (!EntryExists(paths, path)) return path;
    }
    throw RunError{ErrorCode::FileAlreadyExists, "no free packet name in " + paths.absolute(inbound)};
}

/// The NIMBRL folder, made when it is missing (the record of what was posted
/// lives there).
void MakeFolder(const DosPaths& paths, const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directory(paths.resolve(folder), ec);
}

struct Posting {
    std::vector<PackedMessage> messages;
    std::uint32_t first_serial = 0;   // the first message's
    PostedRecord record;
};

/// The messages of the bulletins to post, in script order, and the record
/// as it will be.
Posting Collect(const PostJob& job, PostedRecord record) {
    Posting p;
    std::uint32_t serial = record.serial;
    const std::uint32_t start = SecondsOf(job.when);
    auto next_serial = [&] { return serial = std::max(serial + 1, start); };
    // The last entry of a base name wrote its files.
    std::map<std::string, const ScriptEntry*> last_entry;
    for (const ScriptEntry& e : job.script) last_entry[PostedKey(e.base)] = &e;
    for (const ScriptEntry& e : job.script) {
        const std::string key = PostedKey(e.base);
        if (last_entry[key] != &e) continue;
        const Bulletin b = ReadBulletin(job.paths, e.base + ".ASC");
        const BulletinKind kind = KindOf(e.code, b.text);
        const std::string digest = Sha256Hex(Joined(b.lines));
        if (!ShouldPost(kind, digest, record.last(key))) continue;
        std::vector<PackedMessage> m = ComposeMessages(job.form, e.title, b.lines, next_serial);
        p.messages.insert(p.messages.end(), m.begin(), m.end());
        record.set(key, PostedBulletin{digest, kind});
    }
    p.first_serial = std::max(record.serial + 1, start);   // as next_serial gave it first
    record.serial = serial;
    p.record = std::move(record);
    return p;
}

}   // namespace

void PostBulletins(const PostJob& job) {
    const std::string record_name = job.nimbrl_dir + std::string{kPostedFile};
    const std::string area = "\"post area=" + cp437::to_utf8_text(job.form.area) + "\"";
    std::string stage = "reading " + job.paths.absolute(record_name);
    bool placed = false;
    try {
        PostedRecord last = ReadPosted(job.paths, record_name);
        stage = "reading the bulletins";
        Posting p = Collect(job, std::move(last));
        if (p.messages.empty()) return;

        stage = "writing the packet";
        const PacketHeader header{job.form.address, job.form.uplink, job.when, job.password};
        TextWriter packet{job.paths, FreePacketName(job.paths, job.inbound, p.first_serial),
                          TextWriter::Mode::Replace};
        packet.write(PacketBytes(header, p.messages));
        packet.finish();

        stage = "writing " + job.paths.absolute(record_name);
        MakeFolder(job.paths, job.nimbrl_dir);
        TextWriter record{job.paths, record_name, TextWriter::Mode::Replace};
        WritePosted(record, p.record);
        record.finish();

        stage = "putting the packet in place";
        packet.put_in_place();
        placed = true;
        stage = "replacing " + job.paths.absolute(record_name);
        record.put_in_place();
    } catch (const std::exception& e) {
        const std::string why = stage + ": " + cp437::to_utf8_text(e.what());
        job.reporter.report(
            placed ? "posted to " + area + ", but " + why + " (the next run posts these bulletins again)"
                   : "nothing posted to " + area + ": " + why + " (the bulletins are written)");
    }
}

}   // namespace nimbrel
