/*
 * Ends the session on carrier loss, unwatching first so later polls don't throw again.
 */
#include "connection/line.h"

#include "console/ending.h"

namespace nimbrel {

void Line::poll_events() {
    if (serial.carrier_watch() && serial.notification()) {
        serial.ComSetCarrierWatch(false);
        throw Ending{EndingKind::CarrierLost};
    }
}

}   // namespace nimbrel
