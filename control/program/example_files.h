#pragma once
/// The files of the example NIMBRL folder (examples/NIMBRL), built into the
/// program by cmake/embed_files.cmake, so that nimbrel --init writes them
/// wherever the program is installed, with no data folder to find.
#include <string_view>

namespace nimbrel {

extern const std::string_view kExampleKeywords;   // KEYWORDS.TXT
extern const std::string_view kExampleColors;     // COLORS.DAT

}   // namespace nimbrel
