/*
 * Runs publish() on temporary game folders and checks what appears under patch/ on the server
 * side: compressed copies, the file and chunk lists, chunk indexes, the manifest and the returned
 * summary. The helpers inflate copies and work out digests separately, so results are compared
 * with bytes computed here. Many checks need two publishes into one tree, version 3 and then a
 * later one, because shared copies and download estimates depend on what the previous version left
 * there. Tests that loop over cases with different histories give each case its own server root,
 * so no case finds another's versions.
 */
#include "tools/tavrin_patch/publish/publish.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "tests/support/temp_dir.h"
#include "tests/support/unopenable_file.h"
#include "update/format/checksums.h"
#include "update/format/chunk_index.h"

namespace fs = std::filesystem;

namespace {

// The loop stops at the end and on an error alike, so a damaged copy gives shorter content and
// shows up in the caller's comparison. A missing copy gives an empty string, as zlib answers a
// null handle with an error.
std::string gunzip(const fs::path& path) {
    gzFile in = gzopen(path.string().c_str(), "rb");
    std::string content;
    char buffer[4096];
    int count = 0;
    while ((count = gzread(in, buffer, sizeof buffer)) > 0) {
        content.append(buffer, count);
    }
    gzclose(in);
    return content;
}

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::ostringstream hex;
    for (unsigned int i = 0; i < length; ++i) {
        // Each half byte is printed by itself, which keeps leading zeros: 0x0a becomes 0a, where
        // printing the whole number would give only a.
        hex << std::hex << (digest[i] >> 4) << (digest[i] & 15);
    }
    return hex.str();
}

// Content that compresses neither to nothing nor not at all, spanning several blocks.
std::string mixedContent(std::size_t size, unsigned seed) {
    // The generator's sequence is fixed by the C++ standard, so one seed gives the same bytes on
    // each run and a failure can be repeated. Runs of up to 300 equal letters compress well, the
    // random numbers between them poorly.
    std::mt19937 random(seed);
    std::string content;
    while (content.size() < size) {
        content += random() % 2 == 0 ? std::string(1 + random() % 300, 'r')
                                     : std::to_string(random()) + ";";
    }
    // The last piece may overshoot, so the content is cut to exactly the size asked for.
    content.resize(size);
    return content;
}

// The list's lines by path.
std::map<std::string, std::string> listLines(const std::string& list) {
    std::map<std::string, std::string> lines;
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);) {
        // A path listed twice would keep only its last line, so the size of the map counts
        // distinct paths.
        lines[line.substr(0, line.find('\t'))] = line;
    }
    return lines;
}

// A segment inflated alone as raw deflate with zlib, capped at `limit` bytes; what
// came out, and whether every byte of the segment was used.
std::pair<std::string, bool> inflateAlone(const std::string& segment, std::size_t limit) {
    z_stream stream{};
    // Negative window bits select raw deflate, without the gzip or zlib header and trailer that a
    // segment cut from the middle of a copy does not have.
    inflateInit2(&stream, -MAX_WBITS);
    // One byte more than allowed lets a segment that unpacks to too much be noticed: its output
    // becomes longer than the expected chunk instead of being cut to fit.
    std::string out(limit + 1, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(segment.data()));
    stream.avail_in = static_cast<uInt>(segment.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // A segment need not end the deflate stream, so the end of the stream is not waited for. What
    // came out and whether input is left over decide the result.
    inflate(&stream, Z_SYNC_FLUSH);
    out.resize(stream.total_out);
    const bool used = stream.avail_in == 0;
    inflateEnd(&stream);
    return {out, used};
}

// The text form serves as a key in sets and makes a mismatch readable in the test output.
std::string hashText(const ChunkHash& hash) {
    static const char* DIGITS = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : hash) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 15];
    }
    return text;
}

// The chunk index of `path` in version `version` of the tree at `root`.
ChunkIndex indexOf(const TempDir& root, int version, const std::string& path) {
    const ChunkIndexReading reading =
        readChunkIndex(root.read("patch/" + std::to_string(version) + "/chunks/" + path + ".idx"));
    // A refused index fails the test with its path and reason, but an empty index is still
    // returned, so the caller goes on without reading an absent value.
    EXPECT_TRUE(reading.index) << path << ": " << describe(reading.refusal);
    return reading.index.value_or(ChunkIndex{});
}

class PublishTest : public ::testing::Test {
protected:
    TempDir game;
    TempDir server;
    // Each call returns a new value, so a test can alter its options without affecting those it
    // asks for later. Version 3 leaves room for a next version 4 in the same tree.
    PublishOptions options() const {
        PublishOptions o;
        o.gameDir = game.path();
        o.serverRoot = server.path();
        o.version = 3;
        return o;
    }
};

TEST_F(PublishTest, ListsEveryFileSortedWithItsCopyAndDigests) {
    game.write("b.txt", "hello");
    game.write("a/c d.bin", std::string(70000, 'x'));
    game.write("empty", "");
    game.write("large.bin", mixedContent(5 * 1024 * 1024 + 17, 1));
    // Stretches of noise (stored as they are) between stretches that compress well.
    std::mt19937 random(9);
    std::string noisy;
    // Stretches 0, 2 and 4 are noise, the others one repeated letter: 540000 bytes in all, of
    // which 270000 hardly compress. The size bound further down is therefore 272000, leaving 2000
    // bytes for the repeated letters and the format's own overhead.
    for (int stretch = 0; stretch < 6; ++stretch) {
        for (int i = 0; i < 90000; ++i) {
            noisy.push_back(stretch % 2 == 0 ? static_cast<char>(random()) : 'x');
        }
    }
    game.write("noisy.bin", noisy);
    ASSERT_TRUE(publish(options()).ok());

    std::string list = server.read("patch/3/checksumms.txt");
    std::istringstream lines(list);
    std::string line;
    std::vector<std::string> paths;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) {
            fields.push_back(field);
        }
        // The fields are path, size, size of the copy, CRC-32 and the copy's SHA-256. The checks
        // below index into them, so a line with another count has to stop the test here.
        ASSERT_EQ(fields.size(), 5u) << line;
        paths.push_back(fields[0]);
        fs::path gz = server.path() / "patch/3/files" / (fields[0] + ".gz");
        EXPECT_EQ(gunzip(gz), game.read(fields[0]));
        EXPECT_EQ(fields[1], std::to_string(game.read(fields[0]).size()));
        EXPECT_EQ(fields[2], std::to_string(fs::file_size(gz)));
        // The digest covers the compressed copy, not the game file, so a download can be checked
        // before it is unpacked.
        EXPECT_EQ(fields[4], sha256Hex(server.read("patch/3/files/" + fields[0] + ".gz")));
    }
    // Paths were collected in the order of the list, so this proves the sorting as well as the set
    // of files.
    EXPECT_EQ(paths,
              (std::vector<std::string>{"a/c d.bin", "b.txt", "empty", "large.bin", "noisy.bin"}));
    // The noise is stored, the rest deflated: little more than the noise remains.
    EXPECT_LT(fs::file_size(server.path() / "patch/3/files/noisy.bin.gz"), 3 * 90000 + 2000u);
    // An empty file still gets a line and a copy; the CRC-32 of no bytes is 00000000.
    EXPECT_NE(list.find("empty\t0\t"), std::string::npos);
    EXPECT_NE(list.find("\t00000000\t"), std::string::npos);
    EXPECT_NE(list.find("b.txt\t5\t"), std::string::npos);
    EXPECT_NE(list.find("\t3610A686\t"), std::string::npos);  // CRC-32 of "hello"
    EXPECT_EQ(server.read("patch/latest.txt"),
              "game_version = 3\nlauncher_version = 101\nlauncher_checksum = \n"
              "launcher_size = 0\n");
    // No news file was given and none existed before, so none may appear.
    EXPECT_FALSE(fs::exists(server.path() / "patch/news.txt"));
}

// What a launcher fetching by range relies on: each segment, cut out of the copy at
// its offset and length, inflates alone to its chunk; the chunks make up the file;
// the chunk list's rows are the file list's rows.
TEST_F(PublishTest, EverySegmentInflatesAloneToItsChunk) {
    std::mt19937 random(4);
    std::string noise(300000, '\0');
    for (char& c : noise) {
        c = static_cast<char>(random());
    }
    game.write("empty", "");
    game.write("small.txt", "hello");
    game.write("mixed.bin", mixedContent(900000, 6));
    game.write("noise.bin", noise);
    game.write("zeros.bin", std::string(200000, '\0'));
    ASSERT_TRUE(publish(options()).ok());

    const std::string list = server.read("patch/3/checksumms.txt");
    const std::string chunkList = server.read("patch/3/chunks.txt");
    std::istringstream listIn(list);
    // The two lists are walked in step: each file adds a list line, but the chunk list moves on
    // only for a file with an index. A row that is missing or out of order therefore breaks the
    // comparison at the file concerned.
    std::istringstream chunksIn(chunkList);
    std::string listLine;
    std::string chunkLine;
    while (std::getline(listIn, listLine)) {
        const std::string path = listLine.substr(0, listLine.find('\t'));
        const std::string content = game.read(path);
        const std::string copy = server.read("patch/3/files/" + path + ".gz");
        EXPECT_EQ(gunzip(server.path() / ("patch/3/files/" + path + ".gz")), content) << path;
        // A small copy comes whole: it has neither an index nor a chunk list line.
        if (copy.size() < INDEXED_COPY_MIN) {
            EXPECT_FALSE(fs::exists(server.path() / ("patch/3/chunks/" + path + ".idx"))) << path;
            continue;
        }
        ASSERT_TRUE(std::getline(chunksIn, chunkLine));
        const std::string indexBytes = server.read("patch/3/chunks/" + path + ".idx");
        // A chunk list row is the whole file list row followed by the index's size and digest.
        EXPECT_EQ(chunkLine, listLine + '\t' + std::to_string(indexBytes.size()) + '\t' +
                                 sha256Hex(indexBytes))
            << path;
        EXPECT_EQ(gunzip(server.path() / ("patch/3/files/" + path + ".gz")), content) << path;
        // The length is given because the header contains zero bytes; without it the string would
        // end after the first three. No name or time stamp is stored, so equal content can give
        // equal copies.
        EXPECT_EQ(copy.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\x02\x03", 10));
        const ChunkIndex index = indexOf(server, 3, path);
        EXPECT_EQ(index.fileSize, content.size()) << path;
        EXPECT_EQ(sha256Text(index.fileSha256), sha256Hex(content)) << path;
        EXPECT_EQ(index.copySize, copy.size()) << path;
        EXPECT_EQ(sha256Text(index.copySha256), sha256Hex(copy)) << path;
        // Segments lie back to back, so each offset is the sum of the lengths before it: with a
        // first offset of 10 and a segment of 500 bytes, the next begins at 510. The position in
        // the unpacked file is counted the same way.
        std::size_t at = index.firstSegmentOffset;
        std::size_t unpacked = 0;
        for (const IndexedChunk& chunk : index.chunks) {
            // The chunk's own length is the cap, so a segment that yields more than its chunk
            // fails the comparison below.
            const auto [bytes, used] =
                inflateAlone(copy.substr(at, chunk.compressedLength), chunk.unpackedLength);
            const std::string expected = content.substr(unpacked, chunk.unpackedLength);
            EXPECT_TRUE(used) << path << " at " << at;
            ASSERT_EQ(bytes, expected) << path << " at " << at;
            const ChunkHash hash = chunkHash(
                {reinterpret_cast<const std::uint8_t*>(expected.data()), expected.size()});
            EXPECT_EQ(hashText(chunk.hash), hashText(hash)) << path << " at " << at;
            at += chunk.compressedLength;
            unpacked += chunk.unpackedLength;
        }
        // Together with the comparisons in the loop this shows that the chunks cover the file to
        // its end, with no gap or overlap.
        EXPECT_EQ(unpacked, content.size()) << path;
        // After the segments only the final empty block and the gzip trailer.
        EXPECT_LE(copy.size() - at, 16u) << path;
    }
    // A leftover row would belong to a file that is not in the list or has no index.
    EXPECT_FALSE(std::getline(chunksIn, chunkLine));
    // Beside each list, its compressed copy.
    EXPECT_EQ(gunzip(server.path() / "patch/3/checksumms.txt.gz"), list);
    EXPECT_EQ(gunzip(server.path() / "patch/3/chunks.txt.gz"), chunkList);
    // Stored noise stays stored: chunked copies cost little over the content.
    EXPECT_LT(fs::file_size(server.path() / "patch/3/files/noise.bin.gz"), 300000 + 1000u);
}

// What publish tells of a changed file is what the two indexes say a player on the
// previous version lacks: the segments of chunks the old file does not have, and the
// index; the whole copy where the old file had no index or did not exist.
// Makes the index of pack.bin in the version folder `folder` name the earlier chunk
// sizes, and its chunk list row the index's new digest.
void relabelPackIndex(const fs::path& folder) {
    // Both old texts are read completely before they are overwritten, and the old index's digest
    // is what finds its row in the list.
    const fs::path indexPath = folder / "chunks/pack.bin.idx";
    std::ifstream in(indexPath, std::ios::binary);
    const std::string before{std::istreambuf_iterator<char>(in), {}};
    ChunkIndex index = readChunkIndex(before).index.value_or(ChunkIndex{});
    // Only the recorded cutting parameters change; the chunks and their hashes stay as they were.
    index.parameters = FIRST_CHUNKING;
    const std::string after = chunkIndexBytes(index);
    std::ofstream(indexPath, std::ios::binary) << after;
    std::ifstream listIn(folder / "chunks.txt", std::ios::binary);
    std::string list{std::istreambuf_iterator<char>(listIn), {}};
    // A SHA-256 digest is 64 hex digits, so the new one fits exactly over the old. The row's size
    // field is left alone, which is right only while the changed index is as long as before.
    list.replace(list.find(sha256Hex(before)), 64, sha256Hex(after));
    std::ofstream(folder / "chunks.txt", std::ios::binary) << list;
}

TEST_F(PublishTest, TellsWhatAPlayerOnThePreviousVersionDownloads) {
    const std::string pack = mixedContent(2 * 1024 * 1024, 7);
    std::string edited = pack;
    // The made-up content holds only the letter r, digits and semicolons, so 64 number signs are
    // certain to change it, while its length stays the same.
    for (std::size_t at : {300000u, 1500000u}) {
        edited.replace(at, 64, std::string(64, '#'));
    }
    struct Case {
        const char* name;
        std::string content;
        // Runs on the folder of version 3 between the two publishes, to put the previous version
        // into the state the case needs.
        std::function<void(const fs::path&)> beforeNext;
        bool fromChunks;
    };
    // The insertion shifts all later bytes by 8. That case can stay under the tenth of the copy
    // demanded below only if chunk boundaries follow the content; with blocks at fixed offsets,
    // nearly everything after the insertion would differ.
    const Case cases[] = {
        {"two small edits", edited, [](const fs::path&) {}, true},
        {"bytes inserted", pack.substr(0, 1000000) + "inserted" + pack.substr(1000000),
         [](const fs::path&) {}, true},
        {"everything new", mixedContent(2 * 1024 * 1024, 8), [](const fs::path&) {}, true},
        {"previous version without chunks", edited,
         [](const fs::path& v3) { fs::remove(v3 / "chunks.txt"); }, false},
        // A launcher cuts the old file as the new index says, whatever the old one said.
        {"previous index cut with other sizes", edited, relabelPackIndex, true},
    };
    for (const Case& c : cases) {
        TempDir root;
        // The game folder is shared by the cases. A new.txt left by the case before would already
        // be in the first publish and so would not count as changed in the second.
        fs::remove(game.path() / "new.txt");
        game.write("pack.bin", pack);
        PublishOptions first = options();
        first.serverRoot = root.path();
        ASSERT_TRUE(publish(first).ok()) << c.name;
        c.beforeNext(root.path() / "patch/3");
        game.write("pack.bin", c.content);
        game.write("new.txt", "added");
        PublishOptions next = first;
        next.version = 4;
        const ToolResult<PublishSummary> summary = publish(next);
        ASSERT_TRUE(summary.ok()) << c.name;
        ASSERT_EQ(summary->changedFiles.size(), 2u) << c.name;
        // Changed files come in path order, so new.txt is first and pack.bin second.
        const DownloadEstimate& newFile = summary->changedFiles[0];
        EXPECT_EQ(newFile.path, "new.txt");
        EXPECT_FALSE(newFile.fromChunks);
        EXPECT_EQ(newFile.bytes, fs::file_size(root.path() / "patch/4/files/new.txt.gz"));
        const DownloadEstimate& changed = summary->changedFiles[1];
        EXPECT_EQ(changed.path, "pack.bin");
        EXPECT_EQ(changed.fromChunks, c.fromChunks) << c.name;
        EXPECT_EQ(changed.copyBytes, fs::file_size(root.path() / "patch/4/files/pack.bin.gz"));
        // Worked out here from the two published indexes.
        std::uint64_t expected = changed.copyBytes;
        if (c.fromChunks) {
            // The old file is cut afresh from its content instead of reading the old index, which
            // is why the case with a relabelled index expects the same result as plain edits.
            std::set<std::string> known;
            for (std::size_t at = 0; const std::uint32_t length : chunkLengths(pack)) {
                known.insert(hashText(
                    chunkHash({reinterpret_cast<const std::uint8_t*>(pack.data()) + at, length})));
                at += length;
            }
            expected = fs::file_size(root.path() / "patch/4/chunks/pack.bin.idx");
            for (const IndexedChunk& chunk : indexOf(root, 4, "pack.bin").chunks) {
                // insert reports true only for a hash not seen before, so a chunk occurring twice
                // in the new file is paid for once: a 5000-byte segment adds 5000 the first time
                // and 0 the second.
                expected += known.insert(hashText(chunk.hash)).second ? chunk.compressedLength : 0;
            }
        }
        EXPECT_EQ(changed.bytes, expected) << c.name;
        // With everything new there is nothing to reuse, so the bound does not apply. The name is
        // wrapped in a string because comparing the bare pointers would compare addresses.
        if (c.fromChunks && std::string(c.name) != "everything new") {
            EXPECT_LT(changed.bytes, changed.copyBytes / 10) << c.name;
        }
    }
}

// A launcher finds chunks in every old file it replaces or no longer lists: a file
// moved to a new name, or two files trading places, cost their indexes only.
TEST_F(PublishTest, MovedAndSwappedFilesAreEstimatedFromTheirOldNames) {
    const std::string first = mixedContent(4 * 1024 * 1024, 11);
    const std::string second = mixedContent(4 * 1024 * 1024, 12);
    struct Case {
        const char* name;
        std::map<std::string, std::string> next;
    };
    const Case cases[] = {
        {"moved", {{"moved/a.pak", first}, {"b.pak", second}}},
        {"swapped", {{"a.pak", second}, {"b.pak", first}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        TempDir source;
        source.write("a.pak", first);
        source.write("b.pak", second);
        // The local variable hides the fixture's method of the same name, so the call needs this.
        PublishOptions options = this->options();
        options.gameDir = source.path();
        options.serverRoot = root.path();
        ASSERT_TRUE(publish(options).ok());
        // Both old names go first; otherwise the moved case would still have a.pak and would test
        // a copy instead of a move.
        fs::remove(source.path() / "a.pak");
        fs::remove(source.path() / "b.pak");
        for (const auto& [path, content] : c.next) {
            source.write(path, content);
        }
        options.version = 4;
        const ToolResult<PublishSummary> summary = publish(options);
        ASSERT_TRUE(summary.ok());
        // Without this the loop below would pass on an empty summary.
        EXPECT_FALSE(summary->changedFiles.empty());
        for (const DownloadEstimate& file : summary->changedFiles) {
            EXPECT_TRUE(file.fromChunks) << file.path;
            // The expected download equals the size of the index, so not a single segment may be
            // counted.
            EXPECT_EQ(file.bytes,
                      fs::file_size(root.path() / "patch/4/chunks" / (file.path + ".idx")))
                << file.path << ": the index only";
        }
    }
}

TEST_F(PublishTest, NewsAndLauncherAreKeptByLaterPublishes) {
    game.write("x", "1");
    TempDir extra;
    extra.write("news.txt", "Title\nBody\nFooter\nhttp://example.invalid/\n");
    extra.write("launcher", "new launcher");
    PublishOptions first = options();
    first.newsFile = extra.path() / "news.txt";
    first.launcherFile = extra.path() / "launcher";
    first.launcherVersion = 102;
    ASSERT_TRUE(publish(first).ok());
    EXPECT_EQ(server.read("patch/news.txt"), extra.read("news.txt"));
    EXPECT_EQ(server.read("patch/latest_launcher.exe"), "new launcher");

    // These options name neither news nor a launcher, so what the manifest says about the launcher
    // afterwards has to come from the tree the first publish left.
    PublishOptions second = options();
    second.version = 4;
    ASSERT_TRUE(publish(second).ok());
    // Only the game version moves on. The launcher keeps version 102, its digest and its size, 12
    // bytes for the text written above.
    EXPECT_EQ(server.read("patch/latest.txt"),
              "game_version = 4\nlauncher_version = 102\nlauncher_checksum = " +
                  sha256Hex("new launcher") + "\nlauncher_size = 12\n");
    // Publishing version 4 does not remove version 3.
    EXPECT_TRUE(fs::exists(server.path() / "patch/3/checksumms.txt"));
}

TEST_F(PublishTest, BadInputLeavesTheServerTreeAsItWas) {
    game.write("x", "1");
    ASSERT_TRUE(publish(options()).ok());
    // Kept as the reference: after each failed attempt the manifest must still be this text, byte
    // for byte.
    const std::string manifest = server.read("patch/latest.txt");

    PublishOptions missing = options();
    missing.gameDir = game.path() / "nope";
    missing.version = 5;
    PublishOptions badNews = options();
    badNews.newsFile = game.path() / "no-news";
    badNews.version = 5;
    PublishOptions noVersion = options();
    noVersion.version = 0;
    PublishOptions unreadable = options();
    unreadable.version = 5;
    // On Windows the file is blocked only while this object lives, so it has to outlast the loop.
    UnopenableFile unreadableFile = createUnreadableRegularFile(game.path() / "unreadable");

    for (const PublishOptions& bad : {missing, badNews, noVersion, unreadable}) {
        const ToolResult<PublishSummary> failure = publish(bad);
        ASSERT_FALSE(failure.ok());
        EXPECT_FALSE(failure.error().message.empty());
        EXPECT_EQ(server.read("patch/latest.txt"), manifest);
        // A failure may leave neither the new version's folder nor the working folder in which it
        // was being put together.
        EXPECT_FALSE(fs::exists(server.path() / "patch/5"));
        EXPECT_FALSE(fs::exists(server.path() / "patch/.publishing"));
    }
}

TEST_F(PublishTest, NextVersionSharesExactlyTheUnchangedCopies) {
    // Large enough for copies with indexes.
    constexpr std::size_t SAME_SIZE = 3000000;
    constexpr std::size_t EDITED_SIZE = 2000000;
    game.write("same.bin", mixedContent(SAME_SIZE, 2));
    game.write("dir/edited.bin", mixedContent(EDITED_SIZE, 3));
    game.write("gone.txt", "removed later");
    game.write("small.txt", "unchanged and small");
    const ToolResult<PublishSummary> first = publish(options());
    ASSERT_TRUE(first.ok());
    // There is no earlier version to share with, so all four files are compressed.
    EXPECT_EQ(first->compressedFiles, 4u);

    // Same size and time stamp, other content: only the content tells the change.
    const fs::path edited = game.path() / "dir/edited.bin";
    // The old time is put back after the rewrite, and the new content has the same length, so
    // neither size nor time reveals the edit.
    const auto stamp = fs::last_write_time(edited);
    game.write("dir/edited.bin", mixedContent(EDITED_SIZE, 4));
    fs::last_write_time(edited, stamp);
    game.write("new.txt", "added");
    fs::remove(game.path() / "gone.txt");
    PublishOptions next = options();
    // Without a version, publish takes the one after the current: 3 becomes 4.
    next.version.reset();
    const ToolResult<PublishSummary> second = publish(next);
    ASSERT_TRUE(second.ok());

    EXPECT_EQ(second->version, 4);
    EXPECT_EQ(second->previousVersion, 3);
    // Shared are same.bin and small.txt; compressed are the edited file and new.txt. The removed
    // gone.txt counts in neither.
    EXPECT_EQ(second->sharedFiles, 2u);
    EXPECT_EQ(second->compressedFiles, 2u);
    const fs::path v3 = server.path() / "patch/3/files";
    const fs::path v4 = server.path() / "patch/4/files";
    // equivalent asks whether both names lead to the same file on disk, not whether the bytes
    // match, so an identical second copy would fail here.
    EXPECT_TRUE(fs::equivalent(v3 / "same.bin.gz", v4 / "same.bin.gz"));
    EXPECT_FALSE(fs::equivalent(v3 / "dir/edited.bin.gz", v4 / "dir/edited.bin.gz"));
    // An unchanged copy keeps its index; a changed one gets its own.
    const fs::path i3 = server.path() / "patch/3/chunks";
    const fs::path i4 = server.path() / "patch/4/chunks";
    EXPECT_TRUE(fs::equivalent(i3 / "same.bin.idx", i4 / "same.bin.idx"));
    EXPECT_FALSE(fs::equivalent(i3 / "dir/edited.bin.idx", i4 / "dir/edited.bin.idx"));
    EXPECT_EQ(indexOf(server, 4, "dir/edited.bin").fileSize, EDITED_SIZE);
    // A small copy is shared without an index.
    EXPECT_TRUE(fs::equivalent(v3 / "small.txt.gz", v4 / "small.txt.gz"));
    EXPECT_FALSE(fs::exists(i4 / "small.txt.idx"));
    EXPECT_EQ(gunzip(v4 / "dir/edited.bin.gz"), game.read("dir/edited.bin"));
    // Only the new copies count as written; shared copies, lists and indexes are left out of the
    // sum.
    EXPECT_EQ(second->bytesWritten,
              fs::file_size(v4 / "dir/edited.bin.gz") + fs::file_size(v4 / "new.txt.gz"));
    auto before = listLines(server.read("patch/3/checksumms.txt"));
    auto after = listLines(server.read("patch/4/checksumms.txt"));
    EXPECT_EQ(after["same.bin"], before["same.bin"]);
    EXPECT_NE(after["dir/edited.bin"], before["dir/edited.bin"]);
    EXPECT_EQ(after.count("gone.txt"), 0u);
    // The first 17 characters are the complete game_version line with its line break, so a version
    // such as 40 would not pass.
    EXPECT_EQ(server.read("patch/latest.txt").substr(0, 17), "game_version = 4\n");
}

// The source record spares reading a file only where its stamp cannot hide a change;
// otherwise the content decides, and a changed file is always published anew.
TEST_F(PublishTest, TheSourceRecordIsTrustedOnlyForAnUntouchedSettledFile) {
    constexpr std::int64_t HOUR_NS = 3600LL * 1'000'000'000;
    const std::string content = mixedContent(100000, 11);
    const std::string other = mixedContent(100000, 12);
    struct Case {
        const char* name;
        // The files are written moments before publishing. A margin of minus one hour makes them
        // count as settled at once, without a wait; plus one hour makes them too fresh for their
        // stamp to be relied on.
        std::int64_t firstMargin;  // the racy margin when the record is written
        std::function<void(const TempDir&, const TempDir&)> change;
        // Files the record spared from being read. A file can be shared without this, as in the
        // case within the margin: 0 vouched but 1 shared, because reading it showed the same
        // content.
        std::size_t vouched;
        std::size_t shared;
    };
    const Case cases[] = {
        {"untouched", -HOUR_NS, [](const TempDir&, const TempDir&) {}, 1, 1},
        {"stamped within the margin", HOUR_NS, [](const TempDir&, const TempDir&) {}, 0, 1},
        {"edited in place", -HOUR_NS,
         [](const TempDir& g, const TempDir&) { g.write("a.bin", "shorter"); }, 0, 0},
        {"another file put in its place with the old time", -HOUR_NS,
         [&other](const TempDir& g, const TempDir&) {
             const fs::path file = g.path() / "a.bin";
             // The replacement has the old file's size, 100000 bytes, and is given its time, so
             // neither of these can show the change. After the rename the folder holds one file
             // again.
             const auto stamp = fs::last_write_time(file);
             g.write("a.bin.new", other);
             fs::last_write_time(g.path() / "a.bin.new", stamp);
             fs::rename(g.path() / "a.bin.new", file);
         },
         0, 0},
        {"record damaged", -HOUR_NS,
         [](const TempDir&, const TempDir& s) { s.write("patch/.source_record.txt", "junk"); }, 0,
         1},
    };
    for (const Case& c : cases) {
        TempDir root;
        // Earlier cases altered or replaced the file in the shared game folder, so each starts by
        // writing it again.
        game.write("a.bin", content);
        PublishOptions first = options();
        first.serverRoot = root.path();
        first.racyMarginNs = c.firstMargin;
        ASSERT_TRUE(publish(first).ok()) << c.name;
        c.change(game, root);
        PublishOptions next = first;
        next.version = 4;
        const ToolResult<PublishSummary> summary = publish(next);
        ASSERT_TRUE(summary.ok()) << c.name;
        EXPECT_EQ(summary->vouchedFiles, c.vouched) << c.name;
        EXPECT_EQ(summary->sharedFiles, c.shared) << c.name;
        // Whichever way the decision went, the published copy must unpack to what the game folder
        // holds now.
        EXPECT_EQ(gunzip(root.path() / "patch/4/files/a.bin.gz"), game.read("a.bin")) << c.name;
    }
}

TEST_F(PublishTest, PreviousCopiesThatCannotBeTrustedAreNotShared) {
    game.write("a.bin", mixedContent(100000, 5));
    // The damage is confined to the folder of version 3, while the game file and the source record
    // stay intact. An unchanged source alone is thus not enough for sharing: the earlier copy must
    // exist, have its listed size and have a content record. The appended x makes it one byte too
    // long.
    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> cases = {
        {"content record missing",
         [](const fs::path& v) { fs::remove(v / "content_digests.txt"); }},
        {"copy of another size than listed",
         [](const fs::path& v) { std::ofstream(v / "files/a.bin.gz", std::ios::app) << 'x'; }},
        {"copy missing", [](const fs::path& v) { fs::remove(v / "files/a.bin.gz"); }},
    };
    for (const auto& [name, damage] : cases) {
        TempDir root;
        PublishOptions first = options();
        first.serverRoot = root.path();
        ASSERT_TRUE(publish(first).ok()) << name;
        damage(root.path() / "patch/3");
        PublishOptions again = first;
        again.version = 4;
        const ToolResult<PublishSummary> summary = publish(again);
        ASSERT_TRUE(summary.ok()) << name;
        EXPECT_EQ(summary->sharedFiles, 0u) << name;
        EXPECT_EQ(gunzip(root.path() / "patch/4/files/a.bin.gz"), game.read("a.bin")) << name;
    }
}

TEST_F(PublishTest, AnyNumberOfJobsGivesTheSameTree) {
    for (int i = 0; i < 24; ++i) {
        // Sizes run from 1000 bytes to 223000 and repeat every seven files, so parallel jobs take
        // unequal times and may finish out of order.
        game.write("f" + std::to_string(i), mixedContent(1000 + 37000 * (i % 7), 10 + i));
    }
    std::map<unsigned, std::string> lists;
    for (unsigned jobs : {1u, 3u, 8u}) {
        // A new root for each count leaves no earlier version to share with, so each run
        // compresses all the files itself.
        TempDir root;
        PublishOptions o = options();
        o.serverRoot = root.path();
        o.jobs = jobs;
        ASSERT_TRUE(publish(o).ok());
        lists[jobs] = root.read("patch/3/checksumms.txt");
    }
    // The list holds each copy's size and SHA-256, so equal lists mean equal copies without
    // comparing the files one by one.
    EXPECT_EQ(lists[1], lists[3]);
    EXPECT_EQ(lists[1], lists[8]);
    // Rules out that the lists agree only because they are empty or incomplete.
    EXPECT_EQ(listLines(lists[1]).size(), 24u);
}

}  // namespace
