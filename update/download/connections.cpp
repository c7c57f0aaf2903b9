/*
 * Reads the wished number of parallel downloads from the environment; a value out of range is
 * dropped, not clamped: 33 gives none.
 */
#include "update/download/connections.h"

#include <cstdlib>

#include "update/format/decimal_number.h"

std::optional<std::int32_t> connectionsFromEnvironment() {
    const char* text = std::getenv("TAVRIN_CONNECTIONS");
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::int64_t count = parseSizeOrZero(text);
    if (count < 1 || count > MAX_CONNECTIONS) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(count);
}
