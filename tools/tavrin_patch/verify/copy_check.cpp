/*
 * Reads a compressed copy block by block and judges what was found against its line of the file
 * list. Each block goes to the digest and to the gzip decoder in the same pass, and the unpacked
 * bytes are counted and dropped, so the content is not held in memory. The facts gathered carry no
 * verdict; copyProblems turns them into sentences.
 */
#include "tools/tavrin_patch/verify/copy_check.h"

#include "tools/tavrin_patch/cli/tool_files.h"
#include "update/format/checksums.h"

ToolResult<CopyFacts> examineCopy(const std::filesystem::path& path) {
    CopyFacts facts;
    Sha256 digest;
    GzipDecoder decoder([&](const unsigned char*, std::size_t size) {
        facts.size += size;
        return true;
    });
    const ToolStatus read = forEachBlock(path, [&](char* data, std::size_t size) -> ToolStatus {
        digest.add(data, size);
        facts.compressedSize += size;
        // The decoder's verdict is taken from finish() below, not here. Reading goes on to the end
        // even after damaged data, so the size and SHA-256 describe the whole copy.
        decoder.add(data, size);
        return Done{};
    });
    if (!read) {
        return read.error();
    }
    facts.end = decoder.finish();
    facts.crc = decoder.contentCrc();
    facts.sha256 = digest.hexDigest();
    return facts;
}

namespace {

// Why a copy that ended so is not a complete gzip stream; empty when it is one.
std::string gzipFault(GzipEnd end) {
    switch (end) {
        case GzipEnd::Truncated:
            return "ends early";
        case GzipEnd::Damaged:
            return "damaged data";
        case GzipEnd::Complete:
        case GzipEnd::Stopped:
            break;
    }
    return {};
}

}  // namespace

std::vector<std::string> copyProblems(const CopyFacts& facts, const ListedFile& listed) {
    std::vector<std::string> problems;
    const auto listedCompressed = static_cast<std::uint64_t>(listed.compressedSize);
    if (facts.compressedSize != listedCompressed) {
        problems.push_back(std::to_string(facts.compressedSize) + " bytes, listed " +
                           std::to_string(listedCompressed));
    }
    if (facts.sha256 != listed.sha256) {
        problems.push_back("SHA-256 differs from the list");
    }
    // Size and CRC-32 of a partial unpacking would only repeat this fault, so they are left out. A
    // copy listed at 1000 bytes but cut to 600 is reported for its size, its SHA-256 and its early
    // end, and nothing more.
    if (const std::string fault = gzipFault(facts.end); !fault.empty()) {
        problems.push_back("not a complete gzip stream (" + fault + ")");
        return problems;
    }
    if (facts.size != static_cast<std::uint64_t>(listed.size)) {
        problems.push_back("unpacks to " + std::to_string(facts.size) + " bytes, listed " +
                           std::to_string(listed.size));
    }
    // Compared as text, so the listed value must be written just as crc32Hex writes it.
    if (crc32Hex(facts.crc) != listed.crc) {
        problems.push_back("unpacks with CRC-32 " + crc32Hex(facts.crc) + ", listed " + listed.crc);
    }
    return problems;
}
