// nginx from Debian serving a published server tree as operators run it, with the
// configuration docs/serving-nginx.conf gives. A benchmark starts it as one process of
// the current user in the foreground, with its pid file, logs and temporary files in
// a work directory of its own, on a free loopback port.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/background_process.h"

// PLAIN serves as operators do; COUNTING also writes an access log of each answer's
// status, body bytes and request line to work/access.log, and serves the folder
// peers/ of the root, where a benchmark puts the files of the tools it compares.
enum class NginxMode { PLAIN, COUNTING };

class NginxServer {
public:
    // Starts nginx serving `root` and waits until it answers; when it cannot start,
    // prints its error log and ends the benchmark.
    NginxServer(const std::filesystem::path& root, const std::filesystem::path& work,
                NginxMode mode = NginxMode::PLAIN);
    // nginx is killed when the object goes, and with the benchmark should that end
    // first.
    ~NginxServer() = default;
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    std::uint16_t port() const { return listenPort; }
    // "127.0.0.1:PORT": a server address as tavrin-patch takes it.
    std::string address() const;

private:
    std::uint16_t listenPort = 0;
    std::optional<BackgroundProcess> process;
};
