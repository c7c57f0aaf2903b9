// Reads one flat JSON object (string, number, true, false and null values), as the
// tool's JSON lines are, so tests check what a front end would parse.
#pragma once

#include <map>
#include <optional>
#include <string>

// Values keep their JSON kind apart: strings decoded to UTF-8, the rest as written.
struct JsonValue {
    bool isString = false;
    std::string text;
};

// The object's members; empty when the line is not one valid flat JSON object.
std::optional<std::map<std::string, JsonValue>> parseJsonLine(const std::string& line);
