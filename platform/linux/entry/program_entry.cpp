// The entry point of a program started with separate arguments: they are joined into
// one command line by single blanks.
#include <string>

#include "platform/entry.h"
#include "platform/system.h"

int main(int argc, char** argv) {
    std::string joined;
    for (int i = 1; i < argc; ++i) {
        joined += (i > 1 ? " " : "") + std::string(argv[i]);
    }
    return applicationMain(platform::fromUtf8(joined));
}
