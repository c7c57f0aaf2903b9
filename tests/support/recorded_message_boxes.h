// Message boxes of the code under test, recorded instead of answered by a person.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

// While the object lives, every message box this process shows is appended to `log`
// (through TAVRIN_MESSAGE_LOG) and returns without waiting for anyone: where boxes
// need a display, the test has none; where they do not, the box is answered at once.
// The environment is restored when the object goes.
class RecordedMessageBoxes {
public:
    explicit RecordedMessageBoxes(std::filesystem::path log);
    ~RecordedMessageBoxes();
    RecordedMessageBoxes(const RecordedMessageBoxes&) = delete;
    RecordedMessageBoxes& operator=(const RecordedMessageBoxes&) = delete;

    // The records so far, each "caption<TAB>text<NUL>\n" in UTF-8; empty without any.
    std::string records() const;

private:
    // What keeps boxes from waiting, per system.
    struct Unattended;

    std::filesystem::path log_;
    std::unique_ptr<Unattended> unattended_;
};
