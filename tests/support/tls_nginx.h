// nginx serving a folder over HTTPS with HTTP/2 on a free loopback port (and with
// HTTP/1.1 only on another, for comparisons), with the
// site configuration docs/serving-nginx.conf gives. Its certificate is signed by a
// certificate authority made for the test with openssl; clients trust it through
// CURL_CA_BUNDLE, which the server sets for this process while it runs. Its access
// log tells for each answer the connection it went over and the protocol spoken.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/background_process.h"

// One line of the access log.
struct ServedRequest {
    std::string connection;  // nginx's serial number of the connection
    std::string protocol;    // "HTTP/2.0" or "HTTP/1.1"
    int status = 0;
    std::string path;
};

class TlsNginx {
public:
    // Starts nginx serving `root`, which holds patch/latest.txt as an update tree does
    // (nginx is ready once it serves it), with its certificates, logs and temporary files
    // in `work`. `missing()` names a program this system lacks; `error()` tells why the
    // server did not start otherwise.
    TlsNginx(const std::filesystem::path& root, const std::filesystem::path& work);
    ~TlsNginx();
    TlsNginx(const TlsNginx&) = delete;
    TlsNginx& operator=(const TlsNginx&) = delete;

    const std::string& missing() const { return lacking; }
    const std::string& error() const { return problem; }
    // "127.0.0.1:PORT" and "https://127.0.0.1:PORT".
    std::string address() const;
    std::string origin() const { return "https://" + address(); }
    std::uint16_t port() const { return http2Port; }
    // The port that speaks HTTP/1.1 only.
    std::uint16_t http1Port() const { return onlyHttp1Port; }
    // The requests answered so far, in the order nginx logged them.
    std::vector<ServedRequest> served() const;

private:
    bool makeCertificates();
    void writeConfiguration(const std::filesystem::path& root);

    std::filesystem::path work;
    std::uint16_t http2Port = 0;
    std::uint16_t onlyHttp1Port = 0;
    std::string lacking;
    std::string problem;
    std::optional<BackgroundProcess> process;
};
