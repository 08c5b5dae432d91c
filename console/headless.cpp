/*
 * Takes a screen's line output and bells and discards them.
 */
#include "console/headless.h"

#include "console/screen.h"

namespace nimbrel {

void HeadlessDisplay::present(Screen& screen) {
    screen.take_line_output();
    screen.take_bells();
}

}   // namespace nimbrel
