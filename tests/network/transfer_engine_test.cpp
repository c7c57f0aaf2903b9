#include "network/transfer_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "network/http_transfer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tests/support/tls_nginx.h"

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t LIMIT = 64 * 1024 * 1024;

// Content that shows where each byte belongs, so a misplaced piece cannot pass.
std::string numbered(std::size_t size) {
    std::string content;
    for (int index = 0; content.size() < size; ++index) {
        content += std::to_string(index) + ",";
    }
    content.resize(size);
    return content;
}

// Downloads through a connection of the engine run on the engine thread and arrive on
// the worker, over HTTP/2 from nginx.
class TransferEngineOverHttp2Test : public ::testing::Test {
protected:
    void SetUp() override {
        HttpTransfer::initialise();
        served.write("patch/latest.txt", "1");
        nginx.emplace(served.path(), work.path());
        if (!nginx->missing().empty()) {
            GTEST_SKIP() << nginx->missing();
        }
        ASSERT_EQ(nginx->error(), "");
    }

    FileDownload download(HttpConnection& connection, std::string* seen = nullptr) {
        FileDownload request;
        request.maxBytes = LIMIT;
        request.connection = &connection;
        request.holdBytes = 1024 * 1024;
        if (seen != nullptr) {
            request.onStored = [seen](const char* data, std::size_t size) {
                seen->append(data, size);
            };
        }
        return request;
    }

    TempDir served;
    TempDir work;
    TempDir local;
    std::optional<TlsNginx> nginx;
};

TEST_F(TransferEngineOverHttp2Test, WorkersShareOneConnectionAndEveryByteArrivesInOrder) {
    // Small files, one empty, and one larger than the hand-over and the hold.
    const std::vector<std::size_t> sizes = {0, 1, 700, 5000, 70000};
    for (std::size_t index = 0; index < 24; ++index) {
        served.write("patch/1/f" + std::to_string(index), numbered(sizes[index % sizes.size()]));
    }
    served.write("patch/1/f7", numbered(3 * 1024 * 1024 + 17));
    TransferEngine engine;
    ASSERT_TRUE(engine.running());
    ConnectionPool pool(6, &engine);
    std::vector<std::thread> workers;
    std::vector<std::string> failures(pool.size());
    for (std::int32_t worker = 0; worker < pool.size(); ++worker) {
        workers.emplace_back([&, worker] {
            for (std::size_t index = worker; index < 24; index += pool.size()) {
                const std::string name = "f" + std::to_string(index);
                std::string seen;
                const TransferResult result = HttpTransfer::downloadToFile(
                    nginx->origin() + "/patch/1/" + name, (local.path() / name).wstring(),
                    download(pool.at(worker), &seen));
                if (!result.succeeded() || seen != served.read("patch/1/" + name)) {
                    failures[worker] += name + " ";
                }
            }
        });
    }
    for (std::thread& thread : workers) {
        thread.join();
    }
    for (const std::string& failed : failures) {
        EXPECT_EQ(failed, "");
    }
    std::set<std::string> connections;
    for (const ServedRequest& request : nginx->served()) {
        if (request.path.starts_with("/patch/1/")) {
            EXPECT_EQ(request.protocol, "HTTP/2.0") << request.path;
            connections.insert(request.connection);
        }
    }
    EXPECT_EQ(connections.size(), 1u);
    EXPECT_TRUE(pool.at(0).spokeHttp2());
}

// Every stream the engine takes is open at once: each file is larger than its
// hand-over, so its stream stays open while its worker waits for the others. They all
// go over the one connection, none over a second.
TEST_F(TransferEngineOverHttp2Test, AllStreamsOpenAtOnceShareOneConnection) {
    constexpr std::size_t FILE_BYTES = HAND_OVER_BYTES + 50000;
    const std::string content = numbered(FILE_BYTES);
    for (std::int32_t index = 0; index < ENGINE_STREAMS; ++index) {
        served.write("patch/1/s" + std::to_string(index), content);
    }
    TransferEngine engine;
    ConnectionPool pool(ENGINE_STREAMS, &engine);
    std::mutex mutex;
    std::condition_variable arrived;
    std::int32_t started = 0;
    const auto waitForAll = [&] {
        std::unique_lock lock(mutex);
        ++started;
        arrived.notify_all();
        return arrived.wait_for(lock, 20s, [&] { return started == ENGINE_STREAMS; });
    };
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (std::int32_t worker = 0; worker < ENGINE_STREAMS; ++worker) {
        workers.emplace_back([&, worker] {
            const std::string name = "s" + std::to_string(worker);
            std::string seen;
            FileDownload request = download(pool.at(worker));
            request.holdBytes = 0;
            request.onStored = [&](const char* data, std::size_t size) {
                if (seen.empty() && !waitForAll()) {
                    failures.fetch_add(1);
                }
                seen.append(data, size);
            };
            const TransferResult result = HttpTransfer::downloadToFile(
                nginx->origin() + "/patch/1/" + name, (local.path() / name).wstring(), request);
            if (!result.succeeded() || seen != content) {
                failures.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : workers) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    std::set<std::string> connections;
    for (const ServedRequest& request : nginx->served()) {
        if (request.path.starts_with("/patch/1/")) {
            connections.insert(request.connection);
        }
    }
    EXPECT_EQ(connections.size(), 1u);
}

TEST_F(TransferEngineOverHttp2Test, RangesAndContinuedFilesKeepTheirRules) {
    const std::string content = numbered(400000);
    served.write("patch/1/big", content);
    TransferEngine engine;
    ConnectionPool pool(1, &engine);
    const auto whole = static_cast<std::int64_t>(content.size());

    std::string range;
    RangeDownload part;
    part.range = {1000, 299999};
    part.wholeSize = whole;
    part.onStored = [&range](const char* data, std::size_t size) { range.append(data, size); };
    part.connection = &pool.at(0);
    EXPECT_TRUE(HttpTransfer::downloadRange(nginx->origin() + "/patch/1/big", part).succeeded());
    EXPECT_TRUE(range == content.substr(1000, 299000));
    part.wholeSize = whole + 1;
    EXPECT_EQ(HttpTransfer::downloadRange(nginx->origin() + "/patch/1/big", part).outcome,
              TransferOutcome::RangeIgnored);

    local.write("big", content.substr(0, 123456));
    FileDownload rest = download(pool.at(0));
    // Without a hold, so that the continued body is written.
    rest.holdBytes = 0;
    rest.resumeFrom = 123456;
    EXPECT_TRUE(HttpTransfer::downloadToFile(nginx->origin() + "/patch/1/big",
                                             (local.path() / "big").wstring(), rest)
                    .succeeded());
    EXPECT_TRUE(local.read("big") == content);
}

// The engine keeps every rule of a download when the server speaks HTTP/1.1.
// Streams held back by a low bandwidth limit sit paused while their workers drain the
// hand-over: that is no stalled server, however long it takes. A stop then ends them
// all soon, whatever the hand-overs still hold, and what arrived stays in the files.
TEST_F(TransferEngineOverHttp2Test, StreamsHeldBackByTheLimitAreNotStalledAndStopSoon) {
    constexpr int FILES = 4;
    for (int index = 0; index < FILES; ++index) {
        served.write("patch/1/held" + std::to_string(index), numbered(2 * 1024 * 1024));
    }
    std::atomic<bool> stop{false};
    TransferEngine engine(&stop);
    ASSERT_TRUE(engine.running());
    ConnectionPool pool(FILES, &engine);
    TransferLimits limits;
    limits.stallLimitMs = 1000;
    limits.bodyHoldMs = 0;
    limits.stop = &stop;
    // Each stream's worker takes four seconds to drain a full hand-over.
    limits.rateLimit = std::make_shared<RateLimit>(FILES * HAND_OVER_BYTES / 4);
    std::vector<TransferOutcome> outcomes(FILES, TransferOutcome::Failed);
    std::vector<std::thread> workers;
    for (int index = 0; index < FILES; ++index) {
        workers.emplace_back([&, index] {
            FileDownload request = download(pool.at(index));
            request.holdBytes = 0;
            request.limits = limits;
            const std::string name = "held" + std::to_string(index);
            outcomes[index] = HttpTransfer::downloadToFile(nginx->origin() + "/patch/1/" + name,
                                                           (local.path() / name).wstring(), request)
                                  .outcome;
        });
    }
    // Six stall limits: each stream filled its hand-over at once, waited paused, and
    // went on once its worker drained it.
    std::this_thread::sleep_for(6s);
    const auto stopped = std::chrono::steady_clock::now();
    stop.store(true);
    for (std::thread& worker : workers) {
        worker.join();
    }
    // A second is the aim; the bound leaves room for sanitizers on a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 5s);
    for (int index = 0; index < FILES; ++index) {
        EXPECT_EQ(outcomes[index], TransferOutcome::Stopped) << index;
        EXPECT_GT(std::filesystem::file_size(local.path() / ("held" + std::to_string(index))), 0u);
    }
}

// What a worker's own code throws while it takes a piece ends that transfer, reaches
// the worker once the engine let go of the transfer, and leaves the engine serving the
// next download.
TEST_F(TransferEngineOverHttp2Test, AThrowingCallbackEndsItsTransferAndTheEngineGoesOn) {
    const std::string content = numbered(600 * 1024);
    served.write("patch/1/thrown", content);
    TransferEngine engine;
    ASSERT_TRUE(engine.running());
    HttpConnection connection(&engine);
    FileDownload throwing = download(connection);
    throwing.onStored = [](const char*, std::size_t) { throw std::runtime_error("refused"); };
    EXPECT_THROW(HttpTransfer::downloadToFile(nginx->origin() + "/patch/1/thrown",
                                              (local.path() / "thrown").wstring(), throwing),
                 std::runtime_error);
    std::string seen;
    const TransferResult again = HttpTransfer::downloadToFile(nginx->origin() + "/patch/1/thrown",
                                                              (local.path() / "again").wstring(),
                                                              download(connection, &seen));
    EXPECT_EQ(again.outcome, TransferOutcome::Completed);
    EXPECT_TRUE(seen == content);
}

TEST(TransferEngineOverHttp1Test, OutcomesAreThoseOfADirectDownload) {
    HttpTransfer::initialise();
    TempDir served;
    TempDir local;
    TestHttpServer server{served.path()};
    server.keepConnectionsAlive();
    served.write("patch/file", numbered(300000));
    server.on("/missing", HttpBehaviour::respond(404, "<html>no such file</html>"));
    server.on("/stalls", HttpBehaviour::stallMidBody(numbered(100000), 5000));
    server.on("/cut", HttpBehaviour::closeMidBody(numbered(100000), 5000));
    TransferEngine engine;
    ConnectionPool pool(1, &engine);
    struct Case {
        const char* path;
        std::int64_t maxBytes;
        TransferOutcome outcome;
    };
    const Case cases[] = {
        {"/patch/file", LIMIT, TransferOutcome::Completed},
        {"/patch/file", 299999, TransferOutcome::TooLarge},
        {"/missing", LIMIT, TransferOutcome::Failed},
        {"/stalls", LIMIT, TransferOutcome::Failed},
        {"/cut", LIMIT, TransferOutcome::Failed},
        {"/patch/file", LIMIT, TransferOutcome::Completed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FileDownload request;
        request.maxBytes = c.maxBytes;
        request.connection = &pool.at(0);
        request.limits.stallLimitMs = 300;
        EXPECT_EQ(HttpTransfer::downloadToFile(server.url(c.path),
                                               (local.path() / "target").wstring(), request)
                      .outcome,
                  c.outcome);
        EXPECT_LE(static_cast<std::int64_t>(local.read("target").size()), c.maxBytes);
        if (c.outcome != TransferOutcome::Completed) {
            EXPECT_FALSE(local.read("target") == served.read("patch/file"));
        }
    }
    EXPECT_TRUE(local.read("target") == served.read("patch/file"));
    EXPECT_FALSE(pool.at(0).spokeHttp2());
}

// A server that speaks HTTP/1.1 gets no more connections from all the engine's workers
// than a run without the engine opens, and every download still arrives.
TEST(TransferEngineOverHttp1Test, AllWorkersShareTheConnectionsOfARun) {
    HttpTransfer::initialise();
    TempDir served;
    TempDir local;
    TestHttpServer server{served.path()};
    server.keepConnectionsAlive();
    const std::string content = numbered(20000);
    constexpr int FILES_EACH = 2;
    for (std::int32_t index = 0; index < ENGINE_STREAMS * FILES_EACH; ++index) {
        served.write("patch/f" + std::to_string(index), content);
    }
    TransferEngine engine;
    ConnectionPool pool(ENGINE_STREAMS, &engine);
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (std::int32_t worker = 0; worker < ENGINE_STREAMS; ++worker) {
        workers.emplace_back([&, worker] {
            for (int file = 0; file < FILES_EACH; ++file) {
                const std::string name = "f" + std::to_string(worker * FILES_EACH + file);
                FileDownload request;
                request.maxBytes = LIMIT;
                request.connection = &pool.at(worker);
                const TransferResult result = HttpTransfer::downloadToFile(
                    server.url("/patch/" + name), (local.path() / name).wstring(), request);
                if (!result.succeeded() || local.read(name) != content) {
                    failures.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& thread : workers) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(server.connectionsAccepted(),
              static_cast<std::size_t>(ENGINE_CONNECTIONS_PER_SERVER));
}

}  // namespace
