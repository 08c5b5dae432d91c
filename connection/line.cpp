/*
 * Turns a watched carrier loss into one exception, clearing the watch first so polls during the
 * hang-up don't throw again.
 */
#include "connection/line.h"

#include "console/ending.h"

namespace nimbrel {

void Line::poll_events() {
    if (carrier_watch && serial.notification()) {
        carrier_watch = false;
        throw Ending{EndingKind::CarrierLost};
    }
}

}   // namespace nimbrel
