/*
 * Chooses the update server's address anew at each call; an empty variable counts as unset.
 */
#include "foundation/server_address.h"

#include <cstdlib>

std::string updateServerAddress() {
    if (const char* address = std::getenv("TAVRIN_UPDATE_SERVER"); address && *address) {
        return address;
    }
    return TAVRIN_DEFAULT_UPDATE_SERVER;
}
