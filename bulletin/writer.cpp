#include "bulletin/writer.h"

#include <exception>
#include <optional>
#include <string>

#include "bulletin/capture.h"
#include "bulletin/formatter.h"
#include "bulletin/line_filter.h"
#include "console/console.h"
#include "console/cp437.h"
#include "console/dos_files.h"
#include "console/errors.h"
#include "console/sauce.h"

namespace nimbrel {

namespace {

constexpr std::string_view kPlainRule =
    "=============================================================================";
static_assert(kPlainRule.size() == 77);
constexpr std::string_view kMarkerColor = "\x1b[0;1;36m";
constexpr std::string_view kContinuationColor = "\x1b[0;1;37m";

/// The open files of the entry being written. The bulletins are written
/// under temporary names and take the old ones' places only when closed, so
/// dropping them (the error path) leaves the entry's old bulletins as they
/// were and no part of a new one.
struct EntryFiles {
    std::optional<TrimCapture> work;
    std::optional<TextWriter> ans;
    std::optional<TextWriter> asc;

    void drop() {
        ans.reset();
        asc.reset();
        work.reset();
    }
};

/// The writer's error path, at the entry numbered `number` (from 1).
[[noreturn]] void DataError(const BulletinJob& job, EntryFiles& files, std::size_t number,
                            std::string_view stage, int code, std::string_view detail) {
    Console& con = job.con;
    ClearScreen(con);
    ShowText(con, std::string_view{"Error in data received... program terminated!"}, 1);
    files.drop();
    const std::string& base = job.script[number - 1].base;
    std::string line = "stopped: error in data received, entry " + std::to_string(number) + " (" +
                       job.paths.absolute(base) + "), " + std::string{stage} + ": " +
                       cp437::to_utf8_text(detail);
    if (std::string_view text = error_text(code); !text.empty())
        line += " (" + std::string{text} + ", " + std::to_string(code) + ")";
    con.report(std::move(line));
    throw ProgramEnd{};
}

/// The clear-screen lines of the two files for a board type.
struct ClearLines {
    std::string_view ans, asc;
};
ClearLines ClearLinesFor(std::string_view board_type) {
    if (board_type == "GAP") return {"@CLS", "@CLS"};
    if (board_type == "WC3" || board_type == "WC" || board_type == "PCB") return {"@CLS@", "@CLS@"};
    return {"\x1b[2J", "\f"};
}

/// Bytes of a capture that never reach a bulletin: the controls other than
/// TAB, and DEL. What the service sends could otherwise drive the terminal
/// of everyone who reads the bulletin.
constexpr bool IsControl(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 32 && b != '\t') || b == 127;
}

/// True when text holds a byte that IsControl() names. (Counted over the
/// whole text, with no stop at the first: nearly every line holds none.)
bool HasControl(std::string_view text) {
    std::size_t controls = 0;
    for (char c : text) controls += IsControl(c);
    return controls != 0;
}

/// The text of a body line as it goes into the files: without the control
/// bytes of the capture (kept in scratch when there are any).
std::string_view CleanText(std::string_view text, std::string& scratch) {
    if (!HasControl(text)) return text;
    scratch.clear();
    for (char c : text)
        if (!IsControl(c)) scratch += c;
    return scratch;
}

/// The .ANS file with its size and lines so far, for the SAUCE record.
class AnsFile {
public:
    explicit AnsFile(TextWriter& file) : file_{file} {}
    void write(std::string_view bytes) {
        file_.write(bytes);
        size_ += bytes.size();
    }
    void write_line(std::string_view bytes) {
        file_.write_line(bytes);
        size_ += bytes.size() + 2;
        ++lines_;
    }
    /// A text of several lines (the title box) and its line end.
    void write_lines(std::string_view bytes) {
        write_line(bytes);
        lines_ += static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    }
    std::size_t size() const { return size_; }
    std::size_t lines() const { return lines_; }

private:
    TextWriter& file_;
    std::size_t size_ = 0;
    std::size_t lines_ = 0;
};

/// A Ctrl-Z and the SAUCE record for a .ANS bulletin: ANSI text, 80 columns,
/// the PC's own font; no iCE colour, since the bulletins' attribute 5 blinks.
std::string BulletinSauce(const BulletinJob& job, std::string_view title, const AnsFile& ans) {
    Sauce sauce;
    sauce.title = title;
    sauce.author = job.bbs_name;
    sauce.date = job.date;
    sauce.file_size = static_cast<std::uint32_t>(std::min<std::size_t>(ans.size(), UINT32_MAX));
    sauce.data_type = kSauceCharacter;
    sauce.file_type = kSauceAnsi;
    sauce.tinfo1 = kCols;
    sauce.tinfo2 = static_cast<std::uint16_t>(std::min<std::size_t>(ans.lines(), UINT16_MAX));
    sauce.font = "IBM VGA";
    return kSauceEof + SauceRecord(sauce);
}

/// One entry's bulletins, from the open work file on. `stage` says what is
/// being done, for the sysop's line on the error path.
void WriteEntry(const BulletinJob& job, ColorScheme& scheme, const Keywords& keywords, EntryFiles& files,
                const ScriptEntry& entry, std::string_view& stage) {
    const std::string& base = entry.base;
    const std::string& title = entry.title;
    const LineFilter filter = FilterFor(entry);
    TrimCapture& work = *files.work;

    stage = "skipping the head of the work file (no line of 13 or more characters)";
    std::string head;
    do head = work.line();   // past the end: "Input past end of file"
    while (head.size() < 13);

    stage = "creating the bulletin files";
    files.ans.emplace(job.paths, base + ".ANS", TextWriter::Mode::Replace);
    files.asc.emplace(job.paths, base + ".ASC", TextWriter::Mode::Replace);
    AnsFile ans{*files.ans};
    TextWriter& asc = *files.asc;

    // Header, row by row, each row to the .ANS file and then to the .ASC file.
    stage = "writing the header";
    if (scheme.clear_screen_flag == "YES") {
        const ClearLines clear = ClearLinesFor(job.bbs_type);
        ans.write_line(clear.ans);
        asc.write_line(clear.asc);
    }
    const std::string rule = scheme.line_color + CopiesOfFirst(scheme.line_char, 79, "LineChar");
    ans.write_line(rule);
    asc.write_line(kPlainRule);
    const std::string& name = job.bbs_name;
    const int pad = (54 - static_cast<int>(name.size())) / 2;   // truncates toward zero
    if (pad < 0)
        throw RunError{ErrorCode::IllegalFunctionCall, "a board name of " + std::to_string(name.size()) +
                                                           " characters leaves no room for the header"};
    const std::string header =
        std::string(static_cast<std::size_t>(pad), ' ') + name + " Presents The Weather";
    ans.write_line(scheme.header_color + header);
    asc.write_line(header);
    ans.write_line(rule);
    asc.write_line(kPlainRule);

    stage = "writing the title";
    BuildBox(scheme, title);
    ans.write_lines(scheme.box_text);
    asc.write_line(title);
    asc.write_line(std::string(title.size(), '-'));

    // The filters see each line as captured (and formatted); only the text
    // that is written loses the capture's control bytes.
    stage = "writing the body";
    bool in_bullet = false;
    std::string scratch;
    LineFormatter formatter{keywords};
    for (std::string_view line; work.next(line);) {
        if (job.format) line = formatter.format(line);
        std::string_view text = line;
        switch (ClassifyLine(filter, line, in_bullet)) {
        case LineKind::Dropped: continue;
        case LineKind::ParagraphEnd: in_bullet = false; continue;
        case LineKind::Marker:
            in_bullet = false;
            ans.write(kMarkerColor);
            continue;
        case LineKind::Bullet:
            ans.write(scheme.bullet_color);
            ans.write(scheme.bullet_char);
            ans.write(" ");
            ans.write(scheme.bullet_text_color);
            asc.write("* ");
            text.remove_prefix(1);
            in_bullet = true;
            break;
        case LineKind::Continuation:
            ans.write(kContinuationColor);
            ans.write("  ");
            asc.write("  ");
            break;
        case LineKind::Text: ans.write(scheme.text_color); break;
        case LineKind::AsItStands: break;
        }
        text = CleanText(text, scratch);
        ans.write_line(text);
        asc.write_line(text);
    }

    stage = "writing the trailer";
    ans.write_line(rule);
    asc.write_line(kPlainRule);
    if (job.sauce) ans.write(BulletinSauce(job, title, ans));

    // Both files are written out before either replaces its old one, so a
    // failure leaves the entry's old pair as it was.
    stage = "closing the bulletin files";
    files.ans->finish();
    asc.finish();
    files.ans->put_in_place();
    asc.put_in_place();
    files.drop();
}

}   // namespace

void MakeBlt(BulletinJob& job, ColorScheme& scheme, const Keywords& keywords) {
    job.routine_name = "MakeBlt";
    EntryFiles files;
    bool own_handler = false;   // set once the first work file is open
    std::size_t number = 0;     // the entry being written, counted from 1
    std::string_view stage;
    try {
        for (const ScriptEntry& entry : job.script) {
            ++number;
            // No pre-trimming step: the capture arrives untrimmed at its head,
            // which the head skip and the filters are made for.
            // The clean-up is made while the work file is read.
            files.drop();
            stage = "opening the work file";
            files.work.emplace(job.paths, entry.base + ".TMP");
            own_handler = true;
            WriteEntry(job, scheme, keywords, files, entry, stage);
        }
    } catch (const RunError& e) {
        if (!own_handler) throw;
        DataError(job, files, number, stage, e.code(), e.what());
    } catch (const std::exception& e) {
        if (!own_handler) throw;
        DataError(job, files, number, stage, error_code_of(e), e.what());
    }
}

}   // namespace nimbrel
