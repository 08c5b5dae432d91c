#pragma once
/// The modem hang-up of the online session's fault handler.
#include "connection/line.h"

namespace nimbrel {

/// Hangs the modem up by dropping DTR for one second, then shows "+++" and,
/// two seconds later, "ATH0" with a line break on the local screen only
/// (nothing is sent to the modem). Takes about four seconds. The port stays
/// open; the caller closes it.
void HangUp(Line& line);

}   // namespace nimbrel
