#include "bulletin/color_scheme.h"

#include <exception>
#include <string>

#include "console/console.h"
#include "console/cp437.h"
#include "console/dos_files.h"
#include "console/errors.h"

namespace nimbrel {

namespace {

std::string ColorsPath(const std::string& nimbrl_dir) { return nimbrl_dir + "COLORS.DAT"; }
/// The new file beside COLORS.DAT, renamed over it once it is complete.
std::string NewColorsPath(const std::string& nimbrl_dir) { return nimbrl_dir + "COLORS.NEW"; }

/// The save's error path: the message at the cursor, and the end.
[[noreturn]] void UnableToSave(Console& con, const std::string& path, const std::string& why) {
    if (con.screen.cursor().col != 1) Print(con, "\r\n");
    PrintLine(con, "[ Unable to Save! ]");
    con.report("stopped: colour scheme not saved to " + path + ": " + cp437::to_utf8_text(why));
    throw ProgramEnd{};
}

/// Character k (from 1) of text, empty past its end.
std::string_view CharAt(std::string_view text, std::size_t k) {
    return k <= text.size() ? text.substr(k - 1, 1) : std::string_view{};
}

}   // namespace

std::string CopiesOfFirst(std::string_view field, std::size_t count, std::string_view what) {
    if (field.empty()) throw RunError{ErrorCode::IllegalFunctionCall, std::string{what} + " is empty"};
    return std::string(count, field.front());
}

void BuildBox(ColorScheme& scheme, std::string_view title) {
    const std::string padded = " " + std::string{title} + " ";
    const std::size_t width = padded.size();
    std::string box = scheme.box_color;
    box += CharAt(scheme.box_top, 1);
    box += CopiesOfFirst(CharAt(scheme.box_top, 2), width, "the edge of BoxTop");
    box += CharAt(scheme.box_top, 3);
    box += "\r\n";
    box += CharAt(scheme.box_middle, 1);
    box += scheme.box_text_color;
    box += padded;
    box += scheme.box_color;
    box += CharAt(scheme.box_middle, 3);
    box += "\r\n";
    box += CharAt(scheme.box_bottom, 1);
    box += CopiesOfFirst(CharAt(scheme.box_bottom, 2), width, "the edge of BoxBottom");
    box += CharAt(scheme.box_bottom, 3);
    scheme.box_text = std::move(box);
}

void SetDefaultColors(ColorScheme& scheme) {
    scheme.line_char = u8"═"_cp437;
    scheme.line_color = "\x1b[0;36m";
    scheme.bullet_char = u8"■"_cp437;
    scheme.bullet_color = "\x1b[0;1;33m";
    scheme.bullet_text_color = "\x1b[0;1;37m";
    scheme.header_color = "\x1b[0;1;36m";
    scheme.text_color = "\x1b[0;1;36m";
    scheme.box_color = "\x1b[0;33m";
    scheme.box_text_color = "\x1b[0;1;33m";
    scheme.box_top = kBoxStyles[0].top;
    scheme.box_middle = kBoxStyles[0].middle;
    scheme.box_bottom = kBoxStyles[0].bottom;
    scheme.clear_screen_flag = "YES";
}

void LoadColors(const BulletinJob& job, ColorScheme& scheme) {
    const std::string path = ColorsPath(job.nimbrl_dir);
    if (!OptionalFileThere(job.paths, job.con, path, "the built-in colour scheme is used")) {
        SetDefaultColors(scheme);
        return;
    }
    TextReader in{job.paths, path};
    const auto fields = scheme.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (in.read_line(*fields[i])) continue;
        throw RunError{
            ErrorCode::InputPastEndOfFile,
            cp437::from_utf8(job.paths.absolute(path)) + " holds " + std::to_string(i) + " of its " +
                std::to_string(fields.size()) +
                " lines (save it again with nimbrel COLOR, or remove it for the built-in colours)"};
    }
}

void SaveColors(const BulletinJob& job, ColorScheme& scheme) {
    SaveColors(job.con, job.paths, job.nimbrl_dir, scheme);
}

void SaveColors(Console& con, const DosPaths& paths, const std::string& nimbrl_dir, ColorScheme& scheme) {
    const std::string path = ColorsPath(nimbrl_dir);
    const std::string fresh = NewColorsPath(nimbrl_dir);
    bool created = false;
    try {
        // The NIMBRL folder of a new board is made here, so that the edits
        // are not lost for want of it.
        MakeDirectory(paths, nimbrl_dir);
        // A COLORS.NEW left by an earlier save (or planted: a symlink, a
        // FIFO) goes first; the new one is then made where nothing is, never
        // through a link, and takes the mode and the owner of the file it
        // replaces.
        if (EntryExists(paths, fresh)) DeleteFile(paths, fresh);
        TextWriter out{paths, fresh, TextWriter::Mode::CreateNew};
        created = true;
        out.take_mode_and_owner_of(paths.resolve(path));
        for (const std::string* field : scheme.fields()) out.write_line(*field);
        out.sync();
        out.close();
        RenameFile(paths, fresh, path);
    } catch (const std::exception& e) {
        if (created) {
            try {
                DeleteFile(paths, fresh);
            } catch (const RunError&) {
                // The old scheme is intact either way; a stray COLORS.NEW is harmless.
            }
        }
        UnableToSave(con, paths.absolute(path), e.what());
    }

    SetColor(con, 14, 0);
    con.screen.set_cursor(23, 1);
    Print(con, std::string(78, ' '));
    con.screen.set_cursor(23, 1);
    ShowText(con, "^[{ Colors saved to }" + path + " ^]}", 1);
}

}   // namespace nimbrel
