/*
 * Cuts lines off the front of the text until nothing is left. The results point into the caller's
 * text, which must outlive them.
 */
#include "foundation/text_lines.h"

namespace {

bool dropsCarriageReturn(CarriageReturn rule, bool ended) {
    return rule == CarriageReturn::Dropped || (rule == CarriageReturn::DroppedWhenEnded && ended);
}

}  // namespace

std::vector<std::string_view> splitLines(std::string_view text, LineRules rules) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const bool ended = end != std::string_view::npos;
        if (!ended && rules.unendedLine == UnendedLine::Dropped) {
            break;
        }
        std::string_view line = text.substr(0, end);
        // An unended last line takes all the rest, which ends the loop.
        text.remove_prefix(ended ? end + 1 : text.size());
        // Under `DroppedWhenEnded`, "a\r\nb\r" gives "a" and "b\r".
        if (!line.empty() && line.back() == '\r' &&
            dropsCarriageReturn(rules.carriageReturn, ended)) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
    }
    return lines;
}
