// Without a display a message box returns at once, so the test hides its display.
#include "tests/support/recorded_message_boxes.h"

#include <cstdlib>
#include <map>
#include <optional>

#include "tests/support/environment.h"

namespace {

// The variables saved and restored. One that the constructor changes must be listed here, or the
// change outlasts the object.
const char* const SETTINGS[] = {"DISPLAY", "WAYLAND_DISPLAY", "TAVRIN_MESSAGE_LOG"};

}  // namespace

struct RecordedMessageBoxes::Unattended {
    // No value means the variable was not set, which is kept apart from set but empty.
    std::map<std::string, std::optional<std::string>> previous;
};

RecordedMessageBoxes::RecordedMessageBoxes(std::filesystem::path log)
    : log_(std::move(log)), unattended_(std::make_unique<Unattended>()) {
    // All old values are copied before the first change, as getenv's pointers may not survive one.
    for (const char* name : SETTINGS) {
        const char* value = std::getenv(name);
        unattended_->previous[name] =
            value == nullptr ? std::nullopt : std::optional<std::string>(value);
    }
    unsetEnvironment("DISPLAY");
    unsetEnvironment("WAYLAND_DISPLAY");
    setEnvironment("TAVRIN_MESSAGE_LOG", log_.string());
}

RecordedMessageBoxes::~RecordedMessageBoxes() {
    for (const auto& [name, value] : unattended_->previous) {
        if (value) {
            setEnvironment(name, *value);
        } else {
            // A variable that did not exist before is removed again, not left behind empty.
            unsetEnvironment(name);
        }
    }
}
