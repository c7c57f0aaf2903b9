// The request to stop that a person gives a program running in a terminal: Ctrl+C, or
// the system's request to end it (SIGTERM where there is one). The handler only
// records it; the program looks at it when it can stop cleanly.
#pragma once

namespace platform {

// From now on, Ctrl+C and the request to end are recorded instead of ending the process.
void watchStopSignals();

// True once a stop was requested after `watchStopSignals`.
bool stopSignalled();

}  // namespace platform
