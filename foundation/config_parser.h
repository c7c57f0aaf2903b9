// A line-oriented configuration text of `key = value` lines and nested sections whose
// depth is the number of square brackets around the name ([a], [[b]], ...). Works on
// bytes: no character-set conversion, exact case-sensitive comparisons.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

struct ConfigSection {
    std::map<std::string, std::string> keys;
    std::map<std::string, ConfigSection> sections;
    // The keys and child sections in the order they stood in the text.
    std::vector<std::map<std::string, std::string>::iterator> keyOrder;
    std::vector<std::map<std::string, ConfigSection>::iterator> sectionOrder;
    ConfigSection* parent = nullptr;
    std::uint64_t depth = 0;

    // Tears the children down without one nested call per level.
    ~ConfigSection();

    // The value stored for `key`, or the empty text when the key is absent.
    std::string value(const std::string& key) const;
};

class ConfigDocument {
public:
    // The caller keeps `input` alive for the whole parse.
    explicit ConfigDocument(std::istream& input) : input(input) {}

    // Reads the input to its end. Throws std::runtime_error with the error text,
    // " on line #" and the line number at the first malformed line; what was parsed
    // before stays but is not to be used.
    void parse();

    ConfigSection root;
    std::uint64_t lineNumber = 0;

private:
    std::istream& input;
    std::string line;
};
