// A generated game kept in pack files, in two versions, for the delta-update
// benchmark. Each pack is a run of assets of varied sizes (mostly incompressible,
// as compressed textures and sounds are, some repetitive records) followed by a
// pack index naming each asset's offset and size. In the second version some packs
// have a few assets rewritten, inserted and removed, so later offsets shift and the
// index changes; the other packs stay byte for byte the same. How the changes lie is
// the edit pattern's. The same seed, sizes and pattern always give the same bytes.
// Beside the packs lies a text-like file of records, a quarter of a pack's size, the
// same in both versions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// How the second version's changes lie in a changed pack.
enum class EditPattern {
    Assets,     // a few in a hundred assets rewritten, removed or followed by a new one,
                // anywhere in the pack
    Clustered,  // as many assets rewritten, but in a few runs of neighbours
    Scattered,  // small edits in place (a few dozen bytes) in one asset in ten
};

std::string editPatternName(EditPattern pattern);

struct PackGameSize {
    std::size_t packs = 9;
    std::size_t packMebibytes = 40;
    std::uint64_t seed = 0x7a1c3d5e;
    EditPattern pattern = EditPattern::Assets;
};

constexpr const char* TEXT_FILE_NAME = "strings.txt";

enum class PackGameVersion { OLD, NEW };

// Writes the packs of `version` into `dir` as pack_NN.pak, and the text-like file.
void generatePackGame(const std::filesystem::path& dir, const PackGameSize& size,
                      PackGameVersion version);
