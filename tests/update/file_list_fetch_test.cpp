#include <gtest/gtest.h>

#include "network/http_transfer.h"
#include "tests/support/gzip_data.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "update/format/compressed_text.h"
#include "update/run_context.h"
#include "update/text_fetch.h"
#include "update/updater.h"

namespace {

// The file list as the server holds it: the compressed copy first, the plain text when
// there is no copy; a copy that does not unpack within the cap is refused.
TEST(FileListFetchTest, TakesTheCompressedCopyOrThePlainListOrNothing) {
    HttpTransfer::initialise();
    TempDir served;
    TempDir game;
    TestHttpServer server(served.path());
    Updater updater(game.wide());
    updater.setLimits({{STALL_LIMIT_MS, LOW_SPEED_WINDOW_S, BODY_HOLD_MS, MAX_TRIES, 1, 4}});
    RunContext run = updater.beginRun();
    const std::string list = "a\\b.dat\t10\t7\t00ab12ef\t" + std::string(64, 'e') + "\r\n";
    const std::string other = "other.dat\t1\t1\t00000000\t" + std::string(64, 'f') + "\n";
    served.write("patch/12/checksumms.txt", list);
    server.on("/patch/13/checksumms.txt", HttpBehaviour::closeMidBody(list, 10));
    // A copy beside a plain text: the copy is taken, the plain text never asked for.
    served.write("patch/14/checksumms.txt.gz", gzipMember(list));
    served.write("patch/14/checksumms.txt", other);
    std::string damaged = gzipMember(list);
    damaged[damaged.size() / 2] ^= 0x20;
    served.write("patch/15/checksumms.txt.gz", damaged);
    served.write("patch/15/checksumms.txt", list);
    // A few kilobytes that unpack past the cap.
    served.write("patch/16/checksumms.txt.gz", gzipMember(std::string(LIST_MAX_BYTES + 1, '\n')));
    served.write("patch/17/checksumms.txt.gz", list);
    server.on("/patch/18/checksumms.txt.gz", HttpBehaviour::respond(500, "busy"));
    served.write("patch/18/checksumms.txt", list);

    struct Case {
        const char* version;
        TextFetch fetch;
        std::string expected;
        std::vector<std::string> requests;
    };
    std::vector<std::string> cutShort(MAX_TRIES, "/patch/13/checksumms.txt");
    cutShort.insert(cutShort.begin(), "/patch/13/checksumms.txt.gz");
    const std::vector<std::string> busy(MAX_TRIES, "/patch/18/checksumms.txt.gz");
    const Case cases[] = {
        {"12",
         TextFetch::Fetched,
         list,
         {"/patch/12/checksumms.txt.gz", "/patch/12/checksumms.txt"}},
        // 404 with an error page, for the copy and the plain text.
        {"11",
         TextFetch::NotFetched,
         "",
         {"/patch/11/checksumms.txt.gz", "/patch/11/checksumms.txt"}},
        // Cut short: tried again until the tries run out.
        {"13", TextFetch::NotFetched, "", cutShort},
        {"14", TextFetch::Fetched, list, {"/patch/14/checksumms.txt.gz"}},
        {"15", TextFetch::Unusable, "", {"/patch/15/checksumms.txt.gz"}},
        {"16", TextFetch::Unusable, "", {"/patch/16/checksumms.txt.gz"}},
        // A copy that is not gzip at all.
        {"17", TextFetch::Unusable, "", {"/patch/17/checksumms.txt.gz"}},
        // A server failing on the copy is not taken for one without a copy.
        {"18", TextFetch::NotFetched, "", busy},
    };
    for (const Case& c : cases) {
        const std::size_t earlier = server.requests().size();
        updater.status.enter(UpdateState::CheckingForUpdates, L"");
        std::string text = "left over";
        EXPECT_EQ(fetchFileList(run, server.address() + "/patch/" + c.version, text), c.fetch)
            << c.version;
        EXPECT_EQ(text, c.expected) << c.version;
        const std::vector<std::string> requests = server.requests();
        EXPECT_EQ(
            std::vector(requests.begin() + static_cast<std::ptrdiff_t>(earlier), requests.end()),
            c.requests)
            << c.version;
        EXPECT_EQ(updater.status.state, UpdateState::DownloadingPatchInfo);
        EXPECT_EQ(updater.status.statusText.get(), L"Downloading latest patch info...");
    }
}

// Unpacking a compressed text stops at its cap, whatever the copy claims.
TEST(FileListFetchTest, UnpacksACompressedTextOnlyWithinItsCap) {
    const std::string text(1000, 'x');
    std::string twoMembers = gzipMember(text.substr(0, 600)) + gzipMember(text.substr(600));
    struct Case {
        const char* name;
        std::string compressed;
        std::size_t cap;
        TextUnpacking outcome;
    };
    const Case cases[] = {
        {"whole", gzipMember(text), 1000, TextUnpacking::Unpacked},
        {"members", twoMembers, 1000, TextUnpacking::Unpacked},
        {"one byte over", gzipMember(text), 999, TextUnpacking::TooLarge},
        {"cut short", gzipMember(text).substr(0, 20), 1000, TextUnpacking::Damaged},
        {"plain", text, 1000, TextUnpacking::Damaged},
        {"empty", "", 1000, TextUnpacking::Damaged},
    };
    for (const Case& c : cases) {
        const UnpackedText unpacked = unpackText(c.compressed, c.cap);
        EXPECT_EQ(unpacked.outcome, c.outcome) << c.name;
        EXPECT_EQ(unpacked.text, c.outcome == TextUnpacking::Unpacked ? text : "") << c.name;
    }
}

}  // namespace
