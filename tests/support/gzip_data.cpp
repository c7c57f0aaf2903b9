/*
 * Makes gzip test data with zlib. gzipFixtures builds a table of inputs from the other helpers:
 * members made by gzipMember are joined, cut short or changed in one byte, and each is paired with
 * the verdict and content a reader must reach. The data is the same on every run, since the
 * contents come from literals, a formula or a generator with a fixed seed.
 */
#include "tests/support/gzip_data.h"

#include <zlib.h>

#include <cstdio>
#include <random>

std::string gzipMember(const std::string& content, bool named) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // wrapper.
    deflateInit2(&stream, 6, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY);
    char name[] = "name.bin";
    char comment[] = "a comment";
    gz_header header{};
    header.name = reinterpret_cast<Bytef*>(name);
    header.comment = reinterpret_cast<Bytef*>(comment);
    header.hcrc = 1;
    if (named) {
        // This has to come after deflateInit2 and before the first deflate. zlib keeps only
        // pointers, so the header and both texts must live until the header is written.
        deflateSetHeader(&stream, &header);
    }
    // Asked for after the header is set, so that the bound counts it. With room for everything, a
    // single deflate call with Z_FINISH completes the member.
    std::string out(deflateBound(&stream, content.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string crcHexOf(const std::string& content) {
    // Eight digits and the terminating null.
    char text[9];
    std::snprintf(text, sizeof text, "%08lX",
                  crc32(0L, reinterpret_cast<const Bytef*>(content.data()),
                        static_cast<uInt>(content.size())));
    return text;
}

std::string sampleContent(std::size_t size) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // For i = 300 this is 90000 / 7 + 1 = 12858, which leaves 58 modulo 256.
        content[i] = static_cast<char>((i * i / 7 + i / 300) % 256);
    }
    return content;
}

namespace {

// Works on its own copy, so one member can serve several fixtures; `at` must lie inside `bytes`.
std::string withByte(std::string bytes, std::size_t at, char value) {
    bytes[at] = value;
    return bytes;
}

std::string noise(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

}  // namespace

std::vector<GzipFixture> gzipFixtures() {
    const std::string one = "first member, ";
    const std::string two = "second member";
    const std::string large = noise(300000);
    const std::string member = gzipMember(one);
    const std::string named = gzipMember(one, true);
    const std::size_t nameAt = 10;  // the name follows the fixed part of the header
    return {
        {"members one after another", member + gzipMember(two), true, one + two},
        {"a member after one larger than a read", gzipMember(large) + gzipMember(two), true,
         large + two},
        {"an empty member first", gzipMember("") + gzipMember(two), true, two},
        {"trailing garbage ignored", member + "garbage", true, one},
        {"trailing zeros ignored", member + std::string(100, '\0'), true, one},
        {"one trailing magic byte ignored", member + "\x1f", true, one},
        {"a broken member after a good one", member + "\x1f\x8bnot deflate", false, ""},
        {"cut short in the trailer", member.substr(0, member.size() - 3), false, ""},
        {"cut short in the header", member.substr(0, 5), false, ""},
        {"only the magic bytes", "\x1f\x8b", false, ""},
        {"another length in the trailer",
         withByte(member, member.size() - 4, static_cast<char>(one.size() + 1)), false, ""},
        {"name, comment and header CRC", named + gzipMember(two), true, one + two},
        {"header CRC does not hold", withByte(named, nameAt, 'N'), false, ""},
        {"reserved header flag", withByte(member, 3, 0x20), false, ""},
        {"not deflate", withByte(member, 2, 7), false, ""},
        {"empty file copied", "", true, ""},
        {"one magic byte copied", "\x1f", true, "\x1f"},
        {"half the magic copied", "\x1fplain", true, "\x1fplain"},
        {"plain file copied", large, true, large},
    };
}
