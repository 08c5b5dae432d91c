#include "bulletin/writer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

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

constexpr char ToUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Upper(std::string_view text) {
    std::string out{text};
    for (char& c : out) c = ToUpper(c);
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

/// The writer's error path.
[[noreturn]] void DataError(const BulletinJob& job, EntryFiles& files, int entry, std::string_view stage,
                            int code, std::string_view detail) {
    Console& con = job.con;
    ClearScreen(con);
    ShowText(con, std::string_view{"Error in data received... program terminated!"}, 1);
    files.drop();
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

/// Bytes of a capture that never reach a bulletin: the controls other than
/// TAB, and DEL. What the service sends could otherwise drive the terminal
/// of everyone who reads the bulletin.
constexpr bool IsControl(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 32 && b != '\t') || b == 127;
}

/// The text of a body line as it goes into the files: without the control
/// bytes of the capture (kept in scratch when there are any).
/// True when text holds a byte that IsControl() names; 16 bytes at a time
/// where the machine can, since nearly every line holds none.
bool HasControl(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
#if defined(__SSE2__)
    if (text.size() >= 16) {
        const __m128i last_control = _mm_set1_epi8(31);
        const __m128i tab = _mm_set1_epi8('\t');
        const __m128i del = _mm_set1_epi8(127);
        auto any_in = [&](const char* at) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(x, last_control), x);   // x <= 31
            const __m128i bad =
                _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(x, tab), low), _mm_cmpeq_epi8(x, del));
            return _mm_movemask_epi8(bad) != 0;
        };
        for (; end - p > 16; p += 16)
            if (any_in(p)) return true;
        return any_in(end - 16);   // the last 16 bytes, some of them looked at twice
    }
#endif
    for (; p < end; ++p)
        if (IsControl(*p)) return true;
    return false;
}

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
                int entry, std::string_view& stage) {
    const auto i = static_cast<std::size_t>(entry);
    const std::string& base = job.script.base[i];
    const std::string& title = job.script.title[i];
    const LineFilter filter = FilterFor(job.script, entry);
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
    ans.write_lines(scheme.box_text);
    asc.write_line(title);
    asc.write_line(std::string(title.size(), '-'));

    // The filters see each line as captured (and formatted); only the text
    // that is written loses the capture's control bytes.
    stage = "writing the body";
    bool in_bullet = false;
    std::string scratch;
    // Formatting, the formatter finds the filters' texts in the same pass as
    // the keywords (when they are long enough to be searched that way).
    LineFormatter formatter{keywords};
    const bool watched = job.format && formatter.watch(filter.texts());
    for (std::string_view line; work.next(line);) {
        std::optional<unsigned> held;
        if (job.format) {
            line = formatter.format(line);
            if (watched) held = formatter.watched();
        }
        const LineKind kind =
            held ? ClassifyLine(*held, line, in_bullet) : ClassifyLine(filter, line, in_bullet);
        std::string_view text = line;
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

LineFilter::LineFilter(std::string_view command, std::string_view k_marker, std::string_view z_marker) {
    add("SESSION:", kSession);
    add("STRATOVELL (TM)", kService);
    add(command, kCommand);
    add(k_marker, kKMarker);
    add(z_marker, kZMarker);
    add("LOCAL FORECAST", kLocal);
}

void LineFilter::add(std::string_view text, unsigned bit) {
    std::string& t = texts_[static_cast<std::size_t>(__builtin_ctz(bit))];
    t = Upper(text);
    if (t.empty()) {
        always_ |= bit;
        return;
    }
    Mark(first_, t[0], bit);
    if (t.size() >= 2) {
        const std::array<char, 2> start{static_cast<char>(t[0] | 0x20), static_cast<char>(t[1] | 0x20)};
        if (std::find(starts_.begin(), starts_.begin() + start_count_, start) ==
            starts_.begin() + start_count_) {
            const auto k = static_cast<std::size_t>(start_count_++);
            starts_[k] = start;
            start_firsts_[k].fill(start[0]);
            start_seconds_[k].fill(start[1]);
        }
    }
    if (t.size() == 1) {
        for (unsigned& m : second_) m |= bit;   // no second byte to ask for
        short_text_ = true;
    } else {
        Mark(second_, t[1], bit);
    }
}

void LineFilter::Mark(std::array<unsigned, 256>& table, char c, unsigned bit) {
    table[static_cast<unsigned char>(c)] |= bit;
    if (c >= 'A' && c <= 'Z') table[static_cast<unsigned char>(c - 'A' + 'a')] |= bit;
}

bool LineFilter::MatchesAt(std::string_view line, std::size_t p, std::string_view upper) {
    if (line.size() - p < upper.size()) return false;
    for (std::size_t j = 0; j < upper.size(); ++j)
        if (ToUpper(line[p + j]) != upper[j]) return false;
    return true;
}

unsigned LineFilter::holds(std::string_view line) const {
    unsigned found = always_;
    constexpr unsigned kAll = (1u << kTexts) - 1;
    std::size_t p = 0;
#if defined(__SSE2__)
    // Sixteen places at a time, for texts of two bytes and more: the places
    // whose two bytes, with 0x20 set, begin some text (A-Z become a-z; a few
    // other bytes meet too). Those few are then asked for the first two bytes
    // by the tables and checked whole.
    if (!short_text_) {
        const __m128i fold = _mm_set1_epi8(0x20);
        const auto* firsts = reinterpret_cast<const __m128i*>(start_firsts_.data());
        const auto* seconds = reinterpret_cast<const __m128i*>(start_seconds_.data());
        const std::size_t n = line.size();
        // Places base to base + 15 of the line, read at `at` (the line itself
        // or a padded copy), those outside `places` left out.
        auto search = [&](const char* at, std::size_t base, unsigned places) {
            const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), fold);
            const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1)), fold);
            __m128i hit = _mm_setzero_si128();
            // All kTexts patterns, the unused ones zero (a byte with 0x20
            // set never equals 0): a loop of fixed length, unrolled.
            for (int k = 0; k < kTexts; ++k)
                hit = _mm_or_si128(hit, _mm_and_si128(_mm_cmpeq_epi8(a, _mm_load_si128(firsts + k)),
                                                      _mm_cmpeq_epi8(b, _mm_load_si128(seconds + k))));
            for (auto hits = static_cast<unsigned>(_mm_movemask_epi8(hit)) & places; hits != 0;
                 hits &= hits - 1) {
                const std::size_t q = base + static_cast<std::size_t>(__builtin_ctz(hits));
                if (q + 1 >= n) break;   // no text of two bytes starts at the last byte
                for (unsigned m = first_[static_cast<unsigned char>(line[q])] &
                                  second_[static_cast<unsigned char>(line[q + 1])] & ~found;
                     m != 0; m &= m - 1) {
                    if (MatchesAt(line, q, texts_[static_cast<std::size_t>(__builtin_ctz(m))]))
                        found |= m & (~m + 1);
                }
            }
        };
        if (n >= 17) {
            for (; p + 17 <= n && found != kAll; p += 16) search(line.data() + p, p, 0xFFFF);
            // The last places as one more piece of 16, without those searched.
            if (p + 1 < n && found != kAll) {
                const std::size_t last = n - 17;
                search(line.data() + last, last, (0xFFFFu << (p - last)) & 0xFFFF);
            }
        } else {
            // A short line is searched in a copy padded with zeros.
            alignas(16) char padded[33] = {};
            std::memcpy(padded, line.data(), n);
            search(padded, 0, n < 16 ? (1u << n) - 1 : 0xFFFF);
        }
        return found;
    }
#endif
    // Candidates by their first two bytes (past the end counts as byte 0,
    // where only a text of one byte can start), then checked whole.
    for (; p < line.size() && found != kAll; ++p) {
        const auto next = static_cast<unsigned char>(p + 1 < line.size() ? line[p + 1] : '\0');
        for (unsigned m = first_[static_cast<unsigned char>(line[p])] & second_[next] & ~found; m != 0;
             m &= m - 1) {
            if (MatchesAt(line, p, texts_[static_cast<std::size_t>(__builtin_ctz(m))])) found |= m & (~m + 1);
        }
    }
    return found;
}

LineFilter FilterFor(const ScriptEntries& script, int entry) {
    const auto i = static_cast<std::size_t>(entry);
    return LineFilter{TrimTrailingBlanks(script.command[i]), "K" + script.code[i], script.code[i] + "Z"};
}

LineKind ClassifyLine(const LineFilter& filter, std::string_view line, bool in_bullet) {
    if (line.size() < 2) return LineKind::Dropped;
    if (line.size() == 3) return LineKind::ParagraphEnd;
    return ClassifyLine(filter.holds(line), line, in_bullet);
}

LineKind ClassifyLine(unsigned held, std::string_view line, bool in_bullet) {
    if (line.size() < 2) return LineKind::Dropped;
    if (line.size() == 3) return LineKind::ParagraphEnd;
    if (held & LineFilter::kSession) return LineKind::Dropped;
    if (held & LineFilter::kService) return LineKind::Dropped;
    if (line.front() == '>') return LineKind::Dropped;
    if (held & LineFilter::kCommand)
        return LineKind::Dropped;   // the command's echo; an empty word drops all
    if (line.size() >= 3 && ToUpper(line[2]) == 'Z') return LineKind::Dropped;
    if (held & (LineFilter::kKMarker | LineFilter::kZMarker)) return LineKind::Marker;
    if (line == "$$") return LineKind::ParagraphEnd;
    if (held & LineFilter::kLocal) return LineKind::ParagraphEnd;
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
            // The clean-up is made while the work file is read.
            files.drop();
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
