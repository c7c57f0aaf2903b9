/*
 * Runs HttpTransfer against a test server on this machine and checks what a caller sees: the
 * outcome, the status, the counters, the stored bytes and the requests that went out. The fixture
 * serves files from one temporary directory and downloads into another; server.on gives a path a
 * scripted answer, and toFile and toMemory fetch it under the fixture's limits. Timing tests pair
 * a shortened limit with bounds on the elapsed time. The redirect protocols and the stall rule of
 * TransferProgress are checked directly, without a server.
 */
#include "network/http_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "platform/system.h"
#include "tests/support/recorded_message_boxes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class HttpTransferTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so a process that runs several of them calls
    // initialise several times.
    void SetUp() override { HttpTransfer::initialise(); }

    // Downloads `path` from the server into the local file `name`.
    TransferResult toFileResult(const std::string& path, const std::string& name,
                                std::int64_t maxBytes = LIMIT) {
        // The fields go by position: the two counters, the size limit, no observer for the bytes,
        // no shared connection, a start at byte 0, a hold of 0 bytes, and the limits. With no
        // hold, what arrived before a failure can be read from the file.
        const FileDownload download{&fileCounter, &phaseCounter, maxBytes, {}, nullptr, 0, 0,
                                    limits};
        return HttpTransfer::downloadToFile(server.url(path), (local.path() / name).wstring(),
                                            download);
    }
    TransferOutcome toFile(const std::string& path, const std::string& name,
                           std::int64_t maxBytes = LIMIT) {
        return toFileResult(path, name, maxBytes).outcome;
    }
    TransferOutcome toMemory(const std::string& path, std::string& body,
                             TextLimits textLimit = textLimits(LIMIT)) {
        return HttpTransfer::downloadToMemory(server.url(path), body, textLimit, nullptr, limits)
            .outcome;
    }

    static constexpr std::int64_t LIMIT = 10 * 1024 * 1024;

    TempDir served;
    TempDir local;
    // Needs the path of served, so served must be declared first. Members are destroyed in reverse
    // order, which ends the server before its directory goes.
    TestHttpServer server{served.path()};
    std::atomic<std::int64_t> fileCounter{0};
    std::atomic<std::int64_t> phaseCounter{0};
    // The limits of the downloads; a test shortens them before it downloads.
    TransferLimits limits;
};

TEST_F(HttpTransferTest, ServedFileArrivesInMemoryAndInAFile) {
    served.write("patch/news.txt", "line one\nline two\n");
    // A memory download appends to the string it gets, so the text already there must stay in
    // front.
    std::string body = "kept:";
    EXPECT_EQ(toMemory("/patch/news.txt", body), TransferOutcome::Completed);
    EXPECT_EQ(body, "kept:line one\nline two\n");

    // These 40 bytes are longer than the 18 that arrive, so a target that was not emptied first
    // would show a leftover tail.
    local.write("news.txt", "an older and longer content that must go");
    std::string seen;
    // Both counters may be null. The members left out take their defaults, so this download does
    // not use the fixture's limits.
    const FileDownload download{
        nullptr, nullptr, LIMIT,
        [&seen](const char* data, std::size_t size) { seen.append(data, size); }};
    EXPECT_TRUE(HttpTransfer::downloadToFile(server.url("/patch/news.txt"),
                                             (local.path() / "news.txt").wstring(), download)
                    .succeeded());
    EXPECT_EQ(local.read("news.txt"), "line one\nline two\n");
    EXPECT_EQ(seen, "line one\nline two\n") << "every stored byte is seen once, in order";
}

TEST_F(HttpTransferTest, ErrorStatusFailsAndStoresNoErrorPage) {
    server.on("/missing", HttpBehaviour::respond(404, "<html>no such file</html>"));
    server.on("/broken", HttpBehaviour::respond(500, "oops"));
    for (const std::string path : {"/missing", "/broken"}) {
        std::string body;
        EXPECT_EQ(toMemory(path, body), TransferOutcome::Failed) << path;
        EXPECT_EQ(body, "") << path;

        EXPECT_EQ(toFile(path, "target.bin"), TransferOutcome::Failed) << path;
        EXPECT_EQ(local.read("target.bin"), "") << path;
    }
}

// Answers that would hold a run or fill the disk end as failures of the server, in
// bounded time and after a bounded amount of data.
TEST_F(HttpTransferTest, OversizedEndlessAndWanderingAnswersAreCutShort) {
    // Makes the slow "/trickle" answer fail early: it sends 1 byte every 200 ms, about 5 bytes a
    // second, and its 100 bytes would need 20 s, twice the 10 s allowed below.
    limits.lowSpeedWindowS = 1;
    const std::string block(64 * 1024, 'e');
    server.on("/endless", HttpBehaviour::endless(block));
    server.on("/announced", HttpBehaviour::respond(200, std::string(3000, 'a')));
    server.on("/loop", HttpBehaviour::redirect("/loop"));
    server.on("/other-scheme", HttpBehaviour::redirect("ftp://127.0.0.1:1/file.gz"));
    server.on("/trickle", HttpBehaviour::drip(std::string(100, 't'), 1, 200ms));
    struct Case {
        const char* path;
        std::int64_t maxBytes;
        TransferOutcome outcome;
    };
    // The size limit is inclusive: the 3000 bytes of "/announced" fit a limit of 3000 and are too
    // large for 2999. An endless body has to be stopped by counting what arrives.
    const Case cases[] = {
        {"/endless", 1000000, TransferOutcome::TooLarge},
        {"/announced", 2999, TransferOutcome::TooLarge},
        {"/announced", 3000, TransferOutcome::Completed},
        {"/loop", LIMIT, TransferOutcome::Failed},
        {"/other-scheme", LIMIT, TransferOutcome::Failed},
        {"/trickle", LIMIT, TransferOutcome::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(toFile(c.path, "f.gz", c.maxBytes), c.outcome);
        EXPECT_LT(Clock::now() - start, 10s);
        // The limit also holds for what is left on the disk, whatever the outcome was.
        EXPECT_LE(std::filesystem::file_size(local.path() / "f.gz"), c.maxBytes);

        std::string body;
        EXPECT_EQ(toMemory(c.path, body, TextLimits{static_cast<std::size_t>(c.maxBytes), 20000}),
                  c.outcome);
        EXPECT_LE(body.size(), static_cast<std::size_t>(c.maxBytes));
    }
    // Taken once into a variable, so that begin and end below belong to the same list.
    const auto requests = server.requests();
    // Two downloads ask for "/loop", one to a file and one to memory. Each may send the first
    // request and one more for every redirect it follows, which gives the factor 2 and the + 1.
    EXPECT_LE(std::count(requests.begin(), requests.end(), "/loop"), 2 * (MAX_REDIRECTS + 1));
}

TEST_F(HttpTransferTest, TextsEndAtTheirDeadline) {
    // Four pieces of 100 bytes, 100 ms apart, need about 400 ms in all. The data keeps flowing, so
    // only the 150 ms deadline can end this transfer.
    server.on("/steady", HttpBehaviour::drip(std::string(400, 's'), 100, 100ms));
    std::string body;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(toMemory("/steady", body, TextLimits{LIMIT, 150}), TransferOutcome::Failed);
    EXPECT_LT(Clock::now() - start, 1s);
}

TEST_F(HttpTransferTest, RedirectIsFollowedToItsTarget) {
    served.write("real/file.gz", "redirected body");
    server.on("/moved/file.gz", HttpBehaviour::redirect("/real/file.gz"));
    std::string body;
    EXPECT_EQ(toMemory("/moved/file.gz", body), TransferOutcome::Completed);
    EXPECT_EQ(body, "redirected body");
    EXPECT_EQ(toFile("/moved/file.gz", "file.gz"), TransferOutcome::Completed);
    EXPECT_EQ(local.read("file.gz"), "redirected body");
    // The body has 15 bytes and was fetched twice, but toMemory passes no counter, so only the
    // file download is counted.
    EXPECT_EQ(fileCounter, 15);
    EXPECT_EQ(phaseCounter, 15);
}

// A server reached over HTTPS is never left for a plain one by a redirect, whatever
// case its scheme is written in; other addresses may go to either.
TEST(RedirectProtocolsTest, HttpsAddressesStayOnHttps) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://updates.example/patch/latest.txt", "https"},
        {"HTTPS://updates.example/patch", "https"},
        {"hTTpS://127.0.0.1:8443/x", "https"},
        {"http://updates.example/patch", "http,https"},
        {"updates.example/patch", "http,https"},
        {"127.0.0.1:8080/patch", "http,https"},
        {"https:/updates.example", "http,https"},
        {"", "http,https"},
    };
    for (const auto& [address, protocols] : cases) {
        EXPECT_EQ(redirectProtocols(address), protocols) << address;
    }
}

TEST_F(HttpTransferTest, FileDownloadSendsSpacesAsPercent20AndNothingElseChanged) {
    struct Case {
        std::string address;
        std::string sent;
    };
    // Only the space is rewritten. An existing "%41" must not become "%2541", and "+" and the
    // brackets pass through, so an address that already carries escapes keeps its meaning.
    const Case cases[] = {
        {"/My Data/a b.dat.gz", "/My%20Data/a%20b.dat.gz"},
        {"/x+y%41 (1)/z.gz", "/x+y%41%20(1)/z.gz"},
        {"/plain/name_1.gz", "/plain/name_1.gz"},
    };
    for (const Case& c : cases) {
        server.on(c.sent, HttpBehaviour::respond(200, "ok"));
        EXPECT_EQ(toFile(c.address, "f.gz"), TransferOutcome::Completed) << c.address;
        ASSERT_FALSE(server.requests().empty());
        // The server records the path as it was sent, before any decoding, which makes the
        // escaping visible here.
        EXPECT_EQ(server.requests().back(), c.sent);
    }
}

TEST_F(HttpTransferTest, NonAsciiFileNameReachesItsFile) {
    // The library percent-encodes such bytes itself; the server decodes them back.
    served.write("caf\xE9/\xCF\xF0 1.gz", "cp1251 name");
    EXPECT_EQ(toFile("/caf\xE9/\xCF\xF0 1.gz", "f.gz"), TransferOutcome::Completed);
    EXPECT_EQ(local.read("f.gz"), "cp1251 name");
}

TEST_F(HttpTransferTest, MemoryDownloadNeverEscapes) {
    // The answer exists only under the escaped path, so receiving "escaped" would prove that the
    // space had been encoded. The outcome of the download does not matter here and is not checked.
    server.on("/a%20b.txt", HttpBehaviour::respond(200, "escaped"));
    std::string body;
    toMemory("/a b.txt", body);
    EXPECT_NE(body, "escaped");
    for (const std::string& request : server.requests()) {
        EXPECT_EQ(request.find("%20"), std::string::npos) << request;
    }
}

TEST_F(HttpTransferTest, MissingDirectoriesOfTheTargetAreCreated) {
    served.write("data.gz", "payload");
    EXPECT_EQ(toFile("/data.gz", "one/two/three/data.gz"), TransferOutcome::Completed);
    EXPECT_EQ(local.read("one/two/three/data.gz"), "payload");
}

// The C runtime's error number for opening a directory as a file for writing.
int directoryOpenError(const std::filesystem::path& directory) {
    // A successful call need not reset errno, so an error left from earlier could be mistaken for
    // one from this open.
    errno = 0;
    if (std::FILE* file = platform::openFile(directory.wstring(), "wb")) {
        std::fclose(file);
    }
    return errno;
}

// The transfer tells why the target could not be opened and shows nothing itself:
// telling the player is for the layer that handles the outcome.
TEST_F(HttpTransferTest, UnopenableTargetIsALocalFailureWithItsErrorNumber) {
    const std::filesystem::path log = local.path() / "messages.log";
    // Set up before the download, so that a message box shown during it would end up in the log.
    RecordedMessageBoxes messages(log);
    served.write("data.gz", "payload");
    std::filesystem::create_directories(local.path() / "blocked");

    // The target name belongs to an existing directory, so opening it for writing fails. The
    // target is tried before the server is contacted, which is why the request list stays empty.
    const TransferResult result = toFileResult("/data.gz", "blocked");

    EXPECT_EQ(result.outcome, TransferOutcome::TargetNotWritable);
    EXPECT_TRUE(result.isLocal());
    EXPECT_EQ(result.fault, TransferFault::TargetNotOpened);
    // The number differs between platforms, commonly EISDIR on Linux and EACCES on Windows, so the
    // test provokes the same error itself and doesn't name a constant.
    const int error = directoryOpenError(local.path() / "blocked");
    // With 0 there would be no error to compare with, and the next check would mean nothing.
    ASSERT_NE(error, 0);
    EXPECT_EQ(result.systemError, error);
    EXPECT_EQ(messages.records(), "");
    EXPECT_TRUE(server.requests().empty()) << "nothing is fetched for an unwritable target";
}

TEST_F(HttpTransferTest, SilentOrStoppedServerIsCutOffAfterTheStallLimit) {
    limits.stallLimitMs = 300;
    server.on("/silent", HttpBehaviour::silent());
    // Sends 500 of the 1000 bytes and then goes quiet, so the stall limit has to work in the
    // middle of a body as well as before the first byte.
    server.on("/stalled", HttpBehaviour::stallMidBody(std::string(1000, 'x'), 500));
    for (const std::string path : {"/silent", "/stalled"}) {
        Clock::time_point start = Clock::now();
        EXPECT_EQ(toFile(path, "f.gz"), TransferOutcome::Failed) << path;
        auto elapsed = Clock::now() - start;
        // The lower bound shows that the transfer really waited for the limit and did not fail at
        // once for some other reason.
        EXPECT_GT(elapsed, 300ms) << path;
        EXPECT_LT(elapsed, 5s) << path;
    }
    // "/silent" added nothing and "/stalled" added 500. A failed transfer takes back neither its
    // counted bytes nor the part it stored.
    EXPECT_EQ(fileCounter, 500);
    EXPECT_EQ(local.read("f.gz"), std::string(500, 'x'));

    std::string body;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(toMemory("/silent", body), TransferOutcome::Failed);
    EXPECT_GT(Clock::now() - start, 300ms);
}

TEST_F(HttpTransferTest, SlowButSteadyServerIsNeverCutOff) {
    // The limit runs from the last byte received, not from the start. The gaps of 50 ms stay well
    // below 400 ms, although the whole transfer takes about 1 s, more than twice the limit.
    limits.stallLimitMs = 400;
    const std::string body(20, 's');
    server.on("/slow", HttpBehaviour::drip(body, 1, 50ms));
    Clock::time_point start = Clock::now();
    EXPECT_EQ(toFile("/slow", "slow.gz"), TransferOutcome::Completed);
    EXPECT_GT(Clock::now() - start, 800ms) << "the drip itself lasts 20 x 50 ms";
    EXPECT_EQ(local.read("slow.gz"), body);
}

TEST_F(HttpTransferTest, ConnectionClosedMidBodyFails) {
    // The connection ends after 400 of 1000 bytes. A good status and some data are not enough for
    // Completed; the body has to be whole.
    server.on("/cut", HttpBehaviour::closeMidBody(std::string(1000, 'c'), 400));
    std::string body;
    EXPECT_EQ(toMemory("/cut", body), TransferOutcome::Failed);
    EXPECT_EQ(toFile("/cut", "cut.gz"), TransferOutcome::Failed);
}

// The retry decision needs the last answer's status and its Retry-After, whatever
// the transfer's kind; a transfer with no answer has status 0.
TEST_F(HttpTransferTest, TheResultCarriesTheStatusAndRetryAfterOfTheLastAnswer) {
    HttpBehaviour busy = HttpBehaviour::respond(503, "busy");
    busy.headers = "Retry-After: 7\r\n";
    server.on("/busy", busy);
    server.on("/missing", HttpBehaviour::respond(404, "gone"));
    server.on("/cut", HttpBehaviour::closeMidBody(std::string(1000, 'c'), 400));
    served.write("whole.txt", "whole");
    struct Case {
        const char* path;
        TransferOutcome outcome;
        std::int32_t status;
        std::int64_t retryAfterMs;
    };
    // Retry-After counts seconds and the result milliseconds, so 7 becomes 7000, and -1 stands for
    // no wait. "/cut" keeps status 200 although it failed, so a caller must look at the outcome
    // and not at the status alone.
    const Case cases[] = {
        {"/busy", TransferOutcome::Failed, 503, 7000},
        {"/missing", TransferOutcome::Failed, 404, -1},
        {"/cut", TransferOutcome::Failed, 200, -1},
        {"/whole.txt", TransferOutcome::Completed, 200, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string body;
        const TransferResult inMemory = HttpTransfer::downloadToMemory(
            server.url(c.path), body, textLimits(LIMIT), nullptr, limits);
        const TransferResult inFile = toFileResult(c.path, "target.bin");
        // Both ways of downloading must report the same three values for a path.
        for (const TransferResult& result : {inMemory, inFile}) {
            EXPECT_EQ(result.outcome, c.outcome);
            EXPECT_EQ(result.httpStatus, c.status);
            EXPECT_EQ(result.retryAfterMs, c.retryAfterMs);
        }
    }
    // Nothing listens on a port the server gave up.
    std::string body;
    std::uint16_t port = 0;
    {
        // The inner block destroys this server before the download below starts; its port has to
        // be read while it still exists.
        TestHttpServer gone{served.path()};
        port = gone.port();
    }
    const TransferResult refused = HttpTransfer::downloadToMemory(
        "127.0.0.1:" + std::to_string(port) + "/x", body, textLimits(LIMIT), nullptr, limits);
    EXPECT_EQ(refused.outcome, TransferOutcome::Failed);
    EXPECT_EQ(refused.httpStatus, 0);
}

// An HTTP date this many seconds from now, as a Retry-After header may carry it.
std::string httpDateIn(std::int64_t seconds) {
    const std::time_t at = std::time(nullptr) + seconds;
    char text[64];
    // HTTP dates are in GMT, hence gmtime and not localtime. The result has 29 characters, such as
    // "Sun, 06 Nov 1994 08:49:37 GMT", and fits the buffer with its NUL. The day and month names
    // follow the C locale in force, which is the English one unless the program changes it.
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&at));
    return text;
}

TEST_F(HttpTransferTest, RetryAfterSecondsOrAnHttpDateBecomeAWait) {
    struct Case {
        std::string value;
        std::int64_t leastMs;
        std::int64_t mostMs;
    };
    // Equal bounds ask for an exact value: "120" must give 120 * 1000 = 120000 ms. The date is
    // fixed when the table is built, so it moves closer while earlier rows run; 80000 allows for
    // 20 s of that.
    const Case cases[] = {
        {"1", 1000, 1000},
        {"120", 120000, 120000},
        // A date is counted from now; the bounds leave room for a slow machine.
        {httpDateIn(100), 80000, 101000},
        // No wait asked: none, a wait of 0, a date that passed, or not a wait at all.
        {"0", -1, -1},
        {"Sun, 06 Nov 1994 08:49:37 GMT", -1, -1},
        {"soon", -1, -1},
        {"-5", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        HttpBehaviour busy = HttpBehaviour::respond(503, "busy");
        busy.headers = "Retry-After: " + c.value + "\r\n";
        // Setting the same path again replaces the answer of the row before.
        server.on("/busy", busy);
        std::string body;
        const TransferResult result = HttpTransfer::downloadToMemory(
            server.url("/busy"), body, textLimits(LIMIT), nullptr, limits);
        EXPECT_GE(result.retryAfterMs, c.leastMs);
        EXPECT_LE(result.retryAfterMs, c.mostMs);
    }
}

// A stop ends a transfer at its next progress step; what arrived of a file stays.
TEST_F(HttpTransferTest, AStoppedTransferEndsSoonAndKeepsWhatArrived) {
    std::atomic<bool> stop{false};
    limits.stop = &stop;
    // With a hold time of 0 the received bytes are due for the disk at once, although 300 bytes
    // are far below the hold size of 1 << 20 given below.
    limits.bodyHoldMs = 0;
    server.on("/held", HttpBehaviour::held(std::string(1000, 'h'), 300));
    // downloadToFile blocks this thread, so the stop has to come from another one. It waits until
    // 300 bytes are counted, which is all the server sends before it holds back; an earlier stop
    // could leave a shorter file.
    std::thread stopper([&] {
        while (fileCounter.load() < 300) {
            std::this_thread::sleep_for(10ms);
        }
        stop.store(true);
    });
    const FileDownload download{&fileCounter, &phaseCounter, LIMIT, {}, nullptr, 0,
                                1 << 20,      limits};
    const TransferResult result = HttpTransfer::downloadToFile(
        server.url("/held"), (local.path() / "held.gz").wstring(), download);
    // The thread uses stop and fileCounter by reference and must end before they do. Destroying a
    // thread that was not joined would also terminate the program.
    stopper.join();
    EXPECT_EQ(result.outcome, TransferOutcome::Stopped);
    EXPECT_EQ(local.read("held.gz"), std::string(300, 'h'));

    std::string body;
    // The flag is still set from above, so this transfer is stopped without another signal.
    EXPECT_EQ(toMemory("/held", body), TransferOutcome::Stopped) << "a stop also ends texts";
}

TEST_F(HttpTransferTest, CountersFollowALargeBody) {
    std::string large(1000000, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) {
        // Gives 0, 138, 25 and so on, a pattern that repeats after 251 bytes. Blocks of 1024 or
        // 4096 bytes do not line up with it, so a lost, doubled or swapped block changes the
        // content.
        large[i] = static_cast<char>(i * 7919 % 251);
    }
    served.write("large.gz", large);
    // Starts at 5 to show that a transfer adds to the phase counter and does not overwrite it, so
    // one counter can sum up several files.
    phaseCounter = 5;
    EXPECT_EQ(toFile("/large.gz", "large.gz"), TransferOutcome::Completed);
    EXPECT_EQ(fileCounter, 1000000);
    EXPECT_EQ(phaseCounter, 1000005);
    EXPECT_EQ(local.read("large.gz"), large);
}

// A held body reaches the disk only when the download is large or slow enough to be
// worth continuing after a kill; what the caller sees is the same either way.
TEST_F(HttpTransferTest, AHeldBodyIsWrittenOnlyPastItsSizeOrTime) {
    std::string large(300000, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>(i * 7919 % 251);
    }
    served.write("large.gz", large);
    HttpConnection connection;
    // Returns the outcome together with the bytes the observer saw. It refers to limits and
    // connection and does not copy them, so a later change of bodyHoldMs applies to the next call,
    // and the calls share one connection, one after another.
    const auto heldDownload = [&](const std::string& path, std::int64_t holdBytes) {
        std::string seen;
        const FileDownload download{
            nullptr,     nullptr,
            LIMIT,       [&seen](const char* data, std::size_t size) {
                                        seen.append(data, size); },
            &connection, 0,
            holdBytes,   limits};
        const TransferOutcome outcome =
            HttpTransfer::downloadToFile(server.url(path), (local.path() / "f.gz").wstring(),
                                         download)
                .outcome;
        return std::make_pair(outcome, seen);
    };
    struct Case {
        const char* name;
        std::int64_t holdBytes;
        std::string written;
    };
    // The body has exactly 300000 bytes, so the last row shows that a body as large as the hold is
    // still within it. The target is empty in that case, and the content reaches the caller only
    // through the observer.
    const Case cases[] = {
        {"within the hold: never written", 400000, ""},
        {"past the hold: written whole", 100000, large},
        {"the same connection again, within the hold", 300000, ""},
    };
    // Long enough that only the size decides, however slow the machine.
    limits.bodyHoldMs = 60000;
    for (const Case& c : cases) {
        // Old content in the target tells an emptied file from an untouched one: even a body that
        // is never written must clear it.
        local.write("f.gz", "older content");
        const auto [outcome, seen] = heldDownload("/large.gz", c.holdBytes);
        EXPECT_EQ(outcome, TransferOutcome::Completed) << c.name;
        // Compared inside EXPECT_TRUE so that a failure does not print 300000 bytes.
        EXPECT_TRUE(seen == large) << c.name;
        EXPECT_TRUE(local.read("f.gz") == c.written) << c.name;
    }

    // A stalled download is on the disk once it has been held for its time.
    limits.bodyHoldMs = BODY_HOLD_MS;
    server.on("/stalled", HttpBehaviour::held(large, 1000));
    // The server sends 1000 bytes and then waits for release, so the download needs its own
    // thread. The hold size is LIMIT, far above the body, which leaves only the hold time to bring
    // the bytes to the disk.
    std::thread stalled(
        [&] { EXPECT_EQ(heldDownload("/stalled", LIMIT).first, TransferOutcome::Completed); });
    const Clock::time_point start = Clock::now();
    // Watched by its size, which opens no handle: on Windows a reader's handle could make
    // the download's own opening of its target fail.
    const std::filesystem::path target = local.path() / "f.gz";
    std::error_code error;
    // The error code overload keeps a failed size query from throwing, so the loop simply tries
    // again. The 10 s bound ends the wait if the bytes never appear.
    while (std::filesystem::file_size(target, error) != 1000 && Clock::now() - start < 10s) {
        std::this_thread::sleep_for(20ms);
    }
    // The clock was read after the thread had started, so a little of the hold time may already
    // have passed; the 100 ms allow for that.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(BODY_HOLD_MS) - 100ms);
    EXPECT_TRUE(local.read("f.gz") == large.substr(0, 1000));
    // Has to come before the join, because the download cannot finish while the server holds the
    // rest back.
    server.release("/stalled");
    stalled.join();
    EXPECT_TRUE(local.read("f.gz") == large) << "the rest follows what was held";
}

TEST_F(HttpTransferTest, ARangeIsTakenOnlyWhenTheAnswerHoldsExactlyThatRange) {
    std::string content;
    for (int index = 0; content.size() < 300000; ++index) {
        // Consecutive numbers make the text differ from place to place, so a range taken from a
        // wrong offset does not match.
        content += std::to_string(index) + ",";
    }
    served.write("patch/1/files/a b.pak.gz", content);
    const auto wholeSize = static_cast<std::int64_t>(content.size());
    struct Case {
        const char* name;
        RangeFault fault;
        bool serverIgnoresRanges;
        // Both ends are included: {1000, 200999} covers 200999 - 1000 + 1 = 200000 bytes, and
        // equal ends mean one byte.
        ByteRange range;
        // The size the caller believes the whole file to have. An answer about a file of another
        // size is refused even if its range fits, since its bytes may belong to other content.
        std::int64_t namedSize;
        TransferOutcome outcome;
    };
    const Case cases[] = {
        {"a range inside the file",
         RangeFault::None,
         false,
         {1000, 200999},
         wholeSize,
         TransferOutcome::Completed},
        {"the last byte",
         RangeFault::None,
         false,
         {wholeSize - 1, wholeSize - 1},
         wholeSize,
         TransferOutcome::Completed},
        {"416",
         RangeFault::NotSatisfiable,
         false,
         {10, 20},
         wholeSize,
         TransferOutcome::RangeIgnored},
        {"several parts",
         RangeFault::Multipart,
         false,
         {10, 20},
         wholeSize,
         TransferOutcome::RangeIgnored},
        {"a file of another size",
         RangeFault::None,
         false,
         {10, 20},
         wholeSize + 1,
         TransferOutcome::RangeIgnored},
        {"past the end of the file",
         RangeFault::None,
         false,
         {wholeSize - 5, wholeSize + 5},
         wholeSize,
         TransferOutcome::RangeIgnored},
        {"a short body", RangeFault::Short, false, {10, 20}, wholeSize, TransferOutcome::Failed},
        // Last: the server goes on ignoring ranges.
        {"the whole file instead",
         RangeFault::None,
         true,
         {10, 20},
         wholeSize,
         TransferOutcome::RangeIgnored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each row, also to None, so that the fault of the row before does not carry over.
        server.spoilRanges(c.fault);
        if (c.serverIgnoresRanges) {
            server.ignoreRanges();
        }
        std::string body;
        std::atomic<std::int64_t> phase{0};
        const RangeDownload download{
            c.range, c.namedSize,
            &phase,  [&body](const char* data, std::size_t size) { body.append(data, size); },
            nullptr, limits};
        const TransferResult result =
            HttpTransfer::downloadRange(server.url("/patch/1/files/a b.pak.gz"), download);
        EXPECT_EQ(result.outcome, c.outcome);
        if (c.outcome == TransferOutcome::Completed) {
            EXPECT_TRUE(body == content.substr(static_cast<std::size_t>(c.range.first),
                                               static_cast<std::size_t>(c.range.length())));
            EXPECT_EQ(phase.load(), c.range.length());
        }
        // A row that ends as Failed gets neither check: a short body may have handed on some bytes
        // before its end was noticed, so a caller must not count on an empty result there.
        if (c.outcome == TransferOutcome::RangeIgnored) {
            EXPECT_TRUE(body.empty()) << "nothing of another answer is handed on";
        }
    }
}

TEST(TransferProgressTest, StallRuleAndCounters) {
    std::atomic<std::int64_t> file{0};
    std::atomic<std::int64_t> phase{100};
    // Starts with 0 bytes received and the last progress at 1000 ms. The limit is 60000 ms, so the
    // call at 61000 is exactly on it.
    TransferProgress progress{&file, &phase, 0, 1000};

    EXPECT_TRUE(progress.onProgress(0, 61000)) << "exactly the limit is not over it";
    // 61001 - 1000 is already over the limit, but new bytes count first and restart the clock at
    // 61001.
    EXPECT_TRUE(progress.onProgress(10, 61001));
    EXPECT_EQ(file, 10);
    EXPECT_EQ(phase, 110);

    // A count that starts again (a redirect) takes back what it added, and is no
    // progress.
    EXPECT_TRUE(progress.onProgress(4, 61002));
    EXPECT_EQ(file, 4);
    EXPECT_EQ(phase, 104);
    EXPECT_EQ(progress.lastProgressMs, 61001);

    // The clock still runs from 61001, and 121002 - 61001 = 60001. The refused call changes
    // nothing, so its count of 3 reaches neither counter.
    EXPECT_FALSE(progress.onProgress(3, 121002)) << "one millisecond over the limit";
    EXPECT_EQ(progress.lastReceived, 4);
    EXPECT_EQ(file, 4);
    EXPECT_EQ(phase, 104);
}

}  // namespace

namespace {

// A continued download takes an answer only when its Content-Range starts exactly where
// the target stopped and runs to the file's end; anything else appends nothing.
TEST_F(HttpTransferTest, AContinuedDownloadTakesOnlyTheRestFromWhereItStopped) {
    const std::string kept = "0123456789";
    // The target holds bytes 0 to 9, so only a range that begins at 10 and ends at the size minus
    // 1 fits: "bytes 10-19/20" does, "bytes 10-15/20" stops too early. With "*" as the size the
    // end cannot be checked.
    const struct {
        const char* name;
        const char* contentRange;  // none when empty
        std::string body;
        TransferOutcome outcome;
    } cases[] = {
        {"the rest", "bytes 10-19/20", "abcdefghij", TransferOutcome::Completed},
        {"from the start", "bytes 0-9/20", "0123456789", TransferOutcome::RangeIgnored},
        {"from a later byte", "bytes 12-19/20", "cdefghij", TransferOutcome::RangeIgnored},
        {"short of the end", "bytes 10-15/20", "abcdef", TransferOutcome::RangeIgnored},
        {"an unknown size", "bytes 10-19/*", "abcdefghij", TransferOutcome::RangeIgnored},
        {"another unit", "items 10-19/20", "abcdefghij", TransferOutcome::RangeIgnored},
        {"a trailing word", "bytes 10-19/20 more", "abcdefghij", TransferOutcome::RangeIgnored},
        {"no range named", "", "abcdefghij", TransferOutcome::RangeIgnored},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpBehaviour partial = HttpBehaviour::respond(206, c.body);
        if (*c.contentRange != '\0') {
            partial.headers = std::string("Content-Range: ") + c.contentRange + "\r\n";
        }
        server.on("/continued", partial);
        local.write("continued.bin", kept);
        // The 10 is the byte to continue from and has to equal the length of kept.
        FileDownload download{nullptr, nullptr, LIMIT, {}, nullptr, 10, 0, limits};
        const TransferResult result = HttpTransfer::downloadToFile(
            server.url("/continued"), (local.path() / "continued.bin").wstring(), download);
        EXPECT_EQ(result.outcome, c.outcome);
        // A refused answer leaves the target byte for byte as it was, so the part already
        // downloaded is not lost.
        const std::string expected = c.outcome == TransferOutcome::Completed ? kept + c.body : kept;
        EXPECT_EQ(local.read("continued.bin"), expected);
    }
}

}  // namespace
