// Timing of the start, for finding out why a window comes up slowly on a player's
// machine and for the start-up benchmark. With the environment variable
// TAVRIN_STARTUP_TRACE naming a file, each step appends the line
// "<seconds on the steady clock> <step>" to it; without it nothing is written.
#pragma once

// Records that the start has reached `step`.
void traceStartup(const char* step);
