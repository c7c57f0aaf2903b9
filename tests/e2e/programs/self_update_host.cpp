// Stands in for the launcher in self-update tests: one update run of its own
// directory against the server given as its argument, then the final state code. A
// second argument names the trusted signing keys as the launcher's build setting does.
#include <cstdio>

#include "foundation/paths.h"
#include "network/http_transfer.h"
#include "update/updater.h"

int main(int argc, char** argv) {
    const std::optional<TrustedKeys> keys = parseTrustedKeys(argc == 3 ? argv[2] : "");
    if ((argc != 2 && argc != 3) || !keys) {
        return 2;
    }
    HttpTransfer::initialise();
    Updater updater(gameDirectory(), *keys);
    updater.runUpdate(argv[1]);
    std::printf("final state %d\n", static_cast<int>(updater.status.state.load()));
    return 0;
}
