// The game of the scale benchmark, in two versions: many small files (1 to 32 KiB)
// and a few large packs. The next version rewrites a fiftieth of the small files,
// removes and adds a two-hundredth, and inserts bytes at eight places of each of ten
// packs, so that their later offsets shift. The same seed and sizes always give the
// same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

struct ScaleGameSize {
    std::size_t smallFiles = 20000;
    std::size_t packs = 40;
    std::size_t packMebibytes = 16;
    std::size_t editedPacks = 10;
    std::uint64_t seed = 2026;
};

// What the next version changed, for the report.
struct ScaleGameChange {
    std::size_t rewritten = 0;
    std::size_t removed = 0;
    std::size_t added = 0;
    std::size_t editedPacks = 0;
};

// Writes the first version into `dir`.
void generateScaleGame(const std::filesystem::path& dir, const ScaleGameSize& size);

// Turns the first version in `dir` into the next one.
ScaleGameChange editScaleGame(const std::filesystem::path& dir, const ScaleGameSize& size);
