// The two primitives under the local check and the unpacking, measured side by side
// in one run on the same data in memory: CRC-32 (zlib, ISA-L, libdeflate) and
// inflating a gzip copy (zlib's gzip file reading as the unpacking used it, zlib's
// inflate, ISA-L's inflate, libdeflate). Each table gives throughput and the ratio
// of zlib's time to the contender's, so a figure above 1 is faster than zlib.
//
// The streaming contenders take the copy in 64 KiB pieces and give 64 KiB of output at
// a time, as the unpacking must (memory bounded whatever the file's size).
// libdeflate has no streaming decompressor: it needs the whole copy and the whole
// output in memory at once, so its figure is a bound, not a usable contender.
//
// Usage: primitives_bench [MEBIBYTES [ROUNDS]]   (defaults 256, 5)
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t PIECE = 65536;

struct Row {
    std::string name;
    std::function<std::uint32_t()> run;  // returns a CRC-32, so nothing is optimised away
    std::vector<double> times;
};

// Runs every row `rounds` times in turn, checks they agree on the CRC-32, and prints
// MiB/s of `mebibytes` and the first row's time over each row's.
void table(const std::string& title, std::vector<Row>& rows, double mebibytes, int rounds) {
    const std::uint32_t expected = rows[0].run();
    for (int round = 0; round < rounds; ++round) {
        for (Row& row : rows) {
            std::uint32_t crc = 0;
            row.times.push_back(timed([&] { crc = row.run(); }));
            if (crc != expected) {
                throw std::runtime_error(row.name + ": CRC-32 differs");
            }
        }
    }
    const double reference = median(rows[0].times);
    std::printf("%s (%.0f MiB, median of %d rounds)\n%-44s %9s %9s %12s\n", title.c_str(),
                mebibytes, rounds, "contender", "seconds", "MiB/s", "zlib / this");
    for (const Row& row : rows) {
        const double seconds = median(row.times);
        std::printf("%-44s %9.3f %9.0f %11.2fx\n", row.name.c_str(), seconds, mebibytes / seconds,
                    reference / seconds);
    }
    std::printf("\n");
}

std::string gzipOf(const std::string& content) {
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, content.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
        throw std::runtime_error("cannot compress the sample");
    }
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// CRC-32 over the data in pieces of 64 KiB, as a file is read.
template <typename Step>
std::uint32_t inPieces(const std::string& data, std::uint32_t crc, Step step) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    for (std::size_t at = 0; at < data.size(); at += PIECE) {
        crc = step(crc, bytes + at, std::min(PIECE, data.size() - at));
    }
    return crc;
}

std::uint32_t zlibInflate(const std::string& copy, std::vector<unsigned char>& out) {
    z_stream stream{};
    inflateInit2(&stream, MAX_WBITS + 16);
    uLong crc = crc32(0L, Z_NULL, 0);
    int result = Z_OK;
    for (std::size_t at = 0; result != Z_STREAM_END && at < copy.size();) {
        const std::size_t piece = std::min(PIECE, copy.size() - at);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(copy.data() + at));
        stream.avail_in = static_cast<uInt>(piece);
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            result = inflate(&stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END) {
                throw std::runtime_error("zlib inflate failed");
            }
            crc = crc32(crc, out.data(), static_cast<uInt>(out.size() - stream.avail_out));
        } while (stream.avail_out == 0 && result != Z_STREAM_END);
        at += piece - stream.avail_in;
    }
    inflateEnd(&stream);
    return static_cast<std::uint32_t>(crc);
}

std::uint32_t isalInflate(const std::string& copy, std::vector<unsigned char>& out,
                          inflate_state& state) {
    isal_inflate_init(&state);
    state.crc_flag = ISAL_GZIP;
    std::uint32_t crc = 0;
    for (std::size_t at = 0; state.block_state != ISAL_BLOCK_FINISH && at < copy.size();) {
        const std::size_t piece = std::min(PIECE, copy.size() - at);
        state.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(copy.data() + at));
        state.avail_in = static_cast<std::uint32_t>(piece);
        do {
            state.next_out = out.data();
            state.avail_out = static_cast<std::uint32_t>(out.size());
            if (isal_inflate(&state) != ISAL_DECOMP_OK) {
                throw std::runtime_error("ISA-L inflate failed");
            }
            crc = crc32_gzip_refl(crc, out.data(), out.size() - state.avail_out);
        } while (state.avail_out == 0 && state.block_state != ISAL_BLOCK_FINISH);
        at += piece - state.avail_in;
    }
    return crc;
}

std::uint32_t libdeflateWhole(const std::string& copy, std::vector<unsigned char>& whole,
                              libdeflate_decompressor* decompressor) {
    std::size_t size = 0;
    if (libdeflate_gzip_decompress(decompressor, copy.data(), copy.size(), whole.data(),
                                   whole.size(), &size) != LIBDEFLATE_SUCCESS) {
        throw std::runtime_error("libdeflate failed");
    }
    return libdeflate_crc32(0, whole.data(), size);
}

// The unpacking as it was: zlib's gzip file functions reading a file in the cache.
std::uint32_t zlibGzread(const fs::path& file, std::vector<unsigned char>& out) {
    gzFile input = gzopen(file.c_str(), "rb");
    gzbuffer(input, 2 * PIECE);
    uLong crc = crc32(0L, Z_NULL, 0);
    int count = 0;
    while ((count = gzread(input, out.data(), static_cast<unsigned>(out.size()))) > 0) {
        crc = crc32(crc, out.data(), static_cast<uInt>(count));
    }
    gzclose(input);
    return static_cast<std::uint32_t>(crc);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mebibytes = argc > 1 ? std::stoul(argv[1]) : 256;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 5;
    try {
        std::mt19937_64 random(2026);
        const std::string content = makeContent(random, mebibytes << 20);
        std::vector<Row> crcRows = {
            {"zlib crc32",
             [&] {
                 return inPieces(content, 0, [](auto c, auto p, auto n) {
                     return static_cast<std::uint32_t>(crc32(c, p, static_cast<uInt>(n)));
                 });
             },
             {}},
            {"ISA-L crc32_gzip_refl", [&] { return inPieces(content, 0, crc32_gzip_refl); }, {}},
            {"libdeflate_crc32", [&] { return inPieces(content, 0, libdeflate_crc32); }, {}},
        };
        table("CRC-32 over data in memory, 64 KiB pieces", crcRows, mebibytes, rounds);

        const std::string copy = gzipOf(content);
        const fs::path file =
            fs::temp_directory_path() / ("tavrin-primitives-" + std::to_string(getpid()) + ".gz");
        std::ofstream(file, std::ios::binary) << copy;
        std::vector<unsigned char> out(PIECE);
        std::vector<unsigned char> whole(content.size());
        auto state = std::make_unique<inflate_state>();
        libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
        std::vector<Row> inflateRows = {
            {"zlib inflate, streaming", [&] { return zlibInflate(copy, out); }, {}},
            {"zlib gzread from a cached file (before)", [&] { return zlibGzread(file, out); }, {}},
            {"ISA-L isal_inflate, streaming", [&] { return isalInflate(copy, out, *state); }, {}},
            {"libdeflate, whole buffer (not bounded)",
             [&] { return libdeflateWhole(copy, whole, decompressor); },
             {}},
        };
        std::printf("gzip copy: %.1f MiB, level 6, half noise and half repetitive records\n",
                    static_cast<double>(copy.size()) / (1 << 20));
        table("inflate with the output's CRC-32, unpacked size", inflateRows, mebibytes, rounds);
        libdeflate_free_decompressor(decompressor);
        fs::remove(file);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "primitives_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
