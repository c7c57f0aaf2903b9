// Cutting a text into lines at its line feeds. The texts the launcher reads (lists from
// the server, records it keeps in the game directory) differ in two rules only, which
// each reader names: what a carriage return before a line end is, and whether a last
// line that no line feed ends is a line. A text ending in a line feed has no empty line
// after it; an empty line elsewhere is a line.
#pragma once

#include <string_view>
#include <vector>

// What becomes of a carriage return at the end of a line.
enum class CarriageReturn {
    Kept,              // it stays part of the line
    Dropped,           // one is taken off every line
    DroppedWhenEnded,  // one is taken off a line a line feed ends; a last line without
                       // one keeps it, as appending a line end will leave it there
};

// Whether a last line without a line feed after it counts.
enum class UnendedLine {
    Counted,
    Dropped,  // a line not yet ended (cut short by a kill) is not one
};

struct LineRules {
    CarriageReturn carriageReturn = CarriageReturn::Kept;
    UnendedLine unendedLine = UnendedLine::Counted;
};

// The lines of `text` under `rules`, as views into it.
std::vector<std::string_view> splitLines(std::string_view text, LineRules rules = {});
