/*
 * Tests which message box a failed transfer shows, if one is due. RecordedMessageBoxes writes what
 * is shown to a log in a temporary folder, and the test compares that log with records built by
 * recorded. The outcome alone shows nothing; the TransferFault beside it selects the caption and
 * text.
 */
#include "update/download/transfer_fault.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/system.h"
#include "tests/support/recorded_message_boxes.h"
#include "tests/support/temp_dir.h"

namespace {

// One recorded box: "caption<TAB>text<NUL>\n" in UTF-8.
std::string recorded(const std::wstring& caption, const std::wstring& text) {
    std::string record = platform::toUtf8(caption) + "\t" + platform::toUtf8(text);
    // Appended as a character, since a string literal holding only NUL would add nothing.
    record += '\0';
    record += '\n';
    return record;
}

TEST(TransferFaultTest, EachFaultShowsItsBoxAndNoFaultShowsNone) {
    TempDir dir;
    const std::filesystem::path log = dir.path() / "messages.log";
    RecordedMessageBoxes messages(log);
    const std::wstring target = L"/game/data/a.bin.tavrin-download";
    // A path too long for the box's text is cut to 511 characters.
    const std::wstring longTarget = L"/game/" + std::wstring(600, L'd');
    // The path alone has 606 characters, so the cut falls inside it and the closing bracket is
    // lost. The limit counts wide characters, not the longer UTF-8 bytes of the record.
    const std::wstring longText =
        (L"Ошибка открытия файла на запись: 21 (" + longTarget + L")").substr(0, 511);
    struct Case {
        const char* name;
        TransferResult result;
        std::wstring target;
        std::string shown;
    };
    // The third member of a result is the error number that appears in the text, such as 13.
    // Without a handle the target path itself is the caption.
    const Case cases[] = {
        {"completed", {TransferOutcome::Completed}, target, ""},
        {"failed by the server", {TransferOutcome::Failed}, target, ""},
        {"no transfer handle",
         {TransferOutcome::Failed, TransferFault::NoHandle},
         target,
         recorded(target, L"curl_easy_init() error")},
        {"target not opened",
         {TransferOutcome::TargetNotWritable, TransferFault::TargetNotOpened, 13},
         target,
         recorded(L"Критическая ошибка",
                  L"Ошибка открытия файла на запись: 13 (/game/data/a.bin.tavrin-download)")},
        {"a long target",
         {TransferOutcome::TargetNotWritable, TransferFault::TargetNotOpened, 21},
         longTarget,
         recorded(L"Критическая ошибка", longText)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's box, so that records holds this case's alone; removing a file
        // that does not exist is no error.
        std::filesystem::remove(log);
        showTransferFault(c.result, c.target);
        EXPECT_EQ(messages.records(), c.shown);
    }
    // Proves that the long text really reached the limit, as substr would accept a shorter one
    // unchanged.
    EXPECT_EQ(longText.size(), 511u);
}

}  // namespace
