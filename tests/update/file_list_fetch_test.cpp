#include <gtest/gtest.h>

#include "network/http_transfer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "update/run_context.h"
#include "update/text_fetch.h"
#include "update/updater.h"

namespace {

TEST(FileListFetchTest, ReturnsTheListOfTheVersionOrNothing) {
    HttpTransfer::initialise();
    TempDir served;
    TempDir game;
    TestHttpServer server(served.path());
    Updater updater(game.wide());
    updater.setLimits({{STALL_LIMIT_MS, LOW_SPEED_WINDOW_S, BODY_HOLD_MS, MAX_TRIES, 1, 4}});
    RunContext run = updater.beginRun();
    const std::string list = "a\\b.dat\t10\t7\t00ab12ef\t" + std::string(64, 'e') + "\r\n";
    served.write("patch/12/checksumms.txt", list);
    server.on("/patch/13/checksumms.txt", HttpBehaviour::closeMidBody(list, 10));

    struct Case {
        std::string patchBase;
        std::string expected;
    };
    const Case cases[] = {
        {server.address() + "/patch/12", list},
        {server.address() + "/patch/11", ""},  // 404 with an error page
        {server.address() + "/patch/13", ""},  // cut short
    };
    for (const Case& c : cases) {
        updater.status.enter(UpdateState::CheckingForUpdates, L"");
        EXPECT_EQ(fetchFileList(run, c.patchBase), c.expected) << c.patchBase;
        EXPECT_EQ(updater.status.state, UpdateState::DownloadingPatchInfo);
        EXPECT_EQ(updater.status.statusText.get(), L"Downloading latest patch info...");
    }
    // The list cut short is tried again until the tries run out; the missing one is not.
    std::vector<std::string> expected = {"/patch/12/checksumms.txt", "/patch/11/checksumms.txt"};
    expected.insert(expected.end(), MAX_TRIES, "/patch/13/checksumms.txt");
    EXPECT_EQ(server.requests(), expected);
}

}  // namespace
