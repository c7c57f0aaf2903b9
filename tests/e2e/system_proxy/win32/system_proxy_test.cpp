// The user's system proxy setting, followed by an update run when no proxy variable is
// set. The test sets it in the current user's registry the way the system's settings
// panel stores it, and puts back what was there when it ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/environment.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace {

const wchar_t* const INTERNET_SETTINGS =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const wchar_t* const CONNECTIONS =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// The connection settings' flags: go direct, and use the named proxy.
constexpr std::uint32_t DIRECT = 0x1;
constexpr std::uint32_t USE_PROXY = 0x2;
constexpr std::uint32_t SETTINGS_VERSION = 0x46;

const char* const PROXY_VARIABLES[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

void appendNumber(std::vector<BYTE>& bytes, std::uint32_t number) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<BYTE>(number >> shift));
    }
}

void appendText(std::vector<BYTE>& bytes, const std::string& text) {
    appendNumber(bytes, static_cast<std::uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// The binary record of the default connection: version, change counter, flags, the
// proxy, the bypass list and the automatic configuration address, then fields left
// zero.
std::vector<BYTE> connectionSettings(const std::string& proxy) {
    std::vector<BYTE> bytes;
    appendNumber(bytes, SETTINGS_VERSION);
    appendNumber(bytes, 1);
    appendNumber(bytes, DIRECT | USE_PROXY);
    appendText(bytes, proxy);
    appendText(bytes, "");
    appendText(bytes, "");
    bytes.resize(bytes.size() + 32, 0);
    return bytes;
}

std::vector<BYTE> wideText(const std::string& text) {
    const std::wstring wide(text.begin(), text.end());
    const auto* first = reinterpret_cast<const BYTE*>(wide.c_str());
    return {first, first + (wide.size() + 1) * sizeof(wchar_t)};
}

// One value of the current user's registry, set for the test and put back as it was
// (or removed when it was not there) when the object goes.
class RegistryValue {
public:
    RegistryValue(const wchar_t* key, const wchar_t* name) : name_(name) {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                            nullptr, &key_, nullptr) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        DWORD size = 0;
        if (RegQueryValueExW(key_, name_, nullptr, &savedType_, nullptr, &size) != ERROR_SUCCESS) {
            return;
        }
        std::vector<BYTE> bytes(size);
        if (RegQueryValueExW(key_, name_, nullptr, &savedType_, bytes.data(), &size) ==
            ERROR_SUCCESS) {
            bytes.resize(size);
            saved_ = std::move(bytes);
        }
    }
    ~RegistryValue() {
        if (key_ == nullptr) {
            return;
        }
        if (saved_) {
            RegSetValueExW(key_, name_, 0, savedType_, saved_->data(),
                           static_cast<DWORD>(saved_->size()));
        } else {
            RegDeleteValueW(key_, name_);
        }
        RegCloseKey(key_);
    }
    RegistryValue(const RegistryValue&) = delete;
    RegistryValue& operator=(const RegistryValue&) = delete;

    bool set(DWORD type, const std::vector<BYTE>& bytes) {
        return key_ != nullptr && RegSetValueExW(key_, name_, 0, type, bytes.data(),
                                                 static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
    }

private:
    HKEY key_ = nullptr;
    const wchar_t* name_;
    DWORD savedType_ = 0;
    std::optional<std::vector<BYTE>> saved_;
};

// The user's proxy, as the settings panel writes it: the connection record, which the
// system's proxy query reads, and the proxy switch and address that older readers take.
class SystemProxySetting {
public:
    explicit SystemProxySetting(const std::string& proxy) {
        std::vector<BYTE> on;
        appendNumber(on, 1);
        set = connection.set(REG_BINARY, connectionSettings(proxy)) && enable.set(REG_DWORD, on) &&
              server.set(REG_SZ, wideText(proxy));
    }

    bool set = false;

private:
    RegistryValue connection{CONNECTIONS, L"DefaultConnectionSettings"};
    RegistryValue enable{INTERNET_SETTINGS, L"ProxyEnable"};
    RegistryValue server{INTERNET_SETTINGS, L"ProxyServer"};
};

std::uint16_t freePort() {
    std::uint16_t port = 0;
    closeSocket(listenOnLoopback(port));
    return port;
}

class SystemProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : PROXY_VARIABLES) {
            unsetEnvironment(name);
        }
        source.write("data/first.pak", std::string(200000, 'f'));
        source.write("readme.txt", "hello");
        ChildResult published = runChild(
            builtProgram("tavrin-patch"),
            {"publish", source.path().string(), server.path().string()}, {{"DISPLAY", ""}});
        ASSERT_EQ(published.exitCode, 0) << published.errors;
    }

    ChildResult update(const std::string& address) {
        return runChild(builtProgram("tavrin-patch"),
                        {"update", game.path().string(), "--server", address}, {{"DISPLAY", ""}});
    }

    TempDir source;
    TempDir server;
    TempDir game;
};

// The run is given a server address where nothing listens and the system setting names
// a loopback server holding the tree as the proxy: the update completes only through
// the proxy, and every request the proxy saw names the whole address, as requests to
// a proxy do.
TEST_F(SystemProxyTest, AnUpdateGoesThroughTheSystemProxy) {
    TestHttpServer proxy{server.path()};
    const std::string unreachable = "127.0.0.1:" + std::to_string(freePort());
    SystemProxySetting setting(proxy.address());
    ASSERT_TRUE(setting.set);

    ChildResult updated = update(unreachable);
    EXPECT_EQ(updated.exitCode, 0) << updated.output << updated.errors;
    EXPECT_EQ(game.read("data/first.pak"), source.read("data/first.pak"));
    EXPECT_EQ(game.read("readme.txt"), "hello");
    ASSERT_FALSE(proxy.requests().empty());
    for (const std::string& target : proxy.requests()) {
        EXPECT_EQ(target.rfind("http://" + unreachable + "/", 0), 0u) << target;
    }
}

// A system proxy that is not there fails the run, and the server is never asked: the
// setting is really used, not passed over for a direct connection.
TEST_F(SystemProxyTest, ADeadSystemProxyFailsTheRun) {
    TestHttpServer http{server.path()};
    SystemProxySetting setting("127.0.0.1:" + std::to_string(freePort()));
    ASSERT_TRUE(setting.set);

    ChildResult failed = update(http.address());
    EXPECT_EQ(failed.exitCode, 8) << failed.output << failed.errors;
    EXPECT_TRUE(http.requests().empty());
}

}  // namespace
