/*
 * Publishes small trees, damages them in one way at a time and compares the exact problem lines
 * that verifyTree reports. The first fixture covers lists, copies, the launcher and mirrors,
 * reading the tree from disk and over HTTP; the second covers chunk lists and indexes, from disk.
 * To reach one particular check, the helpers rewrite whatever other files describe the damaged
 * one, so that earlier checks still pass. Tables of cases share one published tree, so each case
 * must be undone before the next runs.
 */
#include "tools/tavrin_patch/verify/verify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include "tests/support/gzip_data.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tools/tavrin_patch/publish/publish.h"
#include "update/format/checksums.h"
#include "update/format/chunk_index.h"
#include "update/format/chunk_list.h"

namespace fs = std::filesystem;

namespace {

// Writes a list of the tree and its compressed copy, as publish does.
void writeText(const TempDir& tree, const std::string& name, const std::string& text) {
    tree.write(name, text);
    // Remade together with the text, because a compressed list that does not unpack to its plain
    // one is a problem of its own.
    tree.write(name + ".gz", gzipMember(text));
}

class VerifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The blank in the name makes the ordinary fetches by address cover a character that has
        // to be encoded.
        game.write("data/level 1.map", std::string(50000, 'm') + "end");
        game.write("readme.txt", "hello");
        PublishOptions options;
        options.gameDir = game.path();
        options.serverRoot = server.path();
        // The paths under patch/2 used throughout the tests depend on this number.
        options.version = 2;
        ASSERT_TRUE(publish(options).ok());
    }

    // Replaces field `field` (0 to 4) of the list line of `path`.
    void setListField(const std::string& path, std::size_t field, const std::string& value) {
        std::istringstream in(server.read("patch/2/checksumms.txt"));
        std::string list;
        for (std::string line; std::getline(in, line);) {
            // The tab after the path keeps a longer name that begins the same way from matching.
            if (line.rfind(path + '\t', 0) == 0) {
                std::vector<std::string> fields;
                std::istringstream split(line);
                for (std::string f; std::getline(split, f, '\t');) {
                    fields.push_back(f);
                }
                // The fields are path, unpacked size, compressed size, CRC-32 and SHA-256 of the
                // copy, in that order. The index must be below 5 and the line must have all five
                // fields, as the line is put together again from exactly these.
                fields[field] = value;
                line = fields[0] + '\t' + fields[1] + '\t' + fields[2] + '\t' + fields[3] + '\t' +
                       fields[4];
            }
            list += line + '\n';
        }
        writeText(server, "patch/2/checksumms.txt", list);
    }

    // Gives readme.txt another copy, listed with the copy's own size and digest.
    void replaceCopyKeepingTheListTrue(const std::string& copy) {
        // The unpacked size and CRC-32 in the list stay those of "hello", so whatever is found
        // must come from unpacking the copy and not from its size or digest.
        server.write("patch/2/files/readme.txt.gz", copy);
        setListField("readme.txt", 2, std::to_string(copy.size()));
        setListField("readme.txt", 4, sha256Hex(copy));
    }

    std::vector<std::string> problems(bool byAddress) {
        VerifyOptions options;
        options.tree = byAddress ? http.address() : server.path().string();
        return verifyTree(options).problems;
    }

    TempDir game;
    TempDir extra;
    TempDir server;
    // Declared after `server` because it is initialised from that path. Members are destroyed in
    // reverse order, so the HTTP server also goes before the directory it serves.
    TestHttpServer http{server.path()};
};

TEST_F(VerifyTest, AGoodTreePassesOnDiskAndByAddress) {
    for (bool byAddress : {false, true}) {
        VerifyOptions options;
        options.tree = byAddress ? http.address() : server.path().string();
        VerifyReport report = verifyTree(options);
        EXPECT_EQ(report.problems, std::vector<std::string>()) << byAddress;
        EXPECT_EQ(report.version, 2);
        EXPECT_EQ(report.filesChecked, 2u);
    }
}

TEST_F(VerifyTest, NamesWithAddressCharactersAreFetchedByAddress) {
    // In an address "#" starts a fragment and "%" an escape, so this name sent as it stands would
    // ask for another path.
    game.write("data/#1 100%.txt", "hash, blank and percent");
    PublishOptions options;
    options.gameDir = game.path();
    options.serverRoot = server.path();
    options.version = 3;
    ASSERT_TRUE(publish(options).ok());
    for (bool byAddress : {false, true}) {
        EXPECT_EQ(problems(byAddress), std::vector<std::string>()) << byAddress;
    }
}

TEST_F(VerifyTest, FindsEachKindOfBrokenTree) {
    const std::string copy = "patch/2/files/readme.txt.gz: ";
    struct Case {
        std::string name;
        std::function<void()> damage;
        std::vector<std::string> expected;
    };
    // The table is built while the tree is still sound, so expected texts that read a file size
    // see the published copy; the damage runs later, in the loop. The copy "hello" has no gzip
    // magic bytes and counts as plain content, whereas the damaged one begins with them and so
    // must be a whole stream. "jello" is as long as "hello", which leaves only the CRC-32 to
    // differ.
    const std::vector<Case> cases = {
        {"missing copy",
         [&] { fs::remove(server.path() / "patch/2/files/readme.txt.gz"); },
         {copy + "missing"}},
        {"wrong compressed size",
         [&] { setListField("readme.txt", 2, "999"); },
         {copy + std::to_string(fs::file_size(server.path() / "patch/2/files/readme.txt.gz")) +
          " bytes, listed 999"}},
        {"wrong digest",
         [&] { setListField("readme.txt", 4, std::string(64, 'a')); },
         {copy + "SHA-256 differs from the list"}},
        {"a plain copy is its own content, as for a launcher",
         [&] { replaceCopyKeepingTheListTrue("hello"); },
         {}},
        {"damaged gzip",
         [&] { replaceCopyKeepingTheListTrue("\x1f\x8b" + std::string("not deflate")); },
         {copy + "not a complete gzip stream (damaged data)"}},
        {"gzip cut short",
         [&] { replaceCopyKeepingTheListTrue(gzipMember("hello").substr(0, 15)); },
         {copy + "not a complete gzip stream (ends early)"}},
        {"unpacks to other content",
         [&] { replaceCopyKeepingTheListTrue(gzipMember("jello")); },
         {copy + "unpacks with CRC-32 " + crcHexOf("jello") + ", listed " + crcHexOf("hello")}},
        {"wrong unpacked size",
         [&] { setListField("readme.txt", 1, "6"); },
         {copy + "unpacks to 5 bytes, listed 6"}},
        {"a compressed list of another text",
         [&] { server.write("patch/2/checksumms.txt.gz", gzipMember("readme.txt\n")); },
         {"patch/2/checksumms.txt.gz: does not unpack to patch/2/checksumms.txt"}},
        {"a compressed list that is not gzip",
         [&] { server.write("patch/2/checksumms.txt.gz", server.read("patch/2/checksumms.txt")); },
         {"patch/2/checksumms.txt.gz: is not a whole gzip stream"}},
        {"list missing",
         [&] { fs::remove(server.path() / "patch/2/checksumms.txt"); },
         {"patch/2/checksumms.txt: missing"}},
        {"list line a client drops",
         [&] { writeText(server, "patch/2/checksumms.txt", "only\ttwo\n"); },
         {"patch/2/checksumms.txt: line 1 is not a file entry",
          "patch/2/checksumms.txt: lists no files"}},
        {"manifest a client cannot read",
         [&] { server.write("patch/latest.txt", "game_version\n"); },
         {"patch/latest.txt: a client cannot read it: no '=' found on line #1"}},
    };
    for (const Case& c : cases) {
        // These three, with the compressed list that writeText makes again, are the files the
        // cases touch. A case that damages another file needs that file saved and restored here
        // too.
        const std::string list = server.read("patch/2/checksumms.txt");
        const std::string manifest = server.read("patch/latest.txt");
        const std::string gz = server.read("patch/2/files/readme.txt.gz");
        c.damage();
        for (bool byAddress : {false, true}) {
            // The wording has to be the same both ways, so a file the HTTP server does not have is
            // reported as missing just like one absent on disk.
            EXPECT_EQ(problems(byAddress), c.expected) << c.name << (byAddress ? " (address)" : "");
        }
        writeText(server, "patch/2/checksumms.txt", list);
        server.write("patch/latest.txt", manifest);
        server.write("patch/2/files/readme.txt.gz", gz);
    }
}

TEST_F(VerifyTest, ALauncherThatDiffersFromTheManifestIsAProblem) {
    // Kept outside the game directory, so that the launcher is not published as one of the game's
    // files.
    extra.write("launcher.exe", "new launcher");
    PublishOptions options;
    options.gameDir = game.path();
    options.serverRoot = server.path();
    options.launcherFile = extra.path() / "launcher.exe";
    options.launcherVersion = 102;
    ASSERT_TRUE(publish(options).ok());
    EXPECT_EQ(problems(false), std::vector<std::string>());

    server.write("patch/latest_launcher.exe", "tampered launcher");
    const std::string launcher = "patch/latest_launcher.exe: ";
    // A wrong size does not end the check: the digest is compared as well. "new launcher" has 12
    // bytes and "tampered launcher" has 17.
    EXPECT_EQ(problems(true),
              (std::vector<std::string>{launcher + "17 bytes, launcher_size says 12",
                                        launcher + "SHA-256 differs from launcher_checksum"}));
    fs::remove(server.path() / "patch/latest_launcher.exe");
    EXPECT_EQ(problems(false), std::vector<std::string>{launcher + "missing"});
}

TEST_F(VerifyTest, EachListedMirrorIsCheckedAgainstTheTree) {
    // Each mirror holds a copy of the tree, spoiled in its own way; the lines expected
    // are among the problems of its mirror.
    struct Mirror {
        const char* name;
        std::function<void(TempDir&)> spoil;
        std::vector<std::string> expected;
    };
    const std::string differs = ": differs from the first server's";
    const std::string copy = "patch/2/files/readme.txt.gz";
    // The extra line feed in the last two rows leaves the entries as they were, so these mirrors
    // are caught by comparing the texts with the first server's.
    const Mirror mirrors[] = {
        {"faithful", [](TempDir&) {}, {}},
        {"a copy with other bytes of the same size",
         [&](TempDir& tree) { tree.write(copy, gzipMember("hullo")); },
         {copy + ": SHA-256 differs from the list"}},
        {"another list",
         [](TempDir& tree) {
             writeText(tree, "patch/2/checksumms.txt", tree.read("patch/2/checksumms.txt") + "\n");
         },
         {"patch/2/checksumms.txt" + differs}},
        {"another manifest",
         [](TempDir& tree) {
             tree.write("patch/latest.txt", tree.read("patch/latest.txt") + "\n");
         },
         {"patch/latest.txt" + differs}},
    };
    // Both vectors keep directories and servers alive until verifyTree has run. The servers are
    // declared second and so are destroyed first, before the directories they serve.
    std::vector<std::unique_ptr<TempDir>> copies;
    std::vector<std::unique_ptr<TestHttpServer>> servers;
    // The list opens with a comment line, which must not be counted as a mirror.
    std::string list = "# copies of the tree\n";
    for (const Mirror& mirror : mirrors) {
        copies.push_back(std::make_unique<TempDir>());
        // Copied before mirrors.txt is written, so no mirror carries a list of mirrors itself.
        fs::copy(server.path() / "patch", copies.back()->path() / "patch",
                 fs::copy_options::recursive);
        mirror.spoil(*copies.back());
        servers.push_back(std::make_unique<TestHttpServer>(copies.back()->path()));
        list += servers.back()->address() + "\n";
    }
    server.write("patch/mirrors.txt", list);

    VerifyOptions options;
    options.tree = http.address();
    const VerifyReport report = verifyTree(options);
    // The first server is sound, and the faults of the mirrors must stay out of its own problems.
    EXPECT_EQ(report.problems, std::vector<std::string>());
    ASSERT_EQ(report.mirrors.size(), std::size(mirrors));
    for (std::size_t index = 0; index < std::size(mirrors); ++index) {
        SCOPED_TRACE(mirrors[index].name);
        // Mirrors are reported in the order of the list, which is what lets the index pair them
        // with the table.
        EXPECT_EQ(report.mirrors[index].address, servers[index]->address());
        const std::vector<std::string>& found = report.mirrors[index].problems;
        EXPECT_EQ(found.empty(), mirrors[index].expected.empty());
        for (const std::string& line : mirrors[index].expected) {
            EXPECT_NE(std::find(found.begin(), found.end(), line), found.end()) << line;
        }
        // A differing manifest or list does not stop the check of a mirror; both files are still
        // looked at.
        EXPECT_EQ(report.mirrors[index].filesChecked, 2u);
    }
}

// A tree whose chunk list, indexes and copies a forger keeps consistent with each
// other: only inflating the segments alone tells a bad one.
class ChunkVerifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string content;
        // Numbers that jump about but are the same on every run: 0, 7919, 15838 and so on,
        // wrapping at 100003, so that i = 13 gives 2944. They compress far less than a repeated
        // letter would, which gives the copy several chunks. About 68,000 numbers are needed, so
        // the product stays near 540 million, well within an int.
        for (int i = 0; content.size() < 400000; ++i) {
            content += std::to_string(i * 7919 % 100003) + (i % 3 == 0 ? "\n" : " ");
        }
        game.write("pack.bin", content);
        game.write("readme.txt", "hello");
        PublishOptions options;
        options.gameDir = game.path();
        options.serverRoot = server.path();
        options.version = 2;
        ASSERT_TRUE(publish(options).ok());
        index = *readChunkIndex(server.read(INDEX)).index;
        // The cases below change the third chunk, so there must be at least three.
        ASSERT_GT(index.chunks.size(), 2u);
    }

    // Writes `copy` as pack.bin's copy, with the list row, the index and the chunk
    // list row made to agree with it.
    void forgeCopy(const std::string& copy) {
        // Changes the member `index` itself, so the caller has to put it back. The digest of the
        // unpacked file in the index is left alone, as are the unpacked size and CRC-32 in the
        // list.
        index.copySize = copy.size();
        index.copySha256 = *sha256FromText(sha256Hex(copy));
        server.write("patch/2/files/pack.bin.gz", copy);
        std::string list;
        for (const std::string& line : listLines(server.read("patch/2/checksumms.txt"))) {
            ListedFile row = *parseListLine(line);
            if (row.path == "pack.bin") {
                row.compressedSize = static_cast<std::int64_t>(copy.size());
                row.sha256 = sha256Hex(copy);
            }
            list += listLine(row);
        }
        writeText(server, "patch/2/checksumms.txt", list);
        // Has to come last: the rows of the chunk list are built from the file list, which must
        // already hold the new size and digest.
        forgeIndex(chunkIndexBytes(index));
    }

    // Writes `bytes` as pack.bin's index, with the chunk list row made to agree.
    void forgeIndex(const std::string& bytes) {
        // Written first, because the loop reads every index back from disk to take its size and
        // digest.
        server.write(INDEX, bytes);
        std::string chunks;
        for (const std::string& line : listLines(server.read("patch/2/checksumms.txt"))) {
            // A chunk list row repeats the whole file list row and adds the size and digest of the
            // index, both filled in below.
            ChunkListEntry entry{*parseListLine(line), 0, ""};
            // Small copies have no index and no row.
            if (!fs::exists(server.path() / ("patch/2/chunks/" + entry.file.path + ".idx"))) {
                continue;
            }
            const std::string indexBytes =
                server.read("patch/2/chunks/" + entry.file.path + ".idx");
            entry.indexSize = indexBytes.size();
            entry.indexSha256 = sha256Hex(indexBytes);
            chunks += chunkListLine(entry);
        }
        writeText(server, "patch/2/chunks.txt", chunks);
    }

    std::vector<std::string> problems() {
        VerifyOptions options;
        options.tree = server.path().string();
        return verifyTree(options).problems;
    }

    static constexpr const char* INDEX = "patch/2/chunks/pack.bin.idx";
    TempDir game;
    TempDir server;
    // The index as published, from which the cases make their forgeries.
    ChunkIndex index;
};

TEST_F(ChunkVerifyTest, FindsEveryBadIndexAndSegment) {
    const std::string at = std::string(INDEX) + ": ";
    const std::string count = std::to_string(index.chunks.size());
    // Segments lie one after another, so the second starts where the first ends: with a first
    // segment of 1000 bytes at byte 10, that is byte 1010.
    const std::string second =
        std::to_string(index.firstSegmentOffset + index.chunks[0].compressedLength);
    struct Case {
        std::string name;
        std::function<void()> damage;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"a sound tree", [] {}, {}},
        {"no chunk list, as an older publisher's tree",
         [&] { fs::remove(server.path() / "patch/2/chunks.txt"); },
         {}},
        {"lengths moved between two chunks",
         [&] {
             // One byte moves from the first chunk to the second, so the total is unchanged and
             // gives nothing away. The second length is now wrong too, but only the first bad
             // segment is reported.
             ChunkIndex lying = index;
             lying.chunks[0].unpackedLength -= 1;
             lying.chunks[1].unpackedLength += 1;
             forgeIndex(chunkIndexBytes(lying));
         },
         {at + "segment 1 of " + count + " at byte 10 does not inflate alone to " +
          std::to_string(index.chunks[0].unpackedLength - 1) + " bytes"}},
        {"segment lengths moved between two chunks",
         [&] {
             // The second segment loses its last byte to the third. Its start stays true, so the
             // expected offset is that of the sound tree.
             ChunkIndex lying = index;
             lying.chunks[1].compressedLength -= 1;
             lying.chunks[2].compressedLength += 1;
             forgeIndex(chunkIndexBytes(lying));
         },
         {at + "segment 2 of " + count + " at byte " + second + " does not inflate alone to " +
          std::to_string(index.chunks[1].unpackedLength) + " bytes"}},
        {"a chunk hash that lies",
         [&] {
             // One flipped bit in the hash. The lengths stay true, so the segment inflates to the
             // right size and only the comparison of hashes can fail.
             ChunkIndex lying = index;
             lying.chunks[1].hash[0] ^= 1;
             forgeIndex(chunkIndexBytes(lying));
         },
         {at + "segment 2 of " + count + " at byte " + second +
          " inflates to other bytes than its chunk hash"}},
        {"two segments swapped",
         [&] {
             // The segments and their index entries are swapped alike, so each still inflates
             // alone and matches its hash. Only the order is wrong, which shows in the checksum at
             // the end of the gzip stream and in the digest of the whole file.
             std::string copy = server.read("patch/2/files/pack.bin.gz");
             // Offset and lengths are taken before the entries are swapped below; afterwards the
             // first length would belong to the other segment.
             const std::size_t first = index.firstSegmentOffset;
             const std::size_t a = index.chunks[0].compressedLength;
             const std::size_t b = index.chunks[1].compressedLength;
             copy = copy.substr(0, first) + copy.substr(first + a, b) + copy.substr(first, a) +
                    copy.substr(first + a + b);
             std::swap(index.chunks[0], index.chunks[1]);
             forgeCopy(copy);
         },
         {"patch/2/files/pack.bin.gz: not a complete gzip stream (damaged data)",
          at + "the chunks make up a file of another SHA-256 than the index's"}},
        {"an index of another copy",
         [&] {
             // The chunk list is made to agree with this index, so the only contradiction left is
             // between the index and the file list about the copy's digest.
             ChunkIndex other = index;
             other.copySha256[0] ^= 1;
             forgeIndex(chunkIndexBytes(other));
         },
         {at + "describes another compressed copy than the list's"}},
        {"an index the reader refuses",
         [&] { forgeIndex("TVCHUNK0"); },
         {at + "the file is not a chunk index of this format"}},
        {"an index other than listed",
         [&] { server.write(INDEX, "other"); },
         {at + "size or SHA-256 differs from the chunk list"}},
        {"an index missing", [&] { fs::remove(server.path() / INDEX); }, {at + "missing"}},
        {"a line that is not an entry",
         [&] {
             writeText(server, "patch/2/chunks.txt",
                       "pack.bin\t1\n" + server.read("patch/2/chunks.txt"));
         },
         {"patch/2/chunks.txt: line 1 is not a chunk list entry"}},
    };
    // Covers the files the cases write or remove; a case that touches another must add it here, or
    // its damage carries over into the next.
    const std::vector<std::string> names = {"patch/2/checksumms.txt",
                                            "patch/2/chunks.txt",
                                            "patch/2/checksumms.txt.gz",
                                            "patch/2/chunks.txt.gz",
                                            INDEX,
                                            "patch/2/files/pack.bin.gz"};
    const ChunkIndex original = index;
    for (const Case& c : cases) {
        std::vector<std::string> saved;
        for (const std::string& name : names) {
            saved.push_back(server.read(name));
        }
        c.damage();
        EXPECT_EQ(problems(), c.expected) << c.name;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Writing the saved bytes also brings back files that the case removed.
            server.write(names[i], saved[i]);
        }
        // The case with swapped segments changes the member, and later cases start from it.
        index = original;
    }
}

}  // namespace
