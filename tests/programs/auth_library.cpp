// A stand-in for the authentication library. The file named by TAVRIN_TEST_AUTH_ANSWER
// holds the result in decimal on its first line and, after that line, the exact bytes
// to put into the buffer (at most 500). Every call appends a line to the file named by
// TAVRIN_TEST_AUTH_CALLS, when set. Without an answer file the call fails (0).
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr std::size_t BUFFER_SIZE = 500;

void countCall() {
    if (const char* calls = std::getenv("TAVRIN_TEST_AUTH_CALLS")) {
        std::ofstream(calls, std::ios::app) << "call\n";
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int Authentificate(char* buffer) {
    countCall();
    const char* answerFile = std::getenv("TAVRIN_TEST_AUTH_ANSWER");
    if (answerFile == nullptr) {
        return 0;
    }
    std::ifstream in(answerFile, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    std::size_t newline = content.find('\n');
    if (newline == std::string::npos) {
        return 0;
    }
    std::string answer = content.substr(newline + 1);
    std::memcpy(buffer, answer.data(), std::min(answer.size(), BUFFER_SIZE));
    if (answer.size() < BUFFER_SIZE) {
        buffer[answer.size()] = '\0';
    }
    return std::atoi(content.substr(0, newline).c_str());
}
