// Where the run's event thread takes the console's events from: the
// system's own, unless a test build puts a platform of its own in front of
// them to hold an event between its taking and the run's answer.
#pragma once

#include "textrecord/platform.hpp"

namespace textrecord::detail {

// The source must live as long as the process, and is set before the
// first run starts its event thread.
void take_console_events_from(ProcessConsole& source) noexcept;

}  // namespace textrecord::detail
