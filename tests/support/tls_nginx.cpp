/*
 * Sets up a throwaway HTTPS site in the work folder and runs nginx on it as a child process. The
 * constructor's order matters: the certificates and ports must exist before the configuration that
 * names them, and the configuration before nginx starts. A program that is absent is named in
 * `lacking`; a failed certificate step or start is told in `problem`. The access log that the
 * written configuration asks for is what `served()` later reads back.
 */
#include "tests/support/tls_nginx.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "network/http_transfer.h"
#include "tests/support/child_process.h"
#include "tests/support/environment.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/system_program.h"
#include "tests/support/wait_until.h"

namespace fs = std::filesystem;

namespace {

// Replaces the first occurrence only. Throwing when `from` is absent makes a change in the shipped
// configuration show up at once, instead of nginx running with a directive that was never adapted.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) {
        throw std::runtime_error("the configuration no longer has \"" + from + "\"");
    }
    return text.replace(at, from.size(), to);
}

// A file that cannot be opened gives an empty string, so a log not yet written reads as having no
// lines.
std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TlsNginx::TlsNginx(const fs::path& root, const fs::path& work) : work(work) {
    const std::optional<fs::path> nginx = systemProgram("nginx");
    if (!nginx) {
        lacking = "nginx is not installed (scripts/install-deps installs it)";
        return;
    }
    if (!makeCertificates()) {
        return;
    }
    // Each call fills in the number of a port it listens on; the socket is closed at once because
    // nginx has to bind that port itself.
    closeSocket(listenOnLoopback(http2Port));
    closeSocket(listenOnLoopback(onlyHttp1Port));
    writeConfiguration(root);
    // The trailing slash lets file names be appended directly. The error log is also given with
    // -e, so that messages from before the configuration is read land in the file quoted below.
    const std::string w = work.string() + "/";
    process.emplace(
        *nginx, std::vector<std::string>{"-p", w, "-e", w + "error.log", "-c", w + "nginx.conf"});
    // Must be set before the polling below, whose downloads go over HTTPS to a certificate signed
    // by this authority.
    setEnvironment("CURL_CA_BUNDLE", (work / "ca.pem").string());
    const bool ready = waitUntil([&] {
        std::string body;
        return HttpTransfer::downloadToMemory(origin() + "/patch/latest.txt", body,
                                              textLimits(4096))
            .succeeded();
    });
    if (!ready) {
        problem = "nginx did not start: " + fileText(work / "error.log");
    }
}

// The body runs before the members are destroyed, so the variable goes first and `process`
// afterwards.
TlsNginx::~TlsNginx() {
    unsetEnvironment("CURL_CA_BUNDLE");
}

// A certificate authority and a server certificate for 127.0.0.1 signed by it.
bool TlsNginx::makeCertificates() {
    const std::optional<fs::path> openssl = systemProgram("openssl");
    if (!openssl) {
        lacking = "openssl is not installed";
        return false;
    }
    // Clients check an IP address against the subjectAltName, not the common name. The third
    // openssl step reads this file, so it is written first.
    std::ofstream(work / "server.ext")
        << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
    // Without -nodes openssl would ask for a passphrase to encrypt the keys, and nginx would need
    // it to load its own.
    const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt",
                                          "ec_paramgen_curve:prime256v1", "-nodes"};
    // The order is fixed: the last step signs server.csr from the second with ca.pem and ca.key
    // from the first. The bare file names work because each step runs with `work` as its
    // directory.
    std::vector<std::vector<std::string>> steps = {
        {"req", "-x509", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
         "/CN=Test CA"},
        {"req", "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
        {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
         "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"}};
    // Inserted at index 1 because the subcommand "req" has to stay the first argument.
    steps[0].insert(steps[0].begin() + 1, key.begin(), key.end());
    steps[1].insert(steps[1].begin() + 1, key.begin(), key.end());
    for (const std::vector<std::string>& step : steps) {
        const ChildResult made = runChild(*openssl, step, {}, work);
        if (made.exitCode != 0) {
            problem = "openssl failed: " + made.errors;
            return false;
        }
    }
    return true;
}

// The shipped site on HTTPS with HTTP/2, inside a main configuration that keeps every
// file nginx writes in `work` and logs each answer's connection and protocol.
void TlsNginx::writeConfiguration(const fs::path& root) {
    const std::string w = work.string() + "/";
    std::string site = fileText(fs::path(TAVRIN_SOURCE_DIR) / "docs/serving-nginx.conf");
    site = replaced(site, "listen 80;",
                    "listen 127.0.0.1:" + std::to_string(http2Port) + " ssl http2;\n    listen " +
                        "127.0.0.1:" + std::to_string(onlyHttp1Port) + " ssl;\n" +
                        "    ssl_certificate " + w + "server.pem;\n    ssl_certificate_key " + w +
                        "server.key;");
    site = replaced(site, "root /srv/tavrin;", "root " + root.string() + ";");
    std::ofstream(work / "site.conf") << site;
    // With "daemon off" nginx stays in the process that was started, so ending that process ends
    // the server. The four fields of the log format are read by position in `served()`; change
    // both together.
    std::ofstream(work / "nginx.conf")
        << "daemon off;\nmaster_process off;\npid " << w << "nginx.pid;\n"
        << "error_log " << w << "error.log;\nevents { worker_connections 512; }\n"
        << "http {\n  log_format streams '$connection $server_protocol $status $uri';\n"
        << "  access_log " << w << "access.log streams;\n  client_body_temp_path " << w
        << "body;\n  proxy_temp_path " << w << "proxy;\n  fastcgi_temp_path " << w
        << "fastcgi;\n  uwsgi_temp_path " << w << "uwsgi;\n  scgi_temp_path " << w << "scgi;\n"
        << "  include " << w << "site.conf;\n}\n";
}

std::string TlsNginx::address() const {
    return "127.0.0.1:" + std::to_string(http2Port);
}

std::vector<ServedRequest> TlsNginx::served() const {
    std::vector<ServedRequest> requests;
    std::istringstream log(fileText(work / "access.log"));
    // The line "7 HTTP/2.0 200 /patch/latest.txt" gives connection "7", protocol "HTTP/2.0",
    // status 200 and that path.
    for (std::string line; std::getline(log, line);) {
        std::istringstream fields(line);
        ServedRequest request;
        fields >> request.connection >> request.protocol >> request.status >> request.path;
        requests.push_back(request);
    }
    return requests;
}
