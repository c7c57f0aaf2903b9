// The network settings of an update run, through the operator tool as a whole process:
// a bandwidth limit from the command line, the environment or the settings file, and
// the proxy variables the transfer library follows.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>

#include "tests/support/child_process.h"
#include "tests/support/environment.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t LIMIT = 512 * 1024;
constexpr std::int64_t BURST_BYTES = LIMIT / 4;

// Bytes that do not compress, so that the compressed copies are as large as the files.
std::string noise(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator());
    }
    return bytes;
}

const char* const PROXY_VARIABLES[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// No limit from the environment: the test's own environment decides nothing. The
// proxy variables are removed from the test process instead of set empty here: on
// Windows a name in either case is one variable, and a child given both an empty
// HTTP_PROXY and an http_proxy would see whichever its environment lists first.
std::map<std::string, std::string> cleanEnvironment() {
    return {{"DISPLAY", ""}, {"TAVRIN_LIMIT_RATE", ""}};
}

class NetworkSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : PROXY_VARIABLES) {
            unsetEnvironment(name);
        }
        source.write("data/first.pak", noise(320 * 1024, 1));
        source.write("data/second.pak", noise(320 * 1024, 2));
        source.write("readme.txt", "hello");
        ChildResult published =
            tool({"publish", source.path().string(), server.path().string(), "--version", "3"});
        ASSERT_EQ(published.exitCode, 0) << published.errors;
    }

    ChildResult tool(const std::vector<std::string>& arguments,
                     std::map<std::string, std::string> environment = cleanEnvironment()) {
        return runChild(builtProgram("tavrin-patch"), arguments, environment);
    }

    ChildResult update(const std::vector<std::string>& extra,
                       const std::map<std::string, std::string>& environment) {
        std::vector<std::string> arguments{"update", game.path().string(), "--server",
                                           http.address()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return tool(arguments, environment);
    }

    // The bytes of every compressed copy the update downloads.
    std::int64_t publishedBytes() const {
        std::int64_t total = 0;
        for (const auto& entry :
             fs::recursive_directory_iterator(server.path() / "patch/3/files")) {
            if (entry.is_regular_file()) {
                total += static_cast<std::int64_t>(entry.file_size());
            }
        }
        return total;
    }

    void expectSameTree() {
        for (const char* file : {"data/first.pak", "data/second.pak", "readme.txt"}) {
            EXPECT_EQ(game.read(file), source.read(file)) << file;
        }
    }

    TempDir source;
    TempDir server;
    TempDir game;
    TestHttpServer http{server.path()};
};

// Wherever the limit comes from, the whole update takes at least as long as its bytes
// take at the limit, less the burst the limit lets through at once. Only a lower
// bound: a loaded machine may take longer, never shorter.
TEST_F(NetworkSettingsTest, ALimitFromAnySourceHoldsTheWholeDownload) {
    const struct {
        const char* source;
        std::vector<std::string> flags;
        std::map<std::string, std::string> variables;
        const char* setting;
    } cases[] = {
        {"the flag", {"--limit-rate", "512K"}, {}, nullptr},
        {"the variable", {}, {{"TAVRIN_LIMIT_RATE", "512k"}}, nullptr},
        {"the settings file", {}, {}, "0\nlimit_rate = 524288\n"},
        {"the flag before the variable",
         {"--limit-rate", "512K"},
         {{"TAVRIN_LIMIT_RATE", "8G"}},
         nullptr},
        {"the variable before the settings file",
         {},
         {{"TAVRIN_LIMIT_RATE", "512K"}},
         "0\nlimit_rate = 8G\n"},
    };
    const auto atLeast = std::chrono::milliseconds(1000 * (publishedBytes() - BURST_BYTES) / LIMIT);
    for (const auto& each : cases) {
        fs::remove_all(game.path());
        fs::create_directories(game.path());
        if (each.setting != nullptr) {
            game.write("TavrinLauncher.ini", each.setting);
        }
        std::map<std::string, std::string> environment = cleanEnvironment();
        for (const auto& [name, value] : each.variables) {
            environment[name] = value;
        }
        const auto start = std::chrono::steady_clock::now();
        ChildResult updated = update(each.flags, environment);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(updated.exitCode, 0) << each.source << ": " << updated.errors;
        EXPECT_GE(took, atLeast) << each.source;
        expectSameTree();
    }
}

TEST_F(NetworkSettingsTest, ABadLimitIsAUsageError) {
    const struct {
        std::vector<std::string> flags;
        const char* variable;
        const char* message;
    } cases[] = {
        {{"--limit-rate", "2X"}, "", "--limit-rate takes bytes a second, such as 2M"},
        {{"--limit-rate", "10K"}, "", "--limit-rate takes bytes a second"},
        {{"--limit-rate", "0"}, "", "--limit-rate takes bytes a second"},
        {{}, "fast", "TAVRIN_LIMIT_RATE takes bytes a second"},
        {{}, "1.5M", "TAVRIN_LIMIT_RATE takes bytes a second"},
    };
    for (const auto& each : cases) {
        std::map<std::string, std::string> environment = cleanEnvironment();
        environment["TAVRIN_LIMIT_RATE"] = each.variable;
        ChildResult refused = update(each.flags, environment);
        EXPECT_EQ(refused.exitCode, 2) << each.message;
        EXPECT_NE(refused.errors.find(each.message), std::string::npos) << refused.errors;
        EXPECT_TRUE(fs::is_empty(game.path())) << each.message;
    }
    // With the flag given, the variable is not looked at.
    std::map<std::string, std::string> environment = cleanEnvironment();
    environment["TAVRIN_LIMIT_RATE"] = "fast";
    EXPECT_EQ(update({"--limit-rate", "1G"}, environment).exitCode, 0);
    expectSameTree();
}

// The transfer library follows the proxy variables itself, and nothing in the run
// turns that off: a proxy that is not there fails the run as the server's fault,
// and no_proxy naming the server lets the run go straight to it.
TEST_F(NetworkSettingsTest, TheProxyVariablesAreFollowed) {
    std::uint16_t deadPort = 0;
    closeSocket(listenOnLoopback(deadPort));
    const std::string deadProxy = "http://127.0.0.1:" + std::to_string(deadPort);
    for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) {
        std::map<std::string, std::string> environment = cleanEnvironment();
        environment[name] = deadProxy;
        const std::size_t asked = http.requests().size();
        ChildResult failed = update({}, environment);
        EXPECT_EQ(failed.exitCode, 8) << name << ": " << failed.output << failed.errors;
        EXPECT_EQ(http.requests().size(), asked) << name;

        environment["no_proxy"] = "127.0.0.1";
        ChildResult direct = update({}, environment);
        EXPECT_EQ(direct.exitCode, 0) << name << ": " << direct.output << direct.errors;
        expectSameTree();
        fs::remove_all(game.path());
        fs::create_directories(game.path());
    }
}

}  // namespace
