#include "bench/pack_game.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double MIN_ASSET = 32.0 * 1024;
constexpr double MAX_ASSET = 3.0 * 1024 * 1024;
// Of the assets in a changed pack: how many in a hundred are rewritten, removed, and
// followed by a new one.
constexpr unsigned REWRITTEN_PERCENT = 4;
constexpr unsigned REMOVED_PERCENT = 1;
constexpr unsigned INSERTED_PERCENT = 1;
// A clustered pack's rewritten assets come in runs of this many neighbours.
constexpr std::size_t CLUSTER_ASSETS = 8;
// A scattered pack has one asset in this many edited in place, by this many bytes.
constexpr unsigned SCATTERED_EVERY = 10;
constexpr std::size_t SCATTERED_EDIT_BYTES = 48;

// One asset: its content comes from its own seed, so the same asset has the same
// bytes in both versions.
struct Asset {
    std::uint64_t seed = 0;
    std::size_t size = 0;
    bool compressible = false;
    // Where a small edit in place starts, plus one; 0 for none.
    std::size_t editAt = 0;
};

Asset randomAsset(std::mt19937_64& random) {
    // Sizes spread evenly over the logarithm: many small assets, a few large ones.
    std::uniform_real_distribution<double> logSize(std::log(MIN_ASSET), std::log(MAX_ASSET));
    return Asset{.seed = random(),
                 .size = static_cast<std::size_t>(std::exp(logSize(random))),
                 .compressible = random() % 5 == 0};
}

// Noise for an incompressible asset; numbered records with a few varying fields for
// a compressible one.
std::string assetBytes(const Asset& asset) {
    std::mt19937_64 random(asset.seed);
    std::string bytes;
    bytes.reserve(asset.size + 64);
    if (!asset.compressible) {
        bytes.resize(asset.size);
        for (std::size_t at = 0; at < asset.size; at += 8) {
            const std::uint64_t value = random();
            bytes.replace(at, std::min<std::size_t>(8, asset.size - at),
                          reinterpret_cast<const char*>(&value),
                          std::min<std::size_t>(8, asset.size - at));
        }
        return bytes;
    }
    for (std::size_t record = 0; bytes.size() < asset.size; ++record) {
        bytes += "entry " + std::to_string(record) + " x=" + std::to_string(random() % 4096) +
                 " y=" + std::to_string(random() % 4096) + " flags=0\n";
    }
    bytes.resize(asset.size);
    return bytes;
}

// The asset's bytes with its small edit, if any.
std::string editedBytes(const Asset& asset) {
    std::string bytes = assetBytes(asset);
    if (asset.editAt != 0) {
        const std::size_t at = asset.editAt - 1;
        const std::size_t length = std::min(SCATTERED_EDIT_BYTES, bytes.size() - at);
        for (std::size_t i = at; i < at + length; ++i) {
            bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
        }
    }
    return bytes;
}

// The old version's assets of pack `pack`: at least `bytes` in all.
std::vector<Asset> oldAssets(std::uint64_t seed, std::size_t pack, std::size_t bytes) {
    std::mt19937_64 random(seed + pack);
    std::vector<Asset> assets;
    for (std::size_t total = 0; total < bytes; total += assets.back().size) {
        assets.push_back(randomAsset(random));
    }
    return assets;
}

// Two packs in three change; the third stays as it was.
bool packChanges(std::size_t pack) {
    return pack % 3 != 2;
}

// Today's pattern: each asset on its own may be rewritten, removed or followed by a new one.
std::vector<Asset> newAssets(std::mt19937_64& random, const std::vector<Asset>& old) {
    std::vector<Asset> assets;
    for (const Asset& asset : old) {
        const unsigned roll = random() % 100;
        if (roll < REWRITTEN_PERCENT) {
            assets.push_back(
                Asset{.seed = random(), .size = asset.size, .compressible = asset.compressible});
        } else if (roll < REWRITTEN_PERCENT + REMOVED_PERCENT) {
            continue;
        } else {
            assets.push_back(asset);
        }
        if (random() % 100 < INSERTED_PERCENT) {
            assets.push_back(randomAsset(random));
        }
    }
    return assets;
}

// As many assets rewritten as at random, but in runs of neighbours.
std::vector<Asset> clusteredAssets(std::mt19937_64& random, const std::vector<Asset>& old) {
    std::vector<Asset> assets = old;
    const std::size_t runs =
        std::max<std::size_t>(1, old.size() * REWRITTEN_PERCENT / 100 / CLUSTER_ASSETS);
    for (std::size_t run = 0; run < runs; ++run) {
        const std::size_t first = random() % assets.size();
        for (std::size_t i = first; i < std::min(first + CLUSTER_ASSETS, assets.size()); ++i) {
            assets[i].seed = random();
        }
    }
    return assets;
}

// The second version's assets of a changed pack.
std::vector<Asset> changedAssets(const PackGameSize& size, std::size_t pack,
                                 const std::vector<Asset>& old) {
    std::mt19937_64 random(size.seed * 31 + pack);
    if (size.pattern == EditPattern::Clustered) {
        return clusteredAssets(random, old);
    }
    std::vector<Asset> assets = size.pattern == EditPattern::Assets ? newAssets(random, old) : old;
    if (size.pattern == EditPattern::Scattered) {
        for (Asset& asset : assets) {
            asset.editAt = random() % SCATTERED_EVERY == 0 ? 1 + random() % asset.size : 0;
        }
    }
    return assets;
}

// The assets one after another, then the index: a line per asset with its number,
// offset and size, and the index's length as the last 8 bytes.
void writePack(const fs::path& file, const std::vector<Asset>& assets) {
    std::ofstream out(file, std::ios::binary);
    std::string index;
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < assets.size(); ++i) {
        const std::string bytes = editedBytes(assets[i]);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        index += "asset " + std::to_string(assets[i].seed) + " " + std::to_string(offset) + " " +
                 std::to_string(bytes.size()) + "\n";
        offset += bytes.size();
    }
    const std::uint64_t indexLength = index.size();
    out.write(index.data(), static_cast<std::streamsize>(index.size()));
    out.write(reinterpret_cast<const char*>(&indexLength), sizeof indexLength);
}

}  // namespace

std::string editPatternName(EditPattern pattern) {
    switch (pattern) {
        case EditPattern::Assets:
            return "assets rewritten, removed and inserted";
        case EditPattern::Clustered:
            return "assets rewritten in runs of neighbours";
        case EditPattern::Scattered:
            return "small edits in one asset in ten";
    }
    return {};
}

void generatePackGame(const fs::path& dir, const PackGameSize& size, PackGameVersion version) {
    fs::create_directories(dir);
    const Asset strings{
        .seed = size.seed, .size = size.packMebibytes * 256 * 1024, .compressible = true};
    const std::string text = assetBytes(strings);
    std::ofstream(dir / TEXT_FILE_NAME, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    for (std::size_t pack = 0; pack < size.packs; ++pack) {
        std::vector<Asset> assets = oldAssets(size.seed, pack, size.packMebibytes * 1024 * 1024);
        if (version == PackGameVersion::NEW && packChanges(pack)) {
            assets = changedAssets(size, pack, assets);
        }
        const std::string name =
            "pack_" + std::string(pack < 10 ? "0" : "") + std::to_string(pack) + ".pak";
        writePack(dir / name, assets);
    }
}
