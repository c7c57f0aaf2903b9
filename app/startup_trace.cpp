/*
 * Opens, appends to and closes the trace on each call, so lines already written remain if the
 * start later fails.
 */
#include "app/startup_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

void traceStartup(const char* step) {
    // Looked up on the first call only.
    static const char* const path = std::getenv("TAVRIN_STARTUP_TRACE");
    if (path == nullptr || *path == '\0') {
        return;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (std::FILE* trace = std::fopen(path, "a")) {
        std::fprintf(trace, "%.6f %s\n", seconds, step);
        std::fclose(trace);
    }
}
