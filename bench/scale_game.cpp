/*
 * Generates a game of small files and packs from a seed, and edits such a directory in place into
 * its next version. Both steps find files by number through smallPath and packPath, so the edit
 * needs the ScaleGameSize the game was generated with. Each step draws from a single generator, so
 * the order of its draws decides the result.
 */
#include "bench/scale_game.h"

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "bench/bench_support.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t KIB = 1024;
constexpr std::size_t SMALL_MIN = 1 * KIB;
constexpr std::size_t SMALL_MAX = 32 * KIB;
// Of every 1,000 small files the next version rewrites 20, removes 5 and adds 5.
constexpr std::size_t PER_MILLE_REWRITTEN = 20;
constexpr std::size_t PER_MILLE_REMOVED = 5;
constexpr std::size_t EDITS_PER_PACK = 8;
constexpr std::size_t INSERTION_MAX = 4 * KIB;

fs::path smallPath(const fs::path& dir, std::size_t i) {
    return dir / (i % 3 == 0 ? "sounds" : "data") / ("d" + std::to_string(i % 50)) /
           ("file_" + std::to_string(i) + ".bin");
}

fs::path packPath(const fs::path& dir, std::size_t i) {
    return dir / "packs" / ("pack_" + std::to_string(i) + ".pak");
}

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string smallContent(std::mt19937_64& random) {
    return makeContent(random, SMALL_MIN + random() % (SMALL_MAX - SMALL_MIN + 1));
}

// Inserts a few kilobytes of new bytes at eight places of the pack at `path`.
void editPack(const fs::path& path, std::mt19937_64& random) {
    std::ifstream in(path, std::ios::binary);
    std::string pack((std::istreambuf_iterator<char>(in)), {});
    // Closed before writeFile truncates the same path.
    in.close();
    for (std::size_t edit = 0; edit < EDITS_PER_PACK; ++edit) {
        // The position is drawn from the size as already grown, so a later insertion may land
        // inside an earlier one.
        const std::size_t at = random() % pack.size();
        pack.insert(at, makeContent(random, 1 + random() % INSERTION_MAX));
    }
    writeFile(path, pack);
}

}  // namespace

void generateScaleGame(const fs::path& dir, const ScaleGameSize& size) {
    std::mt19937_64 random(size.seed);
    for (std::size_t i = 0; i < size.smallFiles; ++i) {
        writeFile(smallPath(dir, i), smallContent(random));
    }
    for (std::size_t i = 0; i < size.packs; ++i) {
        writeFile(packPath(dir, i), makeContent(random, size.packMebibytes * KIB * KIB));
    }
}

ScaleGameChange editScaleGame(const fs::path& dir, const ScaleGameSize& size) {
    std::mt19937_64 random(size.seed + 1);
    ScaleGameChange change;
    // Files are picked by their number: every file at a step apart, from a random start.
    const std::size_t rewrite = size.smallFiles * PER_MILLE_REWRITTEN / 1000;
    const std::size_t remove = size.smallFiles * PER_MILLE_REMOVED / 1000;
    // With 20,000 small files, 400 are rewritten and 100 removed: the step is 40 and the highest
    // number picked is at most 39 + 499 * 40 = 19,999.
    const std::size_t step = size.smallFiles / (rewrite + remove);
    const std::size_t start = random() % step;
    for (std::size_t n = 0; n < rewrite + remove; ++n) {
        const fs::path path = smallPath(dir, start + n * step);
        // In that example every fifth pick (n = 0, 5, 10) is a removal, which spreads the 100
        // removals over all 500 picks.
        if (n % (rewrite / remove + 1) == 0 && change.removed < remove) {
            fs::remove(path);
            ++change.removed;
        } else {
            writeFile(path, smallContent(random));
            ++change.rewritten;
        }
    }
    for (std::size_t i = 0; i < remove; ++i) {
        // generateScaleGame stops below smallFiles, so these numbers are new and overwrite no
        // file.
        writeFile(smallPath(dir, size.smallFiles + i), smallContent(random));
        ++change.added;
    }
    // 40 packs with 10 to edit give a step of 4, so packs 0, 4 and so on up to 36. The minimum of
    // 1 keeps the loop advancing when there are fewer packs than edits.
    const std::size_t packStep = std::max<std::size_t>(1, size.packs / size.editedPacks);
    for (std::size_t i = 0; i < size.packs && change.editedPacks < size.editedPacks;
         i += packStep) {
        editPack(packPath(dir, i), random);
        ++change.editedPacks;
    }
    return change;
}
