// Stands in for a program whose clean stop takes long: it watches for stop requests,
// prints "watching", prints "stop seen" once the first request came, and then goes on
// for a minute as if it were still winding down, ending with 0. Only a second request
// ends it sooner.
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/stop_signal.h"

int main() {
    platform::watchStopSignals();
    std::printf("watching\n");
    std::fflush(stdout);
    while (!platform::stopSignalled()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("stop seen\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
}
