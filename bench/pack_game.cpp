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

constexpr std::uint64_t GAME_SEED = 0x7a1c3d5e;
constexpr double MIN_ASSET = 32.0 * 1024;
constexpr double MAX_ASSET = 3.0 * 1024 * 1024;
// Of the assets in a changed pack: how many in a hundred are rewritten, removed, and
// followed by a new one.
constexpr unsigned REWRITTEN_PERCENT = 4;
constexpr unsigned REMOVED_PERCENT = 1;
constexpr unsigned INSERTED_PERCENT = 1;

// One asset: its content comes from its own seed, so the same asset has the same
// bytes in both versions.
struct Asset {
    std::uint64_t seed = 0;
    std::size_t size = 0;
    bool compressible = false;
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

// The old version's assets of pack `pack`: at least `bytes` in all.
std::vector<Asset> oldAssets(std::size_t pack, std::size_t bytes) {
    std::mt19937_64 random(GAME_SEED + pack);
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

std::vector<Asset> newAssets(std::size_t pack, const std::vector<Asset>& old) {
    std::mt19937_64 random(GAME_SEED * 31 + pack);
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

// The assets one after another, then the index: a line per asset with its number,
// offset and size, and the index's length as the last 8 bytes.
void writePack(const fs::path& file, const std::vector<Asset>& assets) {
    std::ofstream out(file, std::ios::binary);
    std::string index;
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < assets.size(); ++i) {
        const std::string bytes = assetBytes(assets[i]);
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

void generatePackGame(const fs::path& dir, const PackGameSize& size, PackGameVersion version) {
    fs::create_directories(dir);
    const Asset strings{
        .seed = GAME_SEED, .size = size.packMebibytes * 256 * 1024, .compressible = true};
    const std::string text = assetBytes(strings);
    std::ofstream(dir / TEXT_FILE_NAME, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    for (std::size_t pack = 0; pack < size.packs; ++pack) {
        std::vector<Asset> assets = oldAssets(pack, size.packMebibytes * 1024 * 1024);
        if (version == PackGameVersion::NEW && packChanges(pack)) {
            assets = newAssets(pack, assets);
        }
        const std::string name =
            "pack_" + std::string(pack < 10 ? "0" : "") + std::to_string(pack) + ".pak";
        writePack(dir / name, assets);
    }
}
