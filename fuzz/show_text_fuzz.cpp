// ShowText on any bytes: the translation, the centring and the drawing must
// never fail, and the screen must stay consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "tests/support/scripted.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nimbrel::testing::TestConsole t;
    std::string text{reinterpret_cast<const char*>(data), size};
    const std::string translated = nimbrel::TranslateColorCodes(text);
    nimbrel::ShowText(t.con, text, size % 2 == 0 ? 1 : 0);
    if (text != translated) std::abort();   // the variable holds what was drawn
    const nimbrel::Cursor c = t.con.screen.cursor();
    if (c.row < 1 || c.row > nimbrel::kRows || c.col < 1 || c.col > nimbrel::kCols) std::abort();
    // No translation may leave a code character that a later pass should have taken.
    for (char ch : std::string{"~^{}"})
        if (translated.find(ch) != std::string::npos) std::abort();
    return 0;
}
