/*
 * Drives and observes a private X server by running command-line tools and parsing what they
 * print. Constructing Parts starts the server, which sets DISPLAY for the process, so later
 * xTool() calls reach it without naming a display. Window queries first turn a class name into an
 * X window id and then read reports about that id. A failed tool yields empty text, which the
 * parsers turn into a fallback value.
 */
#include "tests/support/test_display.h"

#include <unistd.h>

#include "platform/system.h"
#include "tests/support/x_server.h"

namespace {

constexpr int SCREEN_WIDTH = 1920;
constexpr int SCREEN_HEIGHT = 1080;

// Turns each wide character into one byte, so the text must be plain ASCII, as uniqueClassName()
// supplies.
std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// The X window of the class, or empty.
std::string windowId(const std::wstring& className) {
    const std::string found = xTool({"xdotool", "search", "--class", narrow(className)});
    // Several matches come one per line and the first is kept. Without a newline, find() gives
    // npos and substr() returns the text unchanged, so empty stays empty.
    return found.substr(0, found.find('\n'));
}

// The number after `label` in xwininfo's report.
int reportedValue(const std::string& info, const std::string& label) {
    const std::size_t at = info.find(label);
    // The number -99999 marks a missing label. std::stoi skips the blanks after the label and
    // stops at the first character that is not a digit.
    return at == std::string::npos ? -99999 : std::stoi(info.substr(at + label.size()));
}

// The quoted UTF-8 text of a property, as xprop prints it: bytes it does not show as
// they are come as a backslash and three octal digits.
std::wstring quotedProperty(const std::string& id, const std::string& property) {
    const std::string line = xTool({"xprop", "-id", id, property});
    const std::size_t open = line.find('"');
    // Searching from the end keeps quotes inside the text as part of it.
    const std::size_t close = line.rfind('"');
    if (open == std::string::npos || close <= open) {
        return {};
    }
    std::string bytes;
    for (std::size_t i = open + 1; i < close; ++i) {
        // For example \303\251 becomes the bytes 0xC3 0xA9, the UTF-8 form of one accented letter.
        // A backslash without three octal digits after it is copied as it is.
        const std::string code = line.substr(i + 1, 3);
        if (line[i] == '\\' && code.size() == 3 &&
            code.find_first_not_of("01234567") == std::string::npos) {
            bytes.push_back(static_cast<char>(std::stoi(code, nullptr, 8)));
            i += 3;
        } else {
            bytes.push_back(line[i]);
        }
    }
    return platform::fromUtf8(bytes);
}

}  // namespace

struct TestDisplay::Parts {
    explicit Parts(WindowManager manager)
        : server(SCREEN_WIDTH, SCREEN_HEIGHT, manager), manager(manager) {}
    XServer server;
    // Kept for find(), which judges missing decoration hints differently when no window manager
    // runs.
    WindowManager manager;
};

TestDisplay::TestDisplay(WindowManager manager) : parts_(std::make_unique<Parts>(manager)) {}

// Defined here because std::unique_ptr needs the complete Parts to destroy it.
TestDisplay::~TestDisplay() = default;

bool TestDisplay::ready() const {
    return parts_->server.running();
}

platform::WindowRect TestDisplay::screen() const {
    return {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
}

void TestDisplay::movePointer(int x, int y) {
    xTool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
}

void TestDisplay::pressButton() {
    xTool({"xdotool", "mousedown", "1"});
}

void TestDisplay::releaseButton() {
    xTool({"xdotool", "mouseup", "1"});
}

std::uint32_t TestDisplay::colourAt(int x, int y) const {
    const std::string text =
        xTool({"import", "-window", "root", "-crop",
               "1x1+" + std::to_string(x) + "+" + std::to_string(y), "-depth", "8", "txt:-"});
    // The output opens with a header line that itself starts with '#', so the search begins at the
    // first line's end.
    const std::size_t hash = text.find('#', text.find('\n'));
    if (hash == std::string::npos) {
        // Lies outside the 24-bit colours, so it equals no real pixel.
        return 0xFFFFFFFF;
    }
    return static_cast<std::uint32_t>(std::stoul(text.substr(hash + 1, 6), nullptr, 16));
}

std::optional<ShownWindow> TestDisplay::find(const std::wstring& className) const {
    const std::string id = windowId(className);
    if (id.empty()) {
        return std::nullopt;
    }
    const std::string info = xTool({"xwininfo", "-id", id});
    ShownWindow shown;
    const int x = reportedValue(info, "Absolute upper-left X:");
    const int y = reportedValue(info, "Absolute upper-left Y:");
    // The report gives a position and a size, the frame holds edges: x 100 with width 640 gives
    // right 740.
    shown.frame = {x, y, x + reportedValue(info, "Width:"), y + reportedValue(info, "Height:")};
    shown.title = quotedProperty(id, "_NET_WM_NAME");
    // Borderless: hints that ask for no decorations (flags 0x2, decorations 0), or no
    // hints where no window manager would draw a border anyway.
    const std::string hints = xTool({"xprop", "-id", id, "_MOTIF_WM_HINTS"});
    shown.borderless =
        hints.find("0x2, 0x0, 0x0") != std::string::npos ||
        (parts_->manager == WindowManager::None && hints.find("0x") == std::string::npos);
    shown.visible = info.find("IsViewable") != std::string::npos;
    shown.minimized = xTool({"xprop", "-id", id, "WM_STATE"}).find("Iconic") != std::string::npos;
    // The tool ends its answer with a newline. A failed call gives empty text, which cannot equal
    // the id, so the result is false.
    shown.foreground = xTool({"xdotool", "getactivewindow"}) == id + "\n";
    return shown;
}

std::optional<bool> TestDisplay::demandsAttention(const std::wstring& className) const {
    // The result holds a value here in each case; a missing property reads as false.
    return xTool({"xprop", "-id", windowId(className), "_NET_WM_STATE"})
               .find("DEMANDS_ATTENTION") != std::string::npos;
}

void TestDisplay::minimize(const std::wstring& className) {
    xTool({"xdotool", "windowminimize", windowId(className)});
}

void TestDisplay::close(const std::wstring& className) {
    // The window manager's key for closing goes to the focused window.
    xTool({"xdotool", "windowactivate", "--sync", windowId(className)});
    xTool({"xdotool", "key", "alt+F4"});
}

std::wstring uniqueClassName() {
    static int counter = 0;
    // The process id separates test processes running side by side, the counter separates calls
    // within one. The "x" keeps the two numbers apart: 12 and 3 would otherwise read like 1 and
    // 23.
    return L"TavrinWindowTest" + std::to_wstring(getpid()) + L"x" + std::to_wstring(++counter);
}
