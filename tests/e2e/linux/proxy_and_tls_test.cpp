// Updates over the networks operators and players have: through a real forwarding
// proxy (tinyproxy) on loopback, and from an HTTPS server (nginx) whose certificate a
// private certificate authority made at test time vouches for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "network/http_transfer.h"
#include "tests/support/background_process.h"
#include "tests/support/child_process.h"
#include "tests/support/environment.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/system_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tests/support/wait_until.h"

namespace fs = std::filesystem;

namespace {

// The number is read back from a listener that is closed again at once, so the program started
// next can bind the port itself.
std::uint16_t freePort() {
    std::uint16_t port = 0;
    closeSocket(listenOnLoopback(port));
    return port;
}

// Environment names are case-sensitive on Linux, so both spellings are listed. The no_proxy pair
// matters as much as the others: an inherited value covering loopback would send requests past the
// proxy under test.
const char* const PROXY_VARIABLES[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// No proxy, no CA bundle and no display from the test's own environment.
std::map<std::string, std::string> cleanEnvironment() {
    std::map<std::string, std::string> environment{
        {"DISPLAY", ""}, {"CURL_CA_BUNDLE", ""}, {"SSL_CERT_FILE", ""}};
    for (const char* name : PROXY_VARIABLES) {
        environment[name] = "";
    }
    return environment;
}

// True once a text comes back from `url` with the test process's own proxy variable
// and CA bundle set as given.
bool answers(const std::string& url, const std::map<std::string, std::string>& variables) {
    // The transfer runs inside the test process, so the variables have to be set here and not in a
    // child's environment. They are removed afterwards, so one probe's proxy or bundle does not
    // reach the next transfer.
    for (const auto& [name, value] : variables) {
        setEnvironment(name, value);
    }
    std::string body;
    const bool answered = HttpTransfer::downloadToMemory(url, body, textLimits(4096)).succeeded();
    for (const auto& [name, value] : variables) {
        unsetEnvironment(name);
    }
    return answered;
}

// Publishes a small game with the real command-line tool and updates an empty directory from it.
// Derived fixtures serve `server` over their own kind of connection, and `work` holds the
// configuration and logs of the programs they start.
class PublishedGame : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because the readiness probes in answers() use HttpTransfer in this process,
        // besides the child programs.
        HttpTransfer::initialise();
        source.write("bin/TavrinClient.exe", "client");
        // The space in the name makes the update request an escaped URL, `level%201.map.gz`, which
        // the proxy test looks for in the log.
        source.write("data/level 1.map", std::string(300000, 'q'));
        source.write("readme.txt", "hello");
        ChildResult published = runChild(
            builtProgram("tavrin-patch"),
            {"publish", source.path().string(), server.path().string()}, {{"DISPLAY", ""}});
        ASSERT_EQ(published.exitCode, 0) << published.errors;
    }

    ChildResult update(const std::string& address,
                       const std::map<std::string, std::string>& variables) {
        std::map<std::string, std::string> environment = cleanEnvironment();
        // Assignment replaces the blanks: given only http_proxy, the child sees that one value and
        // the other seven proxy names empty.
        for (const auto& [name, value] : variables) {
            environment[name] = value;
        }
        return runChild(builtProgram("tavrin-patch"),
                        {"update", game.path().string(), "--server", address}, environment);
    }

    // The names must match those written in SetUp. EXPECT rather than ASSERT lets one run report
    // every file that differs.
    void expectSameTree() {
        for (const char* file : {"bin/TavrinClient.exe", "data/level 1.map", "readme.txt"}) {
            EXPECT_EQ(game.read(file), source.read(file)) << file;
        }
    }

    // Without this, files installed by an earlier pass of a loop could satisfy expectSameTree() or
    // break the check that a refused run installed nothing.
    void emptyGame() {
        fs::remove_all(game.path());
        fs::create_directories(game.path());
    }

    TempDir source;
    TempDir server;
    TempDir game;
    TempDir work;
};

// tinyproxy in the foreground with its own configuration and log in `work`, on a free
// loopback port, logging every request it forwards.
class Tinyproxy {
public:
    Tinyproxy(const fs::path& binary, const fs::path& work, const std::string& probeUrl)
        : port(freePort()), log(work / "tinyproxy.log") {
        // The stream is a temporary, closed at the end of this statement, so the whole
        // configuration is on disk before the process below reads it.
        std::ofstream(work / "tinyproxy.conf")
            << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nLogFile \"" << log.string()
            << "\"\nLogLevel Connect\nPidFile \"" << (work / "tinyproxy.pid").string()
            << "\"\nMaxClients 20\nAllow 127.0.0.1\n";
        process.emplace(binary,
                        std::vector<std::string>{"-d", "-c", (work / "tinyproxy.conf").string()});
        // The probe goes through the proxy, so success shows that it listens and also forwards.
        // `probeUrl` must be plain http, since only http_proxy is set. On a timeout `ready` is
        // false and the caller asserts on it, with the log as the message.
        ready = waitUntil([&] { return answers(probeUrl, {{"http_proxy", address()}}); });
    }

    std::string address() const { return "http://127.0.0.1:" + std::to_string(port); }
    // Reads the file anew on each call, so lines logged since the last call are included. A log
    // that does not exist yet gives an empty string.
    std::string logText() const {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::uint16_t port;
    fs::path log;
    bool ready = false;
    // Declared last, so it is destroyed before the other members.
    std::optional<BackgroundProcess> process;
};

class ProxyTest : public PublishedGame {
protected:
    void SetUp() override {
        const std::optional<fs::path> binary = systemProgram("tinyproxy");
        // Checked before anything is published, so a machine without the program skips the test
        // and does not fail it.
        if (!binary) {
            GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps installs it)";
        }
        PublishedGame::SetUp();
        // The order matters: the tree is published, then served, and only then is the proxy
        // started, because its constructor fetches latest.txt from this server.
        http.emplace(server.path());
        proxy.emplace(*binary, work.path(), http->url("/patch/latest.txt"));
        ASSERT_TRUE(proxy->ready) << proxy->logText();
    }

    std::optional<TestHttpServer> http;
    std::optional<Tinyproxy> proxy;
};

TEST_F(ProxyTest, AnUpdateGoesThroughTheProxyTheVariablesName) {
    // all_proxy is the general fallback and http_proxy the name for this scheme. Each is tried
    // with the other left empty, so neither can stand in for it.
    for (const char* variable : {"http_proxy", "all_proxy"}) {
        emptyGame();
        ChildResult updated = update(http->address(), {{variable, proxy->address()}});
        EXPECT_EQ(updated.exitCode, 0) << variable << ": " << updated.output << updated.errors;
        expectSameTree();
    }
    // The proxy forwarded the texts and the files: a request the probe never made.
    const std::string log = proxy->logText();
    // A client asks a proxy for plain http with the full URL in the request line, which is why the
    // host is part of the text searched for.
    const std::string file =
        "GET http://" + http->address() + "/patch/1/files/data/level%201.map.gz";
    EXPECT_NE(log.find(file), std::string::npos) << log;
    EXPECT_NE(log.find("GET http://" + http->address() + "/patch/1/checksumms.txt"),
              std::string::npos)
        << log;
}

// nginx over TLS with a key and certificate made at test time: a test certificate
// authority signs the certificate of 127.0.0.1.
class TlsServer {
public:
    // Leaves two flags for the fixture: `made` tells a certificate failure from a server that
    // never answered. When `made` is false no process is started and `ready` stays false.
    TlsServer(const fs::path& nginx, const fs::path& openssl, const fs::path& root,
              const fs::path& work)
        : port(freePort()), work(work) {
        made = makeCertificates(openssl);
        if (!made) {
            return;
        }
        // The closing slash is needed because file names are appended directly, as in `w +
        // "nginx.conf"`.
        const std::string w = work.string() + "/";
        // Running without daemon or master keeps nginx in the one process that was started, so no
        // workers are left behind it. The pid file, logs and temporary paths are moved into `work`
        // because the built-in locations usually need more rights than a test has.
        std::ofstream(work / "nginx.conf")
            << "daemon off;\nmaster_process off;\npid " << w << "nginx.pid;\n"
            << "error_log " << w << "error.log;\nevents { worker_connections 64; }\n"
            << "http {\n  access_log off;\n  client_body_temp_path " << w << "body;\n"
            << "  proxy_temp_path " << w << "proxy;\n  fastcgi_temp_path " << w << "fastcgi;\n"
            << "  uwsgi_temp_path " << w << "uwsgi;\n  scgi_temp_path " << w << "scgi;\n"
            << "  server {\n    listen 127.0.0.1:" << port << " ssl;\n"
            << "    ssl_certificate " << w << "server.pem;\n"
            << "    ssl_certificate_key " << w << "server.key;\n"
            << "    root " << root.string() << ";\n  }\n}\n";
        process.emplace(nginx, std::vector<std::string>{"-p", w, "-e", w + "error.log", "-c",
                                                        w + "nginx.conf"});
        ready = waitUntil([&] {
            return answers(url("/patch/latest.txt"), {{"CURL_CA_BUNDLE", caFile().string()}});
        });
    }

    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port) + path;
    }
    fs::path caFile() const { return work / "ca.pem"; }
    fs::path otherCaFile() const { return work / "other-ca.pem"; }

    std::uint16_t port;
    fs::path work;
    bool made = false;
    bool ready = false;
    std::optional<BackgroundProcess> process;

private:
    // Runs in `work`, so the bare file names in the arguments below land where caFile() and the
    // nginx configuration expect them.
    bool openssl(const fs::path& program, const std::vector<std::string>& arguments) {
        return runChild(program, arguments, {}, work).exitCode == 0;
    }

    // Two authorities (one that signs the server's certificate, one that does not) and
    // the server's key and certificate for 127.0.0.1.
    bool makeCertificates(const fs::path& program) {
        // A client that connects to an address looks for it among the certificate's alternative
        // names. The signing command reads them from this file, so it is written first.
        std::ofstream(work / "server.ext") << "subjectAltName=IP:127.0.0.1\n";
        // With `-nodes` the keys are stored unencrypted, so neither the signing step nor nginx
        // stops to ask for a passphrase.
        const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt",
                                              "ec_paramgen_curve:P-256", "-nodes"};
        // Puts the key options after the subcommand, which must stay first: {"req", "-x509"}
        // becomes `req -newkey ec ... -nodes -x509 -keyout ...`. `first` must therefore not be
        // empty.
        auto with = [&](std::vector<std::string> first, const std::vector<std::string>& rest) {
            first.insert(first.begin() + 1, key.begin(), key.end());
            first.insert(first.end(), rest.begin(), rest.end());
            return first;
        };
        // The chain stops at the first failure, and its order is fixed: the last command signs
        // server.csr with ca.pem and ca.key, which earlier commands write. `-x509` makes a
        // self-signed authority; the server's request goes without it.
        return openssl(program, with({"req", "-x509"}, {"-keyout", "ca.key", "-out", "ca.pem",
                                                        "-days", "1", "-subj", "/CN=Test CA"})) &&
               openssl(program,
                       with({"req", "-x509"}, {"-keyout", "other-ca.key", "-out", "other-ca.pem",
                                               "-days", "1", "-subj", "/CN=Other CA"})) &&
               openssl(program, with({"req"}, {"-keyout", "server.key", "-out", "server.csr",
                                               "-subj", "/CN=127.0.0.1"})) &&
               openssl(program, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey",
                                 "ca.key", "-CAcreateserial", "-out", "server.pem", "-days", "1",
                                 "-extfile", "server.ext"});
    }
};

class TlsTest : public PublishedGame {
protected:
    void SetUp() override {
        const std::optional<fs::path> nginx = systemProgram("nginx");
        const std::optional<fs::path> openssl = systemProgram("openssl");
        if (!nginx || !openssl) {
            GTEST_SKIP()
                << "nginx or openssl is not installed (scripts/install-deps installs them)";
        }
        PublishedGame::SetUp();
        tls.emplace(*nginx, *openssl, server.path(), work.path());
        // Asserted before `ready`, because nginx was not started without certificates and its
        // error log would explain nothing.
        ASSERT_TRUE(tls->made) << "openssl could not make the test certificates";
        ASSERT_TRUE(tls->ready) << work.read("error.log");
    }

    std::optional<TlsServer> tls;
};

TEST_F(TlsTest, TheRunTrustsTheBundleTheVariablesNameAndNothingElse) {
    const std::string ca = tls->caFile().string();
    const std::string other = tls->otherCaFile().string();
    const struct {
        const char* what;
        std::map<std::string, std::string> variables;
        int exitCode;
    } cases[] = {
        {"CURL_CA_BUNDLE", {{"CURL_CA_BUNDLE", ca}}, 0},
        {"SSL_CERT_FILE", {{"SSL_CERT_FILE", ca}}, 0},
        {"CURL_CA_BUNDLE before SSL_CERT_FILE",
         {{"CURL_CA_BUNDLE", ca}, {"SSL_CERT_FILE", other}},
         0},
        {"another authority", {{"CURL_CA_BUNDLE", other}, {"SSL_CERT_FILE", ca}}, 8},
        // The built-in trust does not know the test authority, and the run does not
        // fall back to an unchecked connection.
        {"no bundle", {}, 8},
    };
    for (const auto& each : cases) {
        emptyGame();
        ChildResult run = update(tls->url(""), each.variables);
        EXPECT_EQ(run.exitCode, each.exitCode) << each.what << ": " << run.output << run.errors;
        if (each.exitCode == 0) {
            expectSameTree();
        } else {
            // The game directory was emptied just before, so a readme.txt here could only have
            // come from the refused connection.
            EXPECT_FALSE(fs::exists(game.path() / "readme.txt")) << each.what;
        }
    }
}

// A TLS address through the proxy: the proxy only tunnels the connection, and the
// certificate is still checked against the bundle.
TEST_F(TlsTest, ATlsUpdateTunnelsThroughTheProxy) {
    const std::optional<fs::path> binary = systemProgram("tinyproxy");
    if (!binary) {
        GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps installs it)";
    }
    TempDir proxyWork;
    // The proxy's readiness probe sets http_proxy, which does not apply to https addresses, so the
    // same tree is also served over plain http just for that probe.
    TestHttpServer probe(server.path());
    Tinyproxy proxy(*binary, proxyWork.path(), probe.url("/patch/latest.txt"));
    ASSERT_TRUE(proxy.ready) << proxy.logText();
    const std::string ca = tls->caFile().string();
    for (const char* variable : {"https_proxy", "HTTPS_PROXY"}) {
        emptyGame();
        ChildResult run =
            update(tls->url(""), {{variable, proxy.address()}, {"CURL_CA_BUNDLE", ca}});
        EXPECT_EQ(run.exitCode, 0) << variable << ": " << run.output << run.errors;
        expectSameTree();
    }
    // Inside a tunnel the proxy sees only host and port, so no file path can be searched for. The
    // port is that of nginx, which the plain http probe never contacts, so the line must come from
    // an update run.
    const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(tls->port);
    EXPECT_NE(proxy.logText().find(tunnel), std::string::npos) << proxy.logText();
}

}  // namespace
