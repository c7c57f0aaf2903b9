// Stands in for the launcher in self-update tests: one update run of its own
// directory against the server given as its argument, then the final state code.
#include <cstdio>

#include "foundation/http_transfer.h"
#include "foundation/paths.h"
#include "update/updater.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    HttpTransfer::initialise();
    Updater updater(gameDirectory());
    updater.runUpdate(argv[1]);
    std::printf("final state %d\n", static_cast<int>(updater.status.state.load()));
    return 0;
}
