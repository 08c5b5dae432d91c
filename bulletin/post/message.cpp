/*
 * Turns a bulletin's lines into messages ready for packing. PartStarts first divides the lines
 * into ranges; ComposeMessages then makes one message per range, and MessageText wraps that range
 * in the control, tear and origin lines. The area's tag alone decides between the netmail and the
 * echomail lines.
 */
#include "bulletin/post/message.h"

#include <cstdio>

#include "console/ascii.h"

namespace nimbrel {

namespace {

constexpr char kKludge = '\x01';
constexpr char kCr = '\r';

std::string Serial(std::uint32_t serial) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(serial));
    return text;
}

std::string ZoneNetNode(const FtnAddress& a) { return std::to_string(a.zone) + ":" + NetNode(a); }

/// The text of one message around its share of the bulletin's lines.
std::string MessageText(const MessageForm& form, std::uint32_t serial, const std::vector<std::string>& lines,
                        std::size_t first, std::size_t end) {
    const bool netmail = IsNetmail(form);
    std::string text;
    auto line = [&](std::string_view l) {
        text += l;
        text += kCr;
    };
    auto kludge = [&](std::string_view l) {
        text += kKludge;
        line(l);
    };
    if (netmail) {
        // The destination stands before the origin, both without their points, which is why points
        // get lines of their own below.
        kludge("INTL " + ZoneNetNode(form.uplink) + " " + ZoneNetNode(form.address));
        if (form.address.point != 0) kludge("FMPT " + std::to_string(form.address.point));
        if (form.uplink.point != 0) kludge("TOPT " + std::to_string(form.uplink.point));
    } else {
        line("AREA:" + form.area);
    }
    kludge("MSGID: " + FormatFtnAddress(form.address) + " " + Serial(serial));
    kludge("CHRS: CP437 2");
    kludge("TID: " + form.program);
    for (std::size_t i = first; i < end; ++i) line(lines[i]);
    line("--- " + form.program);
    const std::string address = " (" + FormatFtnAddress(form.address) + ")";
    const std::string start = " * Origin: ";
    // The origin text gives way so that the address stays whole: for " (1:234/5)" the limit leaves
    // 79 - 11 - 10 = 58 bytes of it.
    std::string origin = form.origin.substr(0, kMaxOriginLine - start.size() - address.size());
    line(start + origin + address);
    if (!netmail) {
        line("SEEN-BY: " + NetNode(form.address));
        kludge("PATH: " + NetNode(form.address));
    }
    return text;
}

/// Where each part of the lines begins, and the end: parts of at most
/// kMaxPartBytes (lines with their CR), each at least one line.
std::vector<std::size_t> PartStarts(const std::vector<std::string>& lines) {
    std::vector<std::size_t> starts{0};
    std::size_t size = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t bytes = lines[i].size() + 1;
        // The second test keeps a part from being empty: a line over the limit by itself still
        // gets a part. Lines of 40000 and 30000 bytes count 70002 with their CRs, over 61440, so
        // the starts become 0, 1 and the end 2.
        if (size + bytes > kMaxPartBytes && i > starts.back()) {
            starts.push_back(i);
            size = 0;
        }
        size += bytes;
    }
    // The end serves as the last part's bound. With no lines the result is 0, 0: one part, hence
    // one message without bulletin text.
    starts.push_back(lines.size());
    return starts;
}

}   // namespace

bool IsNetmail(const MessageForm& form) { return ascii::equal_ignoring_case(form.area, "NETMAIL"); }

std::vector<PackedMessage> ComposeMessages(const MessageForm& form, std::string_view title,
                                           const std::vector<std::string>& lines,
                                           const std::function<std::uint32_t()>& next_serial) {
    const std::vector<std::size_t> starts = PartStarts(lines);
    const std::size_t parts = starts.size() - 1;
    std::vector<PackedMessage> out;
    for (std::size_t p = 0; p < parts; ++p) {
        PackedMessage m;
        m.from = form.address;
        m.to = form.uplink;
        m.date = form.date;
        m.to_name = form.to;
        m.from_name = form.from;
        const std::string part =
            parts == 1 ? std::string{} : " (" + std::to_string(p + 1) + "/" + std::to_string(parts) + ")";
        // The title is shortened, not the part number: " (1/3)" leaves it 65 of the 71 bytes.
        m.subject = std::string{title.substr(0, kMaxSubjectBytes - part.size())} + part;
        // Called once per part in order, so each message has its own serial.
        m.text = MessageText(form, next_serial(), lines, starts[p], starts[p + 1]);
        out.push_back(std::move(m));
    }
    return out;
}

}   // namespace nimbrel
