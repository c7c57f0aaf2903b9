// An update from nginx speaking HTTP/2 over TLS, trusted through a test certificate
// authority named by CURL_CA_BUNDLE: every file arrives byte for byte, and the files
// came as streams of one connection.
#include <gtest/gtest.h>

#include <set>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_nginx.h"

namespace {

// Publishes a generated tree with the real tool, updates an empty game directory from it and
// judges the run twice, by comparing contents and by reading which requests the server recorded.
// Publishing comes before the server starts, and the record is read once the update has exited. A
// machine lacking what the server needs skips the test, which is why that is asked before the
// server's error is.
TEST(Http2UpdateTest, FilesArriveAsStreamsOfOneConnection) {
    TempDir source;
    TempDir server;
    TempDir work;
    TempDir game;
    std::vector<std::string> files;
    // Sizes run from 100 bytes to 100 + 59 * 997 = 58923, and the space in each name has to
    // survive being put into a request path.
    for (int index = 0; index < 60; ++index) {
        files.push_back("data/part " + std::to_string(index) + ".bin");
        source.write(files.back(),
                     std::string(100 + index * 997, static_cast<char>('a' + index % 26)));
    }
    files.push_back("data/large.bin");
    source.write(files.back(), std::string(3 * 1024 * 1024, 'L'));
    const std::map<std::string, std::string> noDisplay = {{"DISPLAY", ""}};
    const ChildResult published =
        runChild(builtProgram("tavrin-patch"),
                 {"publish", source.path().string(), server.path().string()}, noDisplay);
    ASSERT_EQ(published.exitCode, 0) << published.errors;
    TlsNginx nginx(server.path(), work.path());
    if (!nginx.missing().empty()) {
        GTEST_SKIP() << nginx.missing();
    }
    ASSERT_EQ(nginx.error(), "");

    const ChildResult updated =
        runChild(builtProgram("tavrin-patch"),
                 {"update", game.path().string(), "--server", nginx.origin()}, noDisplay);
    ASSERT_EQ(updated.exitCode, 0) << updated.output << updated.errors;
    for (const std::string& file : files) {
        EXPECT_EQ(game.read(file), source.read(file)) << file;
    }
    std::set<std::string> connections;
    std::size_t fileRequests = 0;
    for (const ServedRequest& request : nginx.served()) {
        EXPECT_EQ(request.protocol, "HTTP/2.0") << request.path;
        // Requests outside the data directory, such as those for version information, must use
        // HTTP/2 too but do not count as files.
        if (request.path.find("/data/") != std::string::npos) {
            ++fileRequests;
            connections.insert(request.connection);
        }
    }
    // Equality also fails when a file is asked for twice, so 61 files mean exactly 61 requests.
    EXPECT_EQ(fileRequests, files.size());
    EXPECT_EQ(connections.size(), 1u) << "the files came over more than one connection";
}

}  // namespace
