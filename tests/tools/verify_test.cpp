/*
 * Runs verifyTree over a tree that publish has just written and compares the exact list of problem
 * texts it returns. Every test starts from version 2 of two game files; a test then publishes more
 * or damages the served files. Most checks run twice, reading the tree from disk and over HTTP,
 * and both ways must report the same. Whole lists are compared, so wording and order of the
 * problems are part of what is pinned here.
 */
#include "tools/tavrin_patch/verify.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "tests/support/gzip_data.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tools/tavrin_patch/publish.h"
#include "update/checksums.h"

namespace fs = std::filesystem;

namespace {

class VerifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        game.write("data/level 1.map", std::string(50000, 'm') + "end");
        game.write("readme.txt", "hello");
        PublishOptions options;
        options.gameDir = game.path();
        options.serverRoot = server.path();
        options.version = 2;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a tree
        // that was not published.
        ASSERT_TRUE(publish(options).ok());
    }

    // Replaces field `field` (0 to 4) of the list line of `path`.
    void setListField(const std::string& path, std::size_t field, const std::string& value) {
        // The whole list is read, rebuilt line by line and written back; a path that matches no
        // line leaves the entries as they were.
        std::istringstream in(server.read("patch/2/checksumms.txt"));
        std::string list;
        for (std::string line; std::getline(in, line);) {
            // The tab is part of the match, so a path that is only the beginning of a longer one
            // does not hit that line.
            if (line.rfind(path + '\t', 0) == 0) {
                std::vector<std::string> fields;
                std::istringstream split(line);
                for (std::string f; std::getline(split, f, '\t');) {
                    fields.push_back(f);
                }
                // Neither index is checked: the line must hold five fields and `field` must be
                // below 5.
                fields[field] = value;
                line = fields[0] + '\t' + fields[1] + '\t' + fields[2] + '\t' + fields[3] + '\t' +
                       fields[4];
            }
            list += line + '\n';
        }
        server.write("patch/2/checksumms.txt", list);
    }

    // Gives readme.txt another copy, listed with the copy's own size and digest.
    void replaceCopyKeepingTheListTrue(const std::string& copy) {
        // Only fields 2 and 4 follow the new copy. The unpacked size stays that of "hello", so the
        // size and digest checks pass and a test reaches the checks on the content itself.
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
    // Built from server.path(), so it must stay declared after `server`: members are initialised
    // in the order of their declaration.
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
    // In a URL '#' starts the fragment and '%' an escape, so an unencoded request would ask for
    // another path than the one published.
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
    // The expected texts are built here, before any damage is done, so file_size still sees the
    // intact copy. The damage itself sits in lambdas and runs later, one case at a time. "jello"
    // is as long as "hello", which leaves the CRC-32 as the only difference.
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
        {"list missing",
         [&] { fs::remove(server.path() / "patch/2/checksumms.txt"); },
         {"patch/2/checksumms.txt: missing"}},
        {"list line a client drops",
         [&] { server.write("patch/2/checksumms.txt", "only\ttwo\n"); },
         {"patch/2/checksumms.txt: line 1 is not a file entry",
          "patch/2/checksumms.txt: lists no files"}},
        {"manifest a client cannot read",
         [&] { server.write("patch/latest.txt", "game_version\n"); },
         {"patch/latest.txt: a client cannot read it: no '=' found on line #1"}},
    };
    for (const Case& c : cases) {
        // These are the three files the cases touch. A new case that damages another file must
        // save and restore that one too, or the cases after it fail.
        const std::string list = server.read("patch/2/checksumms.txt");
        const std::string manifest = server.read("patch/latest.txt");
        const std::string gz = server.read("patch/2/files/readme.txt.gz");
        c.damage();
        // The damage is done once and then looked at both ways, since verifying must not change
        // the tree.
        for (bool byAddress : {false, true}) {
            EXPECT_EQ(problems(byAddress), c.expected) << c.name << (byAddress ? " (address)" : "");
        }
        // Writing also brings back a file that the case removed.
        server.write("patch/2/checksumms.txt", list);
        server.write("patch/latest.txt", manifest);
        server.write("patch/2/files/readme.txt.gz", gz);
    }
}

TEST_F(VerifyTest, ALauncherThatDiffersFromTheManifestIsAProblem) {
    extra.write("launcher.exe", "new launcher");
    PublishOptions options;
    options.gameDir = game.path();
    options.serverRoot = server.path();
    options.launcherFile = extra.path() / "launcher.exe";
    options.launcherVersion = 102;
    ASSERT_TRUE(publish(options).ok());
    // The untouched launcher passes first, so the problems below come from the changes made to it.
    EXPECT_EQ(problems(false), std::vector<std::string>());

    server.write("patch/latest_launcher.exe", "tampered launcher");
    const std::string launcher = "patch/latest_launcher.exe: ";
    // "tampered launcher" has 17 bytes and "new launcher" 12. Both problems are expected, so a
    // wrong size must not end the check before the digest.
    EXPECT_EQ(problems(true),
              (std::vector<std::string>{launcher + "17 bytes, launcher_size says 12",
                                        launcher + "SHA-256 differs from launcher_checksum"}));
    fs::remove(server.path() / "patch/latest_launcher.exe");
    // A missing launcher gives this one problem, with no size or digest line after it.
    EXPECT_EQ(problems(false), std::vector<std::string>{launcher + "missing"});
}

}  // namespace
