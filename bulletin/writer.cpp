#include "bulletin/writer.h"

#include <exception>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/cp437.h"
#include "console/dos_files.h"
#include "console/errors.h"

namespace nimbrel {

namespace {

constexpr std::string_view kPlainRule =
    "=============================================================================";
static_assert(kPlainRule.size() == 77);
constexpr std::string_view kMarkerColor = "\x1b[0;1;36m";
constexpr std::string_view kContinuationColor = "\x1b[0;1;37m";

/// text with a-z made upper case, into out (whose buffer is reused).
void UpperInto(std::string_view text, std::string& out) {
    out.assign(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

std::string Upper(std::string_view text) {
    std::string out;
    UpperInto(text, out);
    return out;
}

std::string_view TrimTrailingBlanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

/// Character k (from 1) of text, empty past its end.
std::string_view CharAt(std::string_view text, std::size_t k) {
    return k <= text.size() ? text.substr(k - 1, 1) : std::string_view{};
}

/// count copies of the first character of text; an empty text cannot be
/// repeated ("Illegal function call").
std::string Repeat(std::string_view text, std::size_t count, std::string_view what) {
    if (text.empty()) throw RunError{ErrorCode::IllegalFunctionCall, std::string{what} + " is empty"};
    return std::string(count, text.front());
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

/// The open files of the entry being written; resetting them closes them.
struct EntryFiles {
    std::optional<TextReader> work;
    std::optional<TextWriter> ans;
    std::optional<TextWriter> asc;

    void close_quietly() {
        for (auto* file : {&ans, &asc}) {
            if (!*file) continue;
            try {
                (*file)->close();
            } catch (const std::exception&) {
                // What could be written is written; the program ends anyway.
            }
            file->reset();
        }
        work.reset();
    }
};

/// The writer's error path.
[[noreturn]] void DataError(const BulletinJob& job, EntryFiles& files, int entry, std::string_view stage,
                            int code, std::string_view detail) {
    Console& con = job.con;
    ClearScreen(con);
    ShowText(con, std::string_view{"Error in data received... program terminated!"}, 1);
    files.close_quietly();
    const std::string base = job.script.base[static_cast<std::size_t>(entry)];
    std::string line = "stopped: error in data received, entry " + std::to_string(entry) + " (" +
                       job.paths.absolute(base) + "), " + std::string{stage} + ": " +
                       cp437::to_utf8_text(detail);
    if (std::string_view text = error_text(code); !text.empty())
        line += " (" + std::string{text} + ", " + std::to_string(code) + ")";
    con.report(std::move(line));
    throw ProgramEnd{0};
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

/// One entry's bulletins, from the open work file on. `stage` says what is
/// being done, for the sysop's line on the error path.
void WriteEntry(const BulletinJob& job, ColorScheme& scheme, const Keywords& keywords, EntryFiles& files,
                int entry, std::string_view& stage) {
    const auto i = static_cast<std::size_t>(entry);
    const std::string& base = job.script.base[i];
    const std::string& title = job.script.title[i];
    const LineFilter filter = FilterFor(job.script, entry);
    TextReader& work = *files.work;

    stage = "skipping the head of the work file (no line of 13 or more characters)";
    std::string line;
    do line = work.line();   // past the end: "Input past end of file"
    while (line.size() < 13);

    stage = "creating the bulletin files";
    files.ans.emplace(job.paths, base + ".ANS");
    files.asc.emplace(job.paths, base + ".ASC");
    TextWriter& ans = *files.ans;
    TextWriter& asc = *files.asc;

    // Header, row by row, each row to the .ANS file and then to the .ASC file.
    stage = "writing the header";
    if (scheme.clear_screen_flag == "YES") {
        const ClearLines clear = ClearLinesFor(job.bbs_type);
        ans.write_line(clear.ans);
        asc.write_line(clear.asc);
    }
    const std::string rule = scheme.line_color + Repeat(scheme.line_char, 79, "LineChar");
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
    ans.write_line(scheme.box_text);
    asc.write_line(title);
    asc.write_line(std::string(title.size(), '-'));

    stage = "writing the body";
    bool in_bullet = false;
    std::string upper;
    while (work.read_line(line)) {
        if (job.format) FormatLine(keywords, line);
        UpperInto(line, upper);
        const LineKind kind = ClassifyLine(filter, line, upper, in_bullet);
        switch (kind) {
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
            line.erase(0, 1);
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
        ans.write_line(line);
        asc.write_line(line);
    }

    stage = "writing the trailer";
    ans.write_line(rule);
    asc.write_line(kPlainRule);

    stage = "closing the bulletin files";
    ans.close();
    asc.close();
    files.ans.reset();
    files.asc.reset();
    files.work.reset();
}

}   // namespace

LineFilter FilterFor(const ScriptEntries& script, int entry) {
    const auto i = static_cast<std::size_t>(entry);
    return {Upper(TrimTrailingBlanks(script.command[i])), Upper("K" + script.code[i]),
            Upper(script.code[i] + "Z")};
}

LineKind ClassifyLine(const LineFilter& filter, std::string_view line, std::string_view upper,
                      bool in_bullet) {
    if (line.size() < 2) return LineKind::Dropped;
    if (line.size() == 3) return LineKind::ParagraphEnd;
    if (Contains(upper, "SESSION:")) return LineKind::Dropped;
    if (Contains(upper, "STRATOVELL (TM)")) return LineKind::Dropped;
    if (line.front() == '>') return LineKind::Dropped;
    if (Contains(upper, filter.command))
        return LineKind::Dropped;   // the command's echo; an empty word drops all
    if (upper.size() >= 3 && upper[2] == 'Z') return LineKind::Dropped;
    if (Contains(upper, filter.k_marker) || Contains(upper, filter.z_marker)) return LineKind::Marker;
    if (line == "$$") return LineKind::ParagraphEnd;
    if (Contains(upper, "LOCAL FORECAST")) return LineKind::ParagraphEnd;
    if (line[0] == '.' && line[1] != '.') return LineKind::Bullet;
    if (in_bullet) return LineKind::Continuation;
    return line.front() != '.' ? LineKind::Text : LineKind::AsItStands;
}

void BuildBox(ColorScheme& scheme, std::string_view title) {
    const std::string padded = " " + std::string{title} + " ";
    const std::size_t width = padded.size();
    std::string box = scheme.box_color;
    box += CharAt(scheme.box_top, 1);
    box += Repeat(CharAt(scheme.box_top, 2), width, "the edge of BoxTop");
    box += CharAt(scheme.box_top, 3);
    box += "\r\n";
    box += CharAt(scheme.box_middle, 1);
    box += scheme.box_text_color;
    box += padded;
    box += scheme.box_color;
    box += CharAt(scheme.box_middle, 3);
    box += "\r\n";
    box += CharAt(scheme.box_bottom, 1);
    box += Repeat(CharAt(scheme.box_bottom, 2), width, "the edge of BoxBottom");
    box += CharAt(scheme.box_bottom, 3);
    scheme.box_text = std::move(box);
}

void MakeBlt(BulletinJob& job, ColorScheme& scheme, const Keywords& keywords) {
    job.routine_name = "MakeBlt";
    EntryFiles files;
    bool own_handler = false;   // set once the first work file is open
    int entry = 0;
    std::string_view stage;
    try {
        for (entry = 1; entry <= job.script.count(); ++entry) {
            // No pre-trimming step: the capture arrives untrimmed at its head,
            // which the head skip and the filters are made for.
            files.close_quietly();
            stage = "cleaning the work file";
            TrimCapture(job, entry);
            stage = "opening the work file";
            files.work.emplace(job.paths, job.script.base[static_cast<std::size_t>(entry)] + ".TMP");
            own_handler = true;
            WriteEntry(job, scheme, keywords, files, entry, stage);
        }
    } catch (const RunError& e) {
        if (!own_handler) throw;
        DataError(job, files, entry, stage, e.code(), e.what());
    } catch (const std::exception& e) {
        if (!own_handler) throw;
        DataError(job, files, entry, stage, error_code_of(e), e.what());
    }
}

}   // namespace nimbrel
