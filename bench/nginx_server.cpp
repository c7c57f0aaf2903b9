/*
 * Turns the shipped site configuration into one the current user can run, starts nginx on it and
 * polls until it serves the published manifest. The constructor does this in a fixed order: choose
 * a port, write both configuration files into the work directory, launch, wait. A failed step
 * prints its reason and ends the whole program through std::exit, so callers have no error to
 * handle.
 */
#include "bench/nginx_server.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "network/http_transfer.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/system_program.h"
#include "tests/support/wait_until.h"
#include "update/format/server_files.h"

namespace fs = std::filesystem;

namespace {

// The nginx program: Debian installs it in /usr/sbin, which a user's PATH may lack.
fs::path nginxProgram() {
    const std::optional<fs::path> nginx = systemProgram("nginx");
    if (!nginx) {
        std::fprintf(stderr, "nginx is not installed (scripts/install-deps installs it)\n");
        std::exit(1);
    }
    return *nginx;
}

// Changes the first match only. A missing match ends the run, since nginx would otherwise start
// with the shipped port or root.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) {
        std::fprintf(stderr, "docs/serving-nginx.conf no longer has \"%s\"\n", from.c_str());
        std::exit(1);
    }
    return text.replace(at, from.size(), to);
}

// The shipped site configuration with the port and the root filled in, inside a main
// configuration that keeps every file nginx writes in `work`.
void writeConfiguration(const fs::path& root, const fs::path& work, std::uint16_t port,
                        NginxMode mode) {
    std::ifstream shipped(fs::path(TAVRIN_SOURCE_DIR) / "docs/serving-nginx.conf");
    std::stringstream site;
    site << shipped.rdbuf();
    std::string text =
        replaced(site.str(), "listen 80;", "listen 127.0.0.1:" + std::to_string(port) + ";");
    text = replaced(text, "root /srv/tavrin;", "root " + root.string() + ";");
    const std::string w = work.string() + "/";
    std::string accessLog = "access_log off;";
    if (mode == NginxMode::COUNTING) {
        // The empty block inherits the server's root, so /peers/a.bin is read from peers/a.bin
        // under it, without the directives inside "location /".
        text = replaced(text, "    location / {", "    location /peers/ { }\n    location / {");
        // nginx accepts log_format only at the http level, so this text goes into nginx.conf and
        // not into the site's part.
        accessLog = "log_format counted '$status $body_bytes_sent \"$request\"';\n  access_log " +
                    w + "access.log counted;";
    }
    std::ofstream(work / "site.conf") << text;
    // Without a daemon or a master process, the process started below is the server itself, and
    // killing it leaves no worker behind. Both streams are temporaries, closed before nginx reads
    // the files.
    std::ofstream(work / "nginx.conf")
        << "daemon off;\nmaster_process off;\npid " << w << "nginx.pid;\n"
        << "error_log " << w << "error.log;\nevents { worker_connections 512; }\n"
        << "http {\n  " << accessLog << "\n  client_body_temp_path " << w << "body;\n"
        << "  proxy_temp_path " << w << "proxy;\n  fastcgi_temp_path " << w << "fastcgi;\n"
        << "  uwsgi_temp_path " << w << "uwsgi;\n  scgi_temp_path " << w << "scgi;\n"
        << "  include " << w << "site.conf;\n}\n";
}

}  // namespace

NginxServer::NginxServer(const fs::path& root, const fs::path& work, NginxMode mode) {
    // A port free a moment ago; nginx failing to take it shows in its error log.
    closeSocket(listenOnLoopback(listenPort));
    // Must come first, as std::ofstream creates no directories.
    fs::create_directories(work);
    writeConfiguration(root, work, listenPort, mode);
    const std::string w = work.string() + "/";
    // The -e option sets the log before the configuration is read, so errors in the configuration
    // also reach the file printed below.
    process.emplace(nginxProgram(), std::vector<std::string>{"-p", w, "-e", w + "error.log", "-c",
                                                             w + "nginx.conf"});
    HttpTransfer::initialise();
    // A full download of the manifest also proves the root is right, so `root` must already hold a
    // published version.
    const bool ready = waitUntil([&] {
        std::string body;
        return HttpTransfer::downloadToMemory(
                   "http://" + serverPath({address(), PATCH_FOLDER, MANIFEST_NAME}), body,
                   textLimits(4096))
            .succeeded();
    });
    if (!ready) {
        std::ifstream log(work / "error.log");
        std::fprintf(stderr, "nginx did not start:\n%s\n",
                     std::string(std::istreambuf_iterator<char>(log), {}).c_str());
        std::exit(1);
    }
}

std::string NginxServer::address() const {
    return "127.0.0.1:" + std::to_string(listenPort);
}
