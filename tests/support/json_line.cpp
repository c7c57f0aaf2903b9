/*
 * Parses one line in a single pass without backtracking. parseJsonLine drives a Reader, which
 * holds the position that its methods share and move forward. The first method to report a
 * mismatch ends the whole parse, so the position after a failure does not matter.
 */
#include "tests/support/json_line.h"

#include <cstdlib>

namespace {

class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}

    // Steps over `c` if it comes next after blanks. On a mismatch only the blanks are consumed, so
    // the caller can try another character.
    bool take(char c) {
        skipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    bool atEnd() {
        skipBlanks();
        return pos_ == text_.size();
    }

    // Leaves the position just behind the closing quote; the text returned has its escapes already
    // decoded.
    std::optional<std::string> string() {
        if (!take('"')) {
            return std::nullopt;
        }
        std::string result;
        while (pos_ < text_.size() && text_[pos_] != '"') {
            // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and fall under the
            // control character test below.
            const unsigned char c = static_cast<unsigned char>(text_[pos_++]);
            if (c < 0x20) {
                return std::nullopt;  // control characters must be escaped
            }
            if (c != '\\') {
                result.push_back(static_cast<char>(c));
            } else if (!escape(result)) {
                return std::nullopt;
            }
        }
        // The loop also ends when the text runs out, which means the closing quote is missing.
        if (pos_ >= text_.size()) {
            return std::nullopt;
        }
        ++pos_;
        return result;
    }

    // A quote decides for a string. Otherwise the longest run of characters found in numbers and
    // the three literals is taken as one word: in `12,` it is `12`, and the comma stays for the
    // caller. A nested object or array gives an empty word and so no value.
    std::optional<JsonValue> value() {
        skipBlanks();
        if (pos_ < text_.size() && text_[pos_] == '"') {
            std::optional<std::string> text = string();
            return text ? std::optional<JsonValue>(JsonValue{true, *text}) : std::nullopt;
        }
        const std::size_t start = pos_;
        while (pos_ < text_.size() &&
               std::string("-+.eE0123456789truefalsn").find(text_[pos_]) != std::string::npos) {
            ++pos_;
        }
        const std::string word = text_.substr(start, pos_ - start);
        char* end = nullptr;
        // The empty test comes first because `end` is still null until strtod has run. The word
        // counts as a number only if strtod used all of it.
        const bool number = !word.empty() && (std::strtod(word.c_str(), &end), *end == '\0');
        if (number || word == "true" || word == "false" || word == "null") {
            return JsonValue{false, word};
        }
        return std::nullopt;
    }

private:
    void skipBlanks() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) {
            ++pos_;
        }
    }

    std::optional<unsigned> hex4() {
        if (pos_ + 4 > text_.size()) {
            return std::nullopt;
        }
        const std::string digits = text_.substr(pos_, 4);
        char* end = nullptr;
        const unsigned long code = std::strtoul(digits.c_str(), &end, 16);
        if (*end != '\0') {
            return std::nullopt;
        }
        pos_ += 4;
        return static_cast<unsigned>(code);
    }

    // Called with the position just behind the backslash; appends the decoded character to `out`.
    bool escape(std::string& out) {
        if (pos_ >= text_.size()) {
            return false;
        }
        const char c = text_[pos_++];
        // The two strings run in parallel: `n` is at index 5 of the first, and the line feed is at
        // index 5 of the second.
        const std::string simple = "\"\\/bfnrt";
        const std::string meaning = "\"\\/\b\f\n\r\t";
        if (simple.find(c) != std::string::npos) {
            out.push_back(meaning[simple.find(c)]);
            return true;
        }
        std::optional<unsigned> code = c == 'u' ? hex4() : std::nullopt;
        if (!code) {
            return false;
        }
        // A high surrogate is only half a character and needs a second escape with the low half.
        // D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (*code >= 0xD800 && *code < 0xDC00) {
            std::optional<unsigned> low = take('\\') && take('u') ? hex4() : std::nullopt;
            if (!low || *low < 0xDC00 || *low > 0xDFFF) {
                return false;
            }
            *code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
        }
        appendUtf8(out, *code);
        return true;
    }

    // The first byte carries the length mark and the top bits, each following byte six more bits.
    // 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
    static void appendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    // Only a reference, so the text must outlive the Reader.
    const std::string& text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::map<std::string, JsonValue>> parseJsonLine(const std::string& line) {
    Reader reader(line);
    std::map<std::string, JsonValue> members;
    if (!reader.take('{')) {
        return std::nullopt;
    }
    // The empty object is handled apart because the loop below demands at least one member.
    if (reader.take('}')) {
        return reader.atEnd() ? std::optional(members) : std::nullopt;
    }
    // A comma leads back to string(), so one directly before the closing brace fails for want of a
    // name.
    do {
        std::optional<std::string> name = reader.string();
        if (!name || !reader.take(':')) {
            return std::nullopt;
        }
        std::optional<JsonValue> value = reader.value();
        if (!value) {
            return std::nullopt;
        }
        // When a name comes twice, the later value replaces the earlier one.
        members[*name] = *value;
    } while (reader.take(','));
    if (!reader.take('}') || !reader.atEnd()) {
        return std::nullopt;
    }
    return members;
}
