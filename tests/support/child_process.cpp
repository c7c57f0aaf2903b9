#include "tests/support/child_process.h"

#include <cstdlib>

#include "platform/system.h"

std::vector<char*> pointersOf(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

std::filesystem::path builtProgram(const std::string& relative) {
    namespace fs = std::filesystem;
    const char* bin = std::getenv("TAVRIN_TEST_BIN");
    fs::path path = fs::path(bin ? bin : ".") / relative;
    // A build directory named without a drive (a cross build run by an emulator) lies
    // on the drive of the test program itself.
    if (path.has_root_directory() && !path.has_root_name()) {
        path = fs::path(platform::executablePath()).root_name() / path;
    }
    // Programs carry the system's suffix for them where it has one.
    fs::path program = path;
    program += ".exe";
    std::error_code error;
    return !fs::exists(path, error) && fs::exists(program, error) ? program : path;
}
