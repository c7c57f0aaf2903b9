/*
 * Runs downloads into a file and into a string against a local test server, and checks results,
 * byte counters, the stall limit and the flag for local write failures. The fixture offers a
 * served directory, a local one and a helper for each kind of download; only the file helper
 * passes the two counters. The stall limit and the flag are static and outlive a test, so the
 * fixture resets the limit, and tests give the flag a known value before relying on it. The last
 * test drives the progress rule alone, with times it makes up.
 */
#include "foundation/http_transfer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "platform/system.h"
#include "tests/support/recorded_message_boxes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class HttpTransferTest : public ::testing::Test {
protected:
    // Runs before every test, so initialise must bear being called repeatedly in one process.
    void SetUp() override {
        HttpTransfer::initialise();
        HttpTransfer::stallLimitMs = STALL_LIMIT_MS;
    }
    // Some tests shorten the limit to a few hundred milliseconds, which must not carry over into
    // whatever runs next.
    void TearDown() override { HttpTransfer::stallLimitMs = STALL_LIMIT_MS; }

    // Downloads `path` from the server into the local file `name`.
    bool toFile(const std::string& path, const std::string& name) {
        return HttpTransfer::downloadToFile(server.url(path), (local.path() / name).wstring(),
                                            &fileCounter, &phaseCounter);
    }
    bool toMemory(const std::string& path, std::string& body) {
        return HttpTransfer::downloadToMemory(server.url(path), body);
    }

    // Must be declared before the server, which takes its path on construction; in this order the
    // directory also outlives the server.
    TempDir served;
    TempDir local;
    TestHttpServer server{served.path()};
    std::atomic<std::int32_t> fileCounter{0};
    std::atomic<std::int32_t> phaseCounter{0};
};

TEST_F(HttpTransferTest, ServedFileArrivesInMemoryAndInAFile) {
    served.write("patch/news.txt", "line one\nline two\n");
    // The body starts with text to show that a memory download appends and does not clear what is
    // there.
    std::string body = "kept:";
    EXPECT_TRUE(toMemory("/patch/news.txt", body));
    EXPECT_EQ(body, "kept:line one\nline two\n");

    HttpTransfer::localWriteFailed = true;
    // The old content is longer than the new one, so a target that was not truncated would keep a
    // tail of it.
    local.write("news.txt", "an older and longer content that must go");
    EXPECT_TRUE(toFile("/patch/news.txt", "news.txt"));
    EXPECT_EQ(local.read("news.txt"), "line one\nline two\n");
    EXPECT_TRUE(HttpTransfer::localWriteFailed) << "a success leaves the flag as it was";
}

TEST_F(HttpTransferTest, ErrorStatusFailsAndLeavesTheErrorPage) {
    const std::string page = "<html>no such file</html>";
    server.on("/missing", HttpBehaviour::respond(404, page));
    server.on("/broken", HttpBehaviour::respond(500, "oops"));
    for (const std::string path : {"/missing", "/broken"}) {
        std::string body;
        EXPECT_FALSE(toMemory(path, body)) << path;

        // Raised beforehand to show that a failure on the server's side lowers the flag. As a
        // success leaves it alone, the flag has a meaning only after a download that returned
        // false.
        HttpTransfer::localWriteFailed = true;
        EXPECT_FALSE(toFile(path, "target.bin")) << path;
        EXPECT_FALSE(HttpTransfer::localWriteFailed) << path;
    }
    // The body of an error reply is written to the target too, here that of the last path tried.
    // An existing file is therefore no sign of success; the returned value is.
    EXPECT_EQ(local.read("target.bin"), "oops");
    EXPECT_FALSE(toFile("/missing", "target.bin"));
    EXPECT_EQ(local.read("target.bin"), page);
}

TEST_F(HttpTransferTest, RedirectIsFollowedToItsTarget) {
    served.write("real/file.gz", "redirected body");
    server.on("/moved/file.gz", HttpBehaviour::redirect("/real/file.gz"));
    std::string body;
    EXPECT_TRUE(toMemory("/moved/file.gz", body));
    EXPECT_EQ(body, "redirected body");
    EXPECT_TRUE(toFile("/moved/file.gz", "file.gz"));
    EXPECT_EQ(local.read("file.gz"), "redirected body");
    // The final body has 15 bytes. Nothing from the redirect reply remains in the counters, and
    // the memory download before it has no counters to move.
    EXPECT_EQ(fileCounter, 15);
    EXPECT_EQ(phaseCounter, 15);
}

TEST_F(HttpTransferTest, FileDownloadSendsSpacesAsPercent20AndNothingElseChanged) {
    struct Case {
        std::string address;
        std::string sent;
    };
    // Only the space changes: "%41" is not escaped a second time, and '+' and the parentheses go
    // out as they are.
    const Case cases[] = {
        {"/My Data/a b.dat.gz", "/My%20Data/a%20b.dat.gz"},
        {"/x+y%41 (1)/z.gz", "/x+y%41%20(1)/z.gz"},
        {"/plain/name_1.gz", "/plain/name_1.gz"},
    };
    for (const Case& c : cases) {
        server.on(c.sent, HttpBehaviour::respond(200, "ok"));
        EXPECT_TRUE(toFile(c.address, "f.gz")) << c.address;
        ASSERT_FALSE(server.requests().empty());
        EXPECT_EQ(server.requests().back(), c.sent);
    }
}

TEST_F(HttpTransferTest, NonAsciiFileNameReachesItsFile) {
    // The library percent-encodes such bytes itself; the server decodes them back.
    served.write("caf\xE9/\xCF\xF0 1.gz", "cp1251 name");
    EXPECT_TRUE(toFile("/caf\xE9/\xCF\xF0 1.gz", "f.gz"));
    EXPECT_EQ(local.read("f.gz"), "cp1251 name");
}

TEST_F(HttpTransferTest, MemoryDownloadNeverEscapes) {
    server.on("/a%20b.txt", HttpBehaviour::respond(200, "escaped"));
    std::string body;
    // The result is ignored, because a raw space is not valid in a request line and the outcome is
    // left open. What counts is that no request carried "%20".
    toMemory("/a b.txt", body);
    EXPECT_NE(body, "escaped");
    for (const std::string& request : server.requests()) {
        EXPECT_EQ(request.find("%20"), std::string::npos) << request;
    }
}

TEST_F(HttpTransferTest, MissingDirectoriesOfTheTargetAreCreated) {
    served.write("data.gz", "payload");
    EXPECT_TRUE(toFile("/data.gz", "one/two/three/data.gz"));
    EXPECT_EQ(local.read("one/two/three/data.gz"), "payload");
}

// The C runtime's error number for opening a directory as a file for writing.
int directoryOpenError(const std::filesystem::path& directory) {
    // Cleared first, so a successful open normally returns 0, which the caller refuses. Taking the
    // number from a real attempt keeps the expected message right on each platform.
    errno = 0;
    if (std::FILE* file = platform::openFile(directory.wstring(), "wb")) {
        std::fclose(file);
    }
    return errno;
}

TEST_F(HttpTransferTest, UnopenableTargetShowsTheErrorBoxAndSetsTheFlag) {
    const std::filesystem::path log = local.path() / "messages.log";
    RecordedMessageBoxes messages(log);
    served.write("data.gz", "payload");

    // A directory where the file should go; and a target whose path is too long for
    // the message, which is cut to 511 characters.
    const std::string longName =
        std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f');
    // The long name has 200 + 1 + 200 + 1 + 200 = 602 characters, enough to pass 511 by itself,
    // while each part stays below the usual limit of 255 for one name.
    for (const std::string& name : {std::string("blocked"), longName}) {
        std::filesystem::create_directories(local.path() / name);
        // Clears the record of the previous round, so exactly one message is compared each time.
        std::filesystem::remove(log);
        HttpTransfer::localWriteFailed = false;
        EXPECT_FALSE(toFile("/data.gz", name));
        EXPECT_TRUE(HttpTransfer::localWriteFailed);

        std::wstring target = (local.path() / name).wstring();
        const int error = directoryOpenError(local.path() / name);
        ASSERT_NE(error, 0);
        std::wstring text =
            L"Ошибка открытия файла на запись: " + std::to_wstring(error) + L" (" + target + L")";
        // The minimum keeps a short text from being padded with null characters. The cut counts
        // wide characters and so comes before the conversion to UTF-8.
        text.resize(std::min<std::size_t>(text.size(), 511));
        std::string expected = "Критическая ошибка\t" + platform::toUtf8(text);
        // A record ends with a null character and a newline. The null is added as a single
        // character, because a string literal appended here would stop at it.
        expected += '\0';
        expected += '\n';
        EXPECT_EQ(messages.records(), expected);
    }
    // The target has to be opened before the request goes out; fetching first would break this.
    EXPECT_TRUE(server.requests().empty()) << "nothing is fetched for an unwritable target";
}

TEST_F(HttpTransferTest, SilentOrStoppedServerIsCutOffAfterTheStallLimit) {
    HttpTransfer::stallLimitMs = 300;
    server.on("/silent", HttpBehaviour::silent());
    server.on("/stalled", HttpBehaviour::stallMidBody(std::string(1000, 'x'), 500));
    for (const std::string path : {"/silent", "/stalled"}) {
        Clock::time_point start = Clock::now();
        EXPECT_FALSE(toFile(path, "f.gz")) << path;
        auto elapsed = Clock::now() - start;
        // The lower bound shows that the limit was waited for, the upper one that this limit, and
        // not some longer timeout, ended the transfer.
        EXPECT_GT(elapsed, 300ms) << path;
        EXPECT_LT(elapsed, 5s) << path;
    }
    // The silent reply brought no body, and the stalled one stopped after 500 of its 1000 bytes.
    // What arrived stays in the file although the download failed.
    EXPECT_EQ(fileCounter, 500);
    EXPECT_EQ(local.read("f.gz"), std::string(500, 'x'));

    std::string body;
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(toMemory("/silent", body));
    EXPECT_GT(Clock::now() - start, 300ms);
}

TEST_F(HttpTransferTest, SlowButSteadyServerIsNeverCutOff) {
    HttpTransfer::stallLimitMs = 400;
    const std::string body(20, 's');
    // Twenty single bytes 50 ms apart last about 1000 ms, well over the limit of 400, but no gap
    // comes near it. The limit is on the time without progress, not on the whole download.
    server.on("/slow", HttpBehaviour::drip(body, 1, 50ms));
    Clock::time_point start = Clock::now();
    EXPECT_TRUE(toFile("/slow", "slow.gz"));
    EXPECT_GT(Clock::now() - start, 800ms) << "the drip itself lasts 20 x 50 ms";
    EXPECT_EQ(local.read("slow.gz"), body);
}

TEST_F(HttpTransferTest, ConnectionClosedMidBodyFails) {
    // The connection closes after 400 of 1000 bytes, and the short body must count as a failure.
    server.on("/cut", HttpBehaviour::closeMidBody(std::string(1000, 'c'), 400));
    std::string body;
    EXPECT_FALSE(toMemory("/cut", body));
    HttpTransfer::localWriteFailed = true;
    EXPECT_FALSE(toFile("/cut", "cut.gz"));
    EXPECT_FALSE(HttpTransfer::localWriteFailed);
}

TEST_F(HttpTransferTest, CountersFollowALargeBody) {
    std::string large(1000000, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) {
        // Gives values from 0 to 250 in a pattern that repeats every 251 bytes, so a block of 1024
        // or 4096 bytes lost or written twice would show. Zero bytes are among them.
        large[i] = static_cast<char>(i * 7919 % 251);
    }
    served.write("large.gz", large);
    // The phase counter is added to and not reset: 5 + 1,000,000 gives 1,000,005.
    phaseCounter = 5;
    EXPECT_TRUE(toFile("/large.gz", "large.gz"));
    EXPECT_EQ(fileCounter, 1000000);
    EXPECT_EQ(phaseCounter, 1000005);
    EXPECT_EQ(local.read("large.gz"), large);
}

TEST(TransferProgressTest, StallRuleAndCounters) {
    HttpTransfer::stallLimitMs = STALL_LIMIT_MS;
    std::atomic<std::int32_t> file{0};
    std::atomic<std::int32_t> phase{100};
    // The transfer starts with 0 bytes received and its last progress at 1000 ms.
    TransferProgress progress{&file, &phase, 0, 1000};

    EXPECT_TRUE(progress.onProgress(0, 61000)) << "exactly the limit is not over it";
    // This is 60,001 ms after the start time, but ten new bytes arrived, so it counts as progress
    // and restarts the wait.
    EXPECT_TRUE(progress.onProgress(10, 61001));
    EXPECT_EQ(file, 10);
    EXPECT_EQ(phase, 110);

    // A count that starts again (a redirect) takes back what it added, and is no
    // progress.
    EXPECT_TRUE(progress.onProgress(4, 61002));
    // The count fell from 10 to 4, so both counters lose 6: the file goes to 4 and the phase from
    // 110 to 104.
    EXPECT_EQ(file, 4);
    EXPECT_EQ(phase, 104);
    EXPECT_EQ(progress.lastProgressMs, 61001);

    // The wait is measured from 61001, the last real progress: 121002 - 61001 = 60,001 ms.
    EXPECT_FALSE(progress.onProgress(3, 121002)) << "one millisecond over the limit";
    // A refused call changes nothing: the count stays at 4 although 3 was reported, and the
    // counters stay with it.
    EXPECT_EQ(progress.lastReceived, 4);
    EXPECT_EQ(file, 4);
    EXPECT_EQ(phase, 104);
}

}  // namespace
