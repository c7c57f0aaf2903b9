// A program that only records how it was started: it appends one line to the file
// named by TAVRIN_TEST_RECORD holding its working directory and every argument
// including its own name, each ended by a NUL byte.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    const char* record = std::getenv("TAVRIN_TEST_RECORD");
    if (record == nullptr) {
        return 1;
    }
    std::error_code error;
    const std::string directory = std::filesystem::current_path(error).string();
    if (error) {
        return 1;
    }
    std::ofstream out(record, std::ios::binary | std::ios::app);
    out << directory << '\0';
    for (int i = 0; i < argc; ++i) {
        out << argv[i] << '\0';
    }
    out << '\n';
    return 0;
}
