// The compressed copy of a text that grows with the game (the file list and the chunk
// list): publish writes it beside the plain text as `<name>.gz`, one gzip member of
// the plain text's bytes, and a launcher fetches it first. The plain text stays the
// one that counts: its signature is over the plain bytes, and launchers that know
// nothing of the copy read the plain text as before. A copy is unpacked only up to
// the plain text's cap, so a small copy that would unpack to gigabytes costs nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A text's compressed copy is its name with this suffix.
constexpr const char* COMPRESSED_TEXT_SUFFIX = ".gz";

// The compressed copy of the text at `textPath`.
std::string compressedTextName(const std::string& textPath);

// How unpacking a compressed copy ended.
enum class TextUnpacking {
    Unpacked,
    TooLarge,  // the content goes past the cap
    Damaged,   // not gzip, cut short, or its deflate data or trailer does not hold
};

struct UnpackedText {
    TextUnpacking outcome = TextUnpacking::Damaged;
    std::string text;  // the plain text, when unpacked
};

// The plain text of the compressed copy `compressed`, which must be gzip from its first
// byte, as long as its content stays within `maxBytes`.
UnpackedText unpackText(std::string_view compressed, std::size_t maxBytes);
