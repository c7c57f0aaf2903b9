// Stands in for the launcher in the elevated-restart test. Started without
// arguments, it asks for its own restart with administrator rights and the
// parameters -ignoreinstances "two words", and ends with exit code 0 when the restart
// started. Started with arguments, it appends one line to the file named by
// TAVRIN_TEST_RECORD: "elevated" or "normal", then every argument after its name,
// each ended by a NUL byte.
#include <cstdlib>
#include <fstream>

#include "platform/process.h"

int main(int argc, char** argv) {
    if (argc == 1) {
        return platform::restartElevated(L"-ignoreinstances \"two words\"") ? 0 : 1;
    }
    const char* record = std::getenv("TAVRIN_TEST_RECORD");
    if (record == nullptr) {
        return 1;
    }
    std::ofstream out(record, std::ios::binary | std::ios::app);
    out << (platform::isElevated() ? "elevated" : "normal") << '\0';
    for (int i = 1; i < argc; ++i) {
        out << argv[i] << '\0';
    }
    out << '\n';
    return 0;
}
