#include "app/game_launch.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <sstream>
#include <vector>

#include "foundation/paths.h"
#include "platform/system.h"

namespace {

constexpr std::size_t CREDENTIAL_BUFFER_SIZE = 500;
constexpr const wchar_t* AUTH_LIBRARY_NAME = L"TavrinAuth.dll";
constexpr const char* AUTH_EXPORT = "Authentificate";
// The client tag sent in P1.
constexpr const char* CLIENT_TAG = "C_TAVRIN";
constexpr const wchar_t* LAUNCH_ERROR_CAPTION = L"Ошибка запуска";

// The Russian client also serves a player who chose no region.
std::string clientProgramName(Region region) {
    switch (region) {
        case Region::China:
            return "TavrinClientCN.exe";
        case Region::Korea:
            return "TavrinClientKR.exe";
        case Region::Russia:
        case Region::None:
            break;
    }
    return "TavrinClient.exe";
}

// The library's answer split at every "&" the way a line reader splits lines: two
// adjacent "&" give an empty field, a final "&" none after it.
std::vector<std::string> splitFields(const std::string& text) {
    std::vector<std::string> fields;
    std::istringstream input(text);
    for (std::string field; std::getline(input, field, '&');) {
        fields.push_back(field);
    }
    return fields;
}

// One quoted argument of key=value pairs; the credentials travel Base64-encoded, so
// they can never break out of the quotes.
std::string clientCommandLine(const std::string& program, const std::string& account,
                              const std::string& token) {
    return program + " \"" + "P=&H1=&H2=MTEwMDQ=&P0=" + base64Encode(token) +
           "&P1=" + base64Encode(CLIENT_TAG) + "&P2=NDYxMg==&P3=&P4=" + base64Encode(account) +
           "&P5=&PC1=Tg==&PC2=Tg==" + "\"";
}

std::wstring startFailureText(const platform::StartResult& result, const std::wstring& path) {
    switch (result.failure) {
        case platform::StartFailure::FileNotFound:
            return L"Ошибка запуска игры. Файл игры не существует: " + path;
        case platform::StartFailure::ElevationRequired:
            return L"Ошибка запуска игры. Запустите ланчер от администратора";
        default:
            return L"Ошибка запуска игры: " + std::to_wstring(result.systemCode);
    }
}

// Fills the 500-byte buffer with "&"-separated fields; not 0 on success.
using AuthenticateFunction = int (*)(char* buffer);

// The library's export, loading the library first when it is not loaded yet. The
// export is looked up at every launch, so a library without it is never called.
AuthenticateFunction findAuthenticate(platform::SharedLibrary& library,
                                      const std::wstring& libraryDirectory) {
    if (!library.loaded()) {
        library = platform::SharedLibrary::load(libraryDirectory, AUTH_LIBRARY_NAME);
    }
    return reinterpret_cast<AuthenticateFunction>(library.findExport(AUTH_EXPORT));
}

}  // namespace

void launchGame(platform::SharedLibrary& authLibrary, Region region,
                const std::wstring& libraryDirectory, const std::wstring& clientDirectory) {
    AuthenticateFunction authenticate = findAuthenticate(authLibrary, libraryDirectory);
    if (authenticate == nullptr) {
        return;
    }
    std::array<char, CREDENTIAL_BUFFER_SIZE> buffer{};
    if (authenticate(buffer.data()) == 0) {
        return;
    }
    // The answer ends at its first NUL byte, at the latest with the buffer.
    std::vector<std::string> fields =
        splitFields(std::string(buffer.data(), strnlen(buffer.data(), buffer.size())));
    if (fields.size() < 4) {
        return;
    }
    const std::string account = replaceAll(fields[2], "|", "_");
    const std::string program = clientProgramName(region);
    const std::wstring path = clientDirectory + L"\\" + toWide(program);
    platform::StartResult result = platform::startProgram(
        path, clientCommandLine(program, account, fields[3]), clientDirectory);
    if (!result.started()) {
        // The path as the system took it, with its own separators.
        const std::wstring triedPath = platform::fromNativePath(platform::nativePath(path));
        platform::showMessageBox(startFailureText(result, triedPath), LAUNCH_ERROR_CAPTION,
                                 platform::MessageBoxIcon::Error);
    }
}

std::string base64Encode(const std::string& bytes) {
    std::string encoded(4 * ((bytes.size() + 2) / 3), '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    encoded.resize(static_cast<std::size_t>(length));
    return encoded;
}
