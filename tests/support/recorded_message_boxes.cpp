#include "tests/support/recorded_message_boxes.h"

#include <fstream>
#include <iterator>

// Reads the whole log afresh on each call, giving an empty string when it cannot be opened.
std::string RecordedMessageBoxes::records() const {
    std::ifstream in(log_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
