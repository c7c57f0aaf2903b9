// Writing the pictures as PNG files that decode quickly.
#pragma once

#include <string>
#include <vector>

namespace resource_gen {

// Writes the PNG `encoded` to `path` with the same samples, rows stored unfiltered.
// Decoders then copy each row as it is instead of undoing a per-row prediction (mostly
// Paeth, the slowest to undo, in what cairo writes), which makes the launcher's
// full-size background decode in about half the time for a slightly larger file.
// False when `encoded` is not a PNG or the file cannot be written.
bool writeUnfiltered(const std::vector<unsigned char>& encoded, const std::string& path);

}  // namespace resource_gen
