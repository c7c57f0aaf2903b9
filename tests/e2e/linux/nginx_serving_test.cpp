// The update server as operators run it: a real nginx with the configuration that
// docs/serving.md gives, serving a published tree on a loopback port, and
// tavrin-patch updating and verifying from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "network/http_transfer.h"
#include "tests/support/background_process.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/system_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace fs = std::filesystem;

namespace {

// Runs the tool and curl against a live nginx whose site configuration is the documented one with
// only its port and root changed. The fixture publishes a small game first and starts the server
// afterwards, since the server counts as ready once the published latest.txt can be downloaded.
// The tests then either drive whole tool runs or look at the raw headers of single responses.
const std::map<std::string, std::string> NO_DISPLAY = {{"DISPLAY", ""}};

// Only the first occurrence is replaced. A text that is absent throws, so that an edit of the
// shipped configuration stops the test here instead of leaving nginx on the documented port or
// root.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) {
        throw std::runtime_error("the configuration no longer has \"" + from + "\"");
    }
    return text.replace(at, from.size(), to);
}

// nginx in the foreground as one process of the current user, with its pid file, logs
// and temporary files in `work`, serving `root` on a free loopback port.
class Nginx {
public:
    Nginx(const fs::path& binary, const fs::path& root, const fs::path& work) {
        // The probe finds a free port and has to be closed before nginx starts, or nginx could not
        // listen on the same one.
        SocketHandle probe = listenOnLoopback(port);
        closeSocket(probe);
        std::ifstream shipped(fs::path(TAVRIN_SOURCE_DIR) / "docs/serving-nginx.conf");
        std::stringstream server;
        server << shipped.rdbuf();
        std::string site =
            replaced(server.str(), "listen 80;", "listen 127.0.0.1:" + std::to_string(port) + ";");
        site = replaced(site, "root /srv/tavrin;", "root " + root.string() + ";");
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before nginx reads it.
        std::ofstream(work / "site.conf") << site;
        const std::string w = work.string() + "/";
        // Without a daemon or a master process, nginx stays the very process started below. The
        // temporary paths replace built-in ones that an ordinary user may be unable to write to.
        std::ofstream(work / "nginx.conf")
            << "daemon off;\nmaster_process off;\npid " << w << "nginx.pid;\n"
            << "error_log " << w << "error.log;\nevents { worker_connections 64; }\n"
            << "http {\n  access_log off;\n  client_body_temp_path " << w << "body;\n"
            << "  proxy_temp_path " << w << "proxy;\n  fastcgi_temp_path " << w << "fastcgi;\n"
            << "  uwsgi_temp_path " << w << "uwsgi;\n  scgi_temp_path " << w << "scgi;\n"
            << "  include " << w << "site.conf;\n}\n";
        // The -e option covers the time before the configuration is read, when nginx would
        // otherwise open its built-in error log.
        process.emplace(binary, std::vector<std::string>{"-p", w, "-e", w + "error.log", "-c",
                                                         w + "nginx.conf"});
        // Running out of time does not throw: ready stays false, and the fixture asserts on it and
        // shows the error log.
        ready = waitUntil([&] {
            std::string body;
            return HttpTransfer::downloadToMemory(url("/patch/latest.txt"), body, textLimits(4096))
                .succeeded();
        });
    }

    std::string address() const { return "127.0.0.1:" + std::to_string(port); }
    std::string url(const std::string& path) const { return "http://" + address() + path; }

    std::uint16_t port = 0;
    bool ready = false;
    std::optional<BackgroundProcess> process;
};

class NginxServingTest : public ::testing::Test {
protected:
    void SetUp() override {
        nginxBinary = systemProgram("nginx");
        // A skip in SetUp also keeps the test body from running, so the bodies can use the server
        // without checking that it exists.
        if (!nginxBinary) {
            GTEST_SKIP() << "nginx is not installed (scripts/install-deps installs it)";
        }
        source.write("bin/TavrinClient.exe", "client");
        source.write("data/level 1.map", std::string(300000, 'q'));
        source.write("readme.txt", "hello");
        extra.write("news.txt", "Title\nBody\nFooter\nhttp://example.invalid/\n");
        ChildResult published = tool({"publish", source.path().string(), server.path().string(),
                                      "--news", (extra.path() / "news.txt").string()});
        ASSERT_EQ(published.exitCode, 0) << published.errors;
        // Planted by hand in the served tree, so that a request for it can show that the
        // configuration hides a file that does exist.
        fs::create_directories(server.path() / "patch/.publishing");
        server.write("patch/.publishing/secret", "work in progress");
        nginx.emplace(*nginxBinary, server.path(), work.path());
        ASSERT_TRUE(nginx->ready) << work.read("error.log");
    }

    ChildResult tool(const std::vector<std::string>& arguments) {
        return runChild(builtProgram("tavrin-patch"), arguments, NO_DISPLAY);
    }

    // The response headers, in lower case, and the body's size in bytes, of a request
    // that offers to take compressed answers.
    std::string headers(const std::string& path) {
        std::optional<fs::path> curl = systemProgram("curl");
        // Without curl the returned text holds none of the headers looked for, so the checks that
        // expect one fail.
        if (!curl) {
            return "no curl";
        }
        // The body is discarded and the headers go to standard output, followed by the size line.
        // An error status does not make curl fail here, so a 404 can be examined in the same way.
        ChildResult result = runChild(
            *curl, {"-sS", "-o", "/dev/null", "-D", "-", "-w", "body-size: %{size_download}\n",
                    "-H", "Accept-Encoding: gzip", nginx->url(path)});
        std::string text = result.output;
        // Header names may come in any case, so the tests search in lower case, status line
        // included. The cast to unsigned char matters because tolower is undefined for negative
        // values.
        for (char& c : text) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return text;
    }

    std::optional<fs::path> nginxBinary;
    TempDir source;
    TempDir extra;
    TempDir server;
    TempDir work;
    TempDir game;
    // Declared after the directories, so it is destroyed before the ones it serves from and writes
    // to.
    std::optional<Nginx> nginx;
};

TEST_F(NginxServingTest, UpdatesAndVerifiesThroughNginx) {
    ChildResult updated = tool({"update", game.path().string(), "--server", nginx->address()});
    EXPECT_EQ(updated.exitCode, 0) << updated.errors;
    EXPECT_EQ(updated.output, "All files have been successfully updated!\n");
    for (const char* file : {"bin/TavrinClient.exe", "data/level 1.map", "readme.txt"}) {
        EXPECT_EQ(game.read(file), source.read(file)) << file;
    }
    ChildResult verified = tool({"verify", nginx->url("")});
    EXPECT_EQ(verified.exitCode, 0) << verified.output << verified.errors;
}

TEST_F(NginxServingTest, CachingAndEncodingAreAsDocumented) {
    for (const char* path : {"/patch/latest.txt", "/patch/news.txt"}) {
        EXPECT_NE(headers(path).find("cache-control: no-store"), std::string::npos) << path;
    }
    const std::string list = headers("/patch/1/checksumms.txt");
    EXPECT_NE(list.find("cache-control: public, max-age=31536000, immutable"), std::string::npos);
    const std::string copy = headers("/patch/1/files/data/level%201.map.gz");
    EXPECT_NE(copy.find("http/1.1 200"), std::string::npos) << copy;
    EXPECT_NE(copy.find("immutable"), std::string::npos);
    // The copy is a gzip file in its own right. Labelled as an encoding, it could be unpacked by
    // the receiving client and no longer be the file that was published.
    EXPECT_EQ(copy.find("content-encoding"), std::string::npos);
    const auto stored = fs::file_size(server.path() / "patch/1/files/data/level 1.map.gz");
    // The line break ends the number, so that a stored size of 312 would not match a body of 3120.
    EXPECT_NE(copy.find("body-size: " + std::to_string(stored) + "\n"), std::string::npos);

    const std::string missing = headers("/patch/1/files/nothing.gz");
    EXPECT_NE(missing.find("http/1.1 404"), std::string::npos);
    // A 404 marked immutable could be cached for the year that max-age allows, hiding a file that
    // appears later.
    EXPECT_EQ(missing.find("immutable"), std::string::npos);
    EXPECT_NE(headers("/patch/.publishing/secret").find("http/1.1 404"), std::string::npos);
}

}  // namespace
