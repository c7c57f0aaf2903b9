// A launcher-like program for the window and single-instance tests. It takes the
// instance marker NAME and prints "acquired" or "held", then:
//   window_probe hold NAME            waits until it is killed;
//   window_probe window NAME          opens a window of class NAME, prints "ready"
//                                     after its first paint and "activated" whenever it
//                                     becomes the active window, until it is killed;
//   window_probe start NAME PROGRAM   starts PROGRAM with the command line
//                                     "window_probe pause 5" and ends, with exit code 0
//                                     when it started (PROGRAM gets no output stream, so
//                                     a reader of the probe's output is not held up by it).
// Without taking a marker:
//   window_probe pause SECONDS        waits SECONDS seconds and ends.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

void say(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

int runWindow(const std::wstring& name) {
    std::optional<platform::Window> window =
        platform::Window::create(name, L"Probe", platform::WindowRect{100, 100, 500, 400});
    if (!window) {
        say("no window");
        return 1;
    }
    std::vector<unsigned char> pixels(400 * 300 * 4, 0x80);
    bool painted = false;
    while (true) {
        platform::WindowMessage message = window->waitMessage(50);
        if (message.kind == platform::MessageKind::Paint) {
            window->present(pixels.data(), 400, 300, 400 * 4);
            if (!painted) {
                say("ready");
            }
            painted = true;
        } else if (message.kind == platform::MessageKind::Activated) {
            say("activated");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "pause") {
        std::this_thread::sleep_for(std::chrono::seconds(std::stoi(argv[2])));
        return 0;
    }
    const std::wstring name = platform::fromUtf8(argv[2]);
    const bool acquired =
        platform::acquireInstanceMarker(name) == platform::InstanceMarker::Acquired;
    say(acquired ? "acquired" : "held");
    if (mode == "window") {
        return runWindow(name);
    }
    if (mode == "start" && argc > 3) {
        std::fclose(stdout);
        std::fclose(stderr);
        const std::wstring program = platform::fromUtf8(argv[3]);
        return platform::startProgram(program, "window_probe pause 5", L"").started() ? 0 : 1;
    }
    while (true) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}
