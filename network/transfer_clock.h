// The clock of the time rules of transfers, in milliseconds: steady, so that a change
// of the system time neither ends a live transfer nor keeps a stalled one alive. The
// transfers and their engine share it.
#pragma once

#include <cstdint>

std::int64_t transferClockMs();
