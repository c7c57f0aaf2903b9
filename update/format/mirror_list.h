// The mirror list (patch/mirrors.txt): the other servers that hold the same tree, one
// address a line. Publish writes it from the operator's file, the launcher reads it to
// share a run's downloads among the mirrors, and verify checks each mirror it names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A mirror list holds at most this many bytes and addresses; the rest is ignored.
constexpr std::size_t MIRROR_LIST_LIMIT = 16 * 1024;
constexpr std::size_t MAX_MIRRORS = 16;

// The addresses of a mirror list: one a line, blanks around it ignored, empty lines and
// lines starting with `#` skipped; each address once, in the list's order.
std::vector<std::string> parseMirrorList(std::string_view text);
