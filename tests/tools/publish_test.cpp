/*
 * Publishes a temporary game folder into a temporary server tree, then checks the files publish()
 * leaves there and the summary it returns. The fixture supplies both folders and base options for
 * version 3, which the tests copy and alter. Compressed copies are read back with zlib and hashed
 * with OpenSSL here, so the list is checked against values worked out apart from the publishing
 * code. Several tests publish more than once into one tree, because shared copies and carried-over
 * launcher data depend on what an earlier publish left.
 */
#include "tools/tavrin_patch/publish.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "tests/support/temp_dir.h"
#include "tests/support/unopenable_file.h"

namespace fs = std::filesystem;

namespace {

// Reads until gzread returns 0 at the end or a negative count on an error. A damaged copy
// therefore yields only what was read before the error, and the caller's comparison with the
// source shows the difference.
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
        // Each half byte is written on its own, which keeps leading zeros: the byte 0x0A gives
        // "0a". The shifts and masks yield ints, so the stream prints digits and not raw
        // characters.
        hex << std::hex << (digest[i] >> 4) << (digest[i] & 15);
    }
    return hex.str();
}

// Content that compresses neither to nothing nor not at all, spanning several blocks.
std::string mixedContent(std::size_t size, unsigned seed) {
    // The generator is seeded explicitly, so a given size and seed give the same bytes on every
    // run, while another seed gives other content of the same size.
    std::mt19937 random(seed);
    std::string content;
    while (content.size() < size) {
        content += random() % 2 == 0 ? std::string(1 + random() % 300, 'r')
                                     : std::to_string(random()) + ";";
    }
    // The last piece may overshoot by up to 299 bytes; cutting it makes the size exact, which
    // tests comparing files of equal size rely on.
    content.resize(size);
    return content;
}

// The list's lines by path.
std::map<std::string, std::string> listLines(const std::string& list) {
    std::map<std::string, std::string> lines;
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);) {
        // The key is the text before the first tab. A path listed twice would keep only its last
        // line, so the map's size counts distinct paths.
        lines[line.substr(0, line.find('\t'))] = line;
    }
    return lines;
}

class PublishTest : public ::testing::Test {
protected:
    TempDir game;
    TempDir server;
    // Returns a fresh copy each time, so a test can alter one set of options without affecting the
    // next.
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
    for (int stretch = 0; stretch < 6; ++stretch) {
        // Even stretches are noise and odd ones are runs of 'x', so 3 of the 6 stretches, 270000
        // bytes, hardly compress. The size limit below is built on that figure.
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
        // This must stop the test on a mismatch, since the checks below index up to fields[4].
        ASSERT_EQ(fields.size(), 5u) << line;
        paths.push_back(fields[0]);
        fs::path gz = server.path() / "patch/3/files" / (fields[0] + ".gz");
        EXPECT_EQ(gunzip(gz), game.read(fields[0]));
        // The second field is the size of the source file, while the third and fifth describe the
        // compressed copy: its size and its SHA-256.
        EXPECT_EQ(fields[1], std::to_string(game.read(fields[0]).size()));
        EXPECT_EQ(fields[2], std::to_string(fs::file_size(gz)));
        EXPECT_EQ(fields[4], sha256Hex(server.read("patch/3/files/" + fields[0] + ".gz")));
    }
    EXPECT_EQ(paths,
              (std::vector<std::string>{"a/c d.bin", "b.txt", "empty", "large.bin", "noisy.bin"}));
    // The noise is stored, the rest deflated: little more than the noise remains.
    EXPECT_LT(fs::file_size(server.path() / "patch/3/files/noisy.bin.gz"), 3 * 90000 + 2000u);
    EXPECT_NE(list.find("empty\t0\t"), std::string::npos);
    // The CRC-32 of no bytes is 0, and it must still be written as eight digits.
    EXPECT_NE(list.find("\t00000000\t"), std::string::npos);
    EXPECT_NE(list.find("b.txt\t5\t"), std::string::npos);
    EXPECT_NE(list.find("\t3610A686\t"), std::string::npos);  // CRC-32 of "hello"
    // With no launcher given and none published before, the manifest still has its launcher lines,
    // with an empty checksum and size 0.
    EXPECT_EQ(server.read("patch/latest.txt"),
              "game_version = 3\nlauncher_version = 101\nlauncher_checksum = \n"
              "launcher_size = 0\n");
    EXPECT_FALSE(fs::exists(server.path() / "patch/news.txt"));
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

    PublishOptions second = options();
    second.version = 4;
    ASSERT_TRUE(publish(second).ok());
    // The second publish names no launcher, so version 102, the digest and the 12 bytes of "new
    // launcher" must come from what the first one left.
    EXPECT_EQ(server.read("patch/latest.txt"),
              "game_version = 4\nlauncher_version = 102\nlauncher_checksum = " +
                  sha256Hex("new launcher") + "\nlauncher_size = 12\n");
    EXPECT_TRUE(fs::exists(server.path() / "patch/3/checksumms.txt"));
}

TEST_F(PublishTest, BadInputLeavesTheServerTreeAsItWas) {
    game.write("x", "1");
    ASSERT_TRUE(publish(options()).ok());
    const std::string manifest = server.read("patch/latest.txt");

    // The bad publishes that set a version use 5, which never succeeds here, so a patch/5 folder
    // could only be a leftover of a failure.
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
    // Created only after the good publish above, which has to read the whole game folder and
    // succeed.
    UnopenableFile unreadableFile = createUnreadableRegularFile(game.path() / "unreadable");

    for (const PublishOptions& bad : {missing, badNews, noVersion, unreadable}) {
        const ToolResult<PublishSummary> failure = publish(bad);
        ASSERT_FALSE(failure.ok());
        EXPECT_FALSE(failure.error().message.empty());
        EXPECT_EQ(server.read("patch/latest.txt"), manifest);
        EXPECT_FALSE(fs::exists(server.path() / "patch/5"));
        EXPECT_FALSE(fs::exists(server.path() / "patch/.publishing"));
    }
}

TEST_F(PublishTest, NextVersionSharesExactlyTheUnchangedCopies) {
    game.write("same.bin", mixedContent(300000, 2));
    game.write("dir/edited.bin", mixedContent(200000, 3));
    game.write("gone.txt", "removed later");
    const ToolResult<PublishSummary> first = publish(options());
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->compressedFiles, 3u);

    // Same size and time stamp, other content: only the content tells the change.
    const fs::path edited = game.path() / "dir/edited.bin";
    // Taken before the rewrite and put back after it. Both contents are 200000 bytes long, so size
    // and modification time match the first publish.
    const auto stamp = fs::last_write_time(edited);
    game.write("dir/edited.bin", mixedContent(200000, 4));
    fs::last_write_time(edited, stamp);
    game.write("new.txt", "added");
    fs::remove(game.path() / "gone.txt");
    PublishOptions next = options();
    // Without a version, publish() picks the one after the latest: 3 gives 4.
    next.version.reset();
    const ToolResult<PublishSummary> second = publish(next);
    ASSERT_TRUE(second.ok());

    EXPECT_EQ(second->version, 4);
    EXPECT_EQ(second->previousVersion, 3);
    // Only same.bin is shared; the edited file and new.txt are compressed, and gone.txt counts in
    // neither.
    EXPECT_EQ(second->sharedFiles, 1u);
    EXPECT_EQ(second->compressedFiles, 2u);
    const fs::path v3 = server.path() / "patch/3/files";
    const fs::path v4 = server.path() / "patch/4/files";
    // Equivalent means both paths lead to the same file on disk, not merely to equal bytes.
    EXPECT_TRUE(fs::equivalent(v3 / "same.bin.gz", v4 / "same.bin.gz"));
    EXPECT_FALSE(fs::equivalent(v3 / "dir/edited.bin.gz", v4 / "dir/edited.bin.gz"));
    EXPECT_EQ(gunzip(v4 / "dir/edited.bin.gz"), game.read("dir/edited.bin"));
    // Shared copies add nothing to this figure, nor do the lists and the manifest.
    EXPECT_EQ(second->bytesWritten,
              fs::file_size(v4 / "dir/edited.bin.gz") + fs::file_size(v4 / "new.txt.gz"));
    auto before = listLines(server.read("patch/3/checksumms.txt"));
    auto after = listLines(server.read("patch/4/checksumms.txt"));
    EXPECT_EQ(after["same.bin"], before["same.bin"]);
    EXPECT_NE(after["dir/edited.bin"], before["dir/edited.bin"]);
    EXPECT_EQ(after.count("gone.txt"), 0u);
    // The first 17 characters are exactly the first line with its line break.
    EXPECT_EQ(server.read("patch/latest.txt").substr(0, 17), "game_version = 4\n");
}

TEST_F(PublishTest, PreviousCopiesThatCannotBeTrustedAreNotShared) {
    game.write("a.bin", mixedContent(100000, 5));
    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> cases = {
        {"content record missing",
         [](const fs::path& v) { fs::remove(v / "content_digests.txt"); }},
        {"copy of another size than listed",
         [](const fs::path& v) { std::ofstream(v / "files/a.bin.gz", std::ios::app) << 'x'; }},
        {"copy missing", [](const fs::path& v) { fs::remove(v / "files/a.bin.gz"); }},
    };
    // All rounds use one server tree, so from the second round on versions 3 and 4 already exist
    // and publishing them again must succeed.
    for (const auto& [name, damage] : cases) {
        PublishOptions first = options();
        ASSERT_TRUE(publish(first).ok()) << name;
        // The damage falls between the two publishes while a.bin stays unchanged, so without it
        // the copy could have been shared.
        damage(server.path() / "patch/3");
        PublishOptions again = options();
        again.version = 4;
        const ToolResult<PublishSummary> summary = publish(again);
        ASSERT_TRUE(summary.ok()) << name;
        EXPECT_EQ(summary->sharedFiles, 0u) << name;
        EXPECT_EQ(gunzip(server.path() / "patch/4/files/a.bin.gz"), game.read("a.bin")) << name;
    }
}

TEST_F(PublishTest, AnyNumberOfJobsGivesTheSameTree) {
    for (int i = 0; i < 24; ++i) {
        // Sizes run from 1000 to 223000 bytes, so jobs working side by side get uneven amounts of
        // work.
        game.write("f" + std::to_string(i), mixedContent(1000 + 37000 * (i % 7), 10 + i));
    }
    std::map<unsigned, std::string> lists;
    for (unsigned jobs : {1u, 3u, 8u}) {
        // A new root for each job count leaves no earlier version to share from, so every run
        // compresses all the files itself.
        TempDir root;
        PublishOptions o = options();
        o.serverRoot = root.path();
        o.jobs = jobs;
        ASSERT_TRUE(publish(o).ok());
        lists[jobs] = root.read("patch/3/checksumms.txt");
    }
    // The lines hold the digest of each compressed copy, so equal lists mean the same copies in
    // the same order, however the work was divided.
    EXPECT_EQ(lists[1], lists[3]);
    EXPECT_EQ(lists[1], lists[8]);
    // Guards against lists that agree only because they are empty or incomplete.
    EXPECT_EQ(listLines(lists[1]).size(), 24u);
}

}  // namespace
