// The request to stop that a person gives a program running in a terminal: Ctrl+C, or
// the system's request to end it (SIGTERM where there is one; on Windows also the
// console's closing, a log-off and a shut-down). The handler only records it; the
// program looks at it when it can stop cleanly. A second request ends the process at
// once with SECOND_STOP_EXIT_STATUS, for a person who will not wait.
#pragma once

namespace platform {

// The exit status of a process a second stop request ended: a shell's for Ctrl+C.
constexpr int SECOND_STOP_EXIT_STATUS = 130;
// How long the handler of a request after which the system ends the process anyway
// (a closed console) waits for the program to call `stopCompleted`: below the
// system's own grace of five seconds.
constexpr int STOP_GRACE_MS = 4500;

// From now on, Ctrl+C and the request to end are recorded instead of ending the process.
void watchStopSignals();

// True once a stop was requested after `watchStopSignals`.
bool stopSignalled();

// Tells that the program has stopped cleanly (what it downloaded is kept); a handler
// that must return before the system ends the process waits for this.
void stopCompleted();

}  // namespace platform
