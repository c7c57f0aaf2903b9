// Starting programs where the file's content makes it a program, and the elevated
// restart through the shell's "runas" request.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/process.h"
#include "tests/support/child_process.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using platform::StartFailure;

constexpr std::uint32_t BAD_EXE_FORMAT = 193;  // ERROR_BAD_EXE_FORMAT

TEST(WindowsProcessTest, AFileThatIsNoProgramIsToldApartFromAMissingOne) {
    TempDir dir;
    // The name ends in .exe but the content is plain text, so only the content can make the start
    // fail.
    dir.write("Client.exe", "this is not a program");
    platform::StartResult notAProgram =
        platform::startProgram((dir.path() / "Client.exe").wstring(), "Client.exe", dir.wide());
    // There is no failure kind of its own for this case; the system code carries the difference.
    EXPECT_EQ(notAProgram.failure, StartFailure::Other);
    EXPECT_EQ(notAProgram.systemCode, BAD_EXE_FORMAT);
    platform::StartResult missing =
        platform::startProgram((dir.path() / "Other.exe").wstring(), "Other.exe", dir.wide());
    EXPECT_EQ(missing.failure, StartFailure::FileNotFound);
    EXPECT_EQ(missing.systemCode, 2u);  // ERROR_FILE_NOT_FOUND
}

// The lines of the restart probe's record, each split at its NUL bytes.
std::vector<std::vector<std::string>> readRecords(const fs::path& path) {
    // Binary mode keeps the bytes as written, without line-end translation. A file that does not
    // exist yet gives an empty list, which lets the caller poll for it.
    std::ifstream in(path, std::ios::binary);
    std::vector<std::vector<std::string>> records;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fieldsOfLine(line);
        std::vector<std::string> fields;
        // A NUL after the last field adds no empty one: "a", NUL, "b", NUL gives two fields.
        for (std::string field; std::getline(fieldsOfLine, field, '\0');) {
            fields.push_back(field);
        }
        records.push_back(fields);
    }
    return records;
}

TEST(WindowsProcessTest, ElevatedRestartStartsThisProgramAgainWithTheParameters) {
    TempDir dir;
    const fs::path record = dir.path() / "record";
    ChildResult asked = runChild(builtProgram("test-programs/restart_probe"), {},
                                 {{"TAVRIN_TEST_RECORD", record.string()}});
    ASSERT_EQ(asked.exitCode, 0);
    // The exit code above is that of the process that asked for the restart; the restarted one
    // writes its record in its own time, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return readRecords(record).size() == 1; }));
    // "two words" must arrive as a single field, which shows that the space did not split the
    // parameter.
    const std::vector<std::string> expected{"elevated", "-ignoreinstances", "two words"};
    EXPECT_EQ(readRecords(record).front(), expected);
}

}  // namespace
