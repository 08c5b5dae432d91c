// ShowText on arbitrary colour-code text: no crash, the screen stays valid,
// and the caller's text is left translated.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "fuzz/fuzz_checks.h"
#include "tests/support/scripted.h"

using namespace nimbrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int flag = data[0] % 3;                     // 1 adds a line break; others do not
    const std::string input{reinterpret_cast<const char*>(data + 1), size - 1};
    testing::TestConsole t;
    std::string text = input;
    ShowText(t.con, text, flag);
    fuzz::check_screen(t.con.screen);
    fuzz::check_renderer(t.con.renderer, t.con.screen);
    fuzz::check(text == TranslateColorCodes(input), "ShowText leaves its text translated");
    return 0;
}
