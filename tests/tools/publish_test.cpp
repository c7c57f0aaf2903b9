#include "tools/tavrin_patch/publish.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <filesystem>
#include <sstream>

#include "tests/support/temp_dir.h"
#include "tests/support/unopenable_file.h"

namespace fs = std::filesystem;

namespace {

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
        hex << std::hex << (digest[i] >> 4) << (digest[i] & 15);
    }
    return hex.str();
}

class PublishTest : public ::testing::Test {
protected:
    TempDir game;
    TempDir server;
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
    ASSERT_EQ(publish(options()), std::nullopt);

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
        ASSERT_EQ(fields.size(), 5u) << line;
        paths.push_back(fields[0]);
        fs::path gz = server.path() / "patch/3/files" / (fields[0] + ".gz");
        EXPECT_EQ(gunzip(gz), game.read(fields[0]));
        EXPECT_EQ(fields[1], std::to_string(game.read(fields[0]).size()));
        EXPECT_EQ(fields[2], std::to_string(fs::file_size(gz)));
        EXPECT_EQ(fields[4], sha256Hex(server.read("patch/3/files/" + fields[0] + ".gz")));
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"a/c d.bin", "b.txt", "empty"}));
    EXPECT_NE(list.find("empty\t0\t"), std::string::npos);
    EXPECT_NE(list.find("\t00000000\t"), std::string::npos);
    EXPECT_NE(list.find("b.txt\t5\t"), std::string::npos);
    EXPECT_NE(list.find("\t3610A686\t"), std::string::npos);  // CRC-32 of "hello"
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
    ASSERT_EQ(publish(first), std::nullopt);
    EXPECT_EQ(server.read("patch/news.txt"), extra.read("news.txt"));
    EXPECT_EQ(server.read("patch/latest_launcher.exe"), "new launcher");

    PublishOptions second = options();
    second.version = 4;
    ASSERT_EQ(publish(second), std::nullopt);
    EXPECT_EQ(server.read("patch/latest.txt"),
              "game_version = 4\nlauncher_version = 102\nlauncher_checksum = " +
                  sha256Hex("new launcher") + "\nlauncher_size = 12\n");
    EXPECT_TRUE(fs::exists(server.path() / "patch/3/checksumms.txt"));
}

TEST_F(PublishTest, BadInputLeavesTheServerTreeAsItWas) {
    game.write("x", "1");
    ASSERT_EQ(publish(options()), std::nullopt);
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
    UnopenableFile unreadableFile = createUnreadableRegularFile(game.path() / "unreadable");

    for (const PublishOptions& bad : {missing, badNews, noVersion, unreadable}) {
        std::optional<std::string> failure = publish(bad);
        ASSERT_TRUE(failure.has_value());
        EXPECT_FALSE(failure->empty());
        EXPECT_EQ(server.read("patch/latest.txt"), manifest);
        EXPECT_FALSE(fs::exists(server.path() / "patch/5"));
        EXPECT_FALSE(fs::exists(server.path() / "patch/.publishing"));
    }
}

}  // namespace
