/*
 * Runs launchGame with real child processes and checks what comes out: the working directory and
 * arguments a started client records, the calls logged for the authentication library, and the
 * message boxes. A test writes the library's answer to a file, launches, then reads the records
 * back, so everything meets in one temporary directory whose paths travel in environment
 * variables. A client runs on its own after launchGame returns, so tests that expect a start poll
 * for it, while calls and message boxes are read at once. Base64 encoding has its own table at the
 * end.
 */
#include "app/game_launch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/environment.h"
#include "tests/support/recorded_message_boxes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;

// The fixed part of the client's argument around the credentials.
std::string clientArgument(const std::string& token64, const std::string& account64) {
    // Both values go in as given, so callers pass them already in Base64.
    return "P=&H1=&H2=MTEwMDQ=&P0=" + token64 + "&P1=Q19UQVZSSU4=&P2=NDYxMg==&P3=&P4=" + account64 +
           "&P5=&PC1=Tg==&PC2=Tg==";
}

// One start of a client as the recorder saw it.
struct ClientStart {
    std::string workingDirectory;
    // Element 0 is the program name; the single argument built by launchGame is element 1.
    std::vector<std::string> arguments;
};

// A current directory with the three client programs, the stand-in authentication
// library with its answer file, and message boxes going to a log.
class GameLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"TavrinClient.exe", "TavrinClientCN.exe", "TavrinClientKR.exe"}) {
            // The same recorder stands under all three names, so the recorded program name tells
            // which client was started.
            fs::copy_file(builtProgram("test-programs/argument_recorder"), dir.path() / name);
        }
        setEnvironment("TAVRIN_TEST_RECORD", (dir.path() / "record").string());
        setEnvironment("TAVRIN_TEST_AUTH_ANSWER", (dir.path() / "answer").string());
        setEnvironment("TAVRIN_TEST_AUTH_CALLS", (dir.path() / "calls").string());
    }

    void answer(int result, const std::string& text) const {
        // The first line is the result code; everything after it is the answer text, which may be
        // empty or hold bytes above 127.
        dir.write("answer", std::to_string(result) + "\n" + text);
    }

    void launch(Region region = Region::Russia) {
        launchGame(library, region, builtProgram("test-programs/auth").wstring(), dir.wide());
    }

    std::vector<ClientStart> starts() const {
        std::vector<ClientStart> result;
        std::istringstream lines(dir.read("record"));
        // Each start is one line of NUL-separated fields, the working directory first. An empty
        // field between two NULs is kept, while a NUL at the end of the line adds none.
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            ClientStart start;
            std::getline(fields, start.workingDirectory, '\0');
            for (std::string field; std::getline(fields, field, '\0');) {
                start.arguments.push_back(field);
            }
            result.push_back(start);
        }
        return result;
    }

    // Waits until `count` clients have recorded their start.
    std::vector<ClientStart> waitForStarts(std::size_t count) const {
        // The outcome of the wait is dropped: after a timeout the caller gets a shorter list, so
        // tests check the size before they index it.
        waitUntil([&] { return starts().size() >= count; });
        return starts();
    }

    std::size_t calls() const {
        std::string text = dir.read("calls");
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    // Declared before the message boxes because their initializer uses its path; members are
    // destroyed in reverse order, so the directory also outlives them and the library.
    TempDir dir;
    RecordedMessageBoxes messages{dir.path() / "messages"};
    // Starts out unloaded. launchGame fills it, and later launches of the same test get the same
    // object, which lets tests cover both a first load and a reuse.
    platform::SharedLibrary library;
};

struct RegionCase {
    Region region;
    std::string program;
};

// Of the six fields in the answer only the third and fourth matter: "c|d" becomes "c_d" and then
// "Y19k", and "e" becomes "ZQ==". Region::None starts the same client as Russia.
TEST_F(GameLaunchTest, StartsTheRegionsClientWithTheEncodedCredentials) {
    const RegionCase cases[] = {
        {Region::Russia, "TavrinClient.exe"},
        {Region::China, "TavrinClientCN.exe"},
        {Region::Korea, "TavrinClientKR.exe"},
        {Region::None, "TavrinClient.exe"},
    };
    answer(1, "a&b&c|d&e&f");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        launch(cases[i].region);
        // The record grows by one line per launch; waiting for each start before the next launch
        // keeps entry i matched to case i.
        std::vector<ClientStart> recorded = waitForStarts(i + 1);
        ASSERT_EQ(recorded.size(), i + 1);
        EXPECT_EQ(recorded[i].workingDirectory, dir.path().string());
        // Field 4 goes to P0, field 3 with "|" made "_" to P4; one argument, unquoted.
        const std::vector<std::string> expected{cases[i].program, clientArgument("ZQ==", "Y19k")};
        EXPECT_EQ(recorded[i].arguments, expected);
    }
    EXPECT_TRUE(messages.records().empty());
}

struct AnswerCase {
    const char* what;
    std::string answer;
    std::string token64;
    std::string account64;
};

// In the first case the third field becomes the bytes FF 5F 80, encoded as "/1+A", which fails if
// bytes are taken as signed. In the last, the prefix takes 8 of the 500 bytes, so 492 of the 494
// letters remain.
TEST_F(GameLaunchTest, EncodesEveryByteOfTheFields) {
    const AnswerCase cases[] = {
        {"bytes above 127", "x&y&\xFF|\x80&\xFE\xC0", "/sA=", "/1+A"},
        {"empty fields", "&&&&", "", ""},
        // Only the buffer's 500 bytes count when no NUL ends the answer.
        {"answer longer than the buffer", "1&2&abc&" + std::string(494, 'z'),
         base64Encode(std::string(492, 'z')), "YWJj"},
    };
    for (const AnswerCase& c : cases) {
        // Without this, the wait below would be satisfied by the start of the previous case.
        std::filesystem::remove(dir.path() / "record");
        answer(1, c.answer);
        launch();
        std::vector<ClientStart> recorded = waitForStarts(1);
        ASSERT_EQ(recorded.size(), 1u) << c.what;
        EXPECT_EQ(recorded[0].arguments.at(1), clientArgument(c.token64, c.account64)) << c.what;
    }
}

// A field counts when it has text or an "&" after it: "&&&&" above gives four empty fields, but
// "a&b&c&" gives only three. Refusals are silent, with no message box.
TEST_F(GameLaunchTest, StartsNothingWithoutUsableCredentials) {
    const std::pair<int, std::string> answers[] = {
        {0, "a&b&c&d"},  // declined
        {1, "a&b&c"},    // fewer than four fields
        {1, "a&b&c&"},   // a final "&" gives no empty field
        {1, ""},
    };
    for (const auto& [result, text] : answers) {
        answer(result, text);
        launch();
    }
    EXPECT_EQ(calls(), 4u);  // each launch asks again
    // A launch that works afterwards is the only start recorded.
    answer(1, "a&b&c&d");
    launch();
    std::vector<ClientStart> recorded = waitForStarts(1);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].arguments.at(1), clientArgument("ZA==", "Yw=="));
    EXPECT_TRUE(messages.records().empty());
}

// A failed load must leave the library object usable: the first launch finds an empty folder and
// makes no call, the second finds the copied file and makes one.
TEST_F(GameLaunchTest, MissingLibraryIsLookedForAgainAtTheNextLaunch) {
    TempDir libraryDir;
    answer(1, "a&b&c&d");
    launchGame(library, Region::Russia, libraryDir.wide(), dir.wide());
    EXPECT_EQ(calls(), 0u);

    fs::copy_file(builtProgram("test-programs/auth/TavrinAuth.dll"),
                  libraryDir.path() / "TavrinAuth.dll");
    launchGame(library, Region::Russia, libraryDir.wide(), dir.wide());
    EXPECT_EQ(calls(), 1u);
    EXPECT_EQ(waitForStarts(1).size(), 1u);
    EXPECT_TRUE(messages.records().empty());
}

// The second launch starts with the library already loaded, so the lack of the export has to stop
// that path as well as the one that has just loaded it.
TEST_F(GameLaunchTest, ALibraryWithoutTheExportIsNeverCalled) {
    answer(1, "a&b&c&d");
    const std::wstring plain = builtProgram("test-programs/plain").wstring();
    launchGame(library, Region::Russia, plain, dir.wide());
    ASSERT_TRUE(library.loaded());
    launchGame(library, Region::Russia, plain, dir.wide());
    EXPECT_EQ(calls(), 0u);
    EXPECT_TRUE(starts().empty());
    EXPECT_TRUE(messages.records().empty());
}

TEST_F(GameLaunchTest, AClientThatCannotStartIsReported) {
    fs::remove(dir.path() / "TavrinClient.exe");
    // A file of the client's name that the system does not take for a program.
    fs::remove(dir.path() / "TavrinClientKR.exe");
    dir.write("TavrinClientKR.exe", "this is not a program");
    // A direct start of the same file supplies the system's error code, so the expected message
    // does not depend on a number fixed in the test.
    const std::uint32_t refused =
        platform::startProgram((dir.path() / "TavrinClientKR.exe").wstring(), "x", dir.wide())
            .systemCode;
    ASSERT_NE(refused, 0u);
    answer(1, "a&b&c&d");
    launch(Region::Russia);
    launch(Region::Korea);
    // A logged box is title, tab, text, NUL and newline. The NUL is appended as a char because a
    // string literal would end at it.
    const std::string expected = "Ошибка запуска\tОшибка запуска игры. Файл игры не существует: " +
                                 (dir.path() / "TavrinClient.exe").string() + '\0' + "\n" +
                                 "Ошибка запуска\tОшибка запуска игры: " + std::to_string(refused) +
                                 '\0' + "\n";
    EXPECT_EQ(messages.records(), expected);
    EXPECT_TRUE(starts().empty());
}

// "Path not found" is not "file not found": the generic text with the system's code.
TEST_F(GameLaunchTest, AClientInAMissingFolderShowsTheGenericErrorWithItsCode) {
    const fs::path gone = dir.path() / "gone";
    // The direct start again supplies the code, and the assertion below confirms that a missing
    // folder is classed apart from a missing file.
    const platform::StartResult refused =
        platform::startProgram((gone / "TavrinClient.exe").wstring(), "x", gone.wstring());
    ASSERT_EQ(refused.failure, platform::StartFailure::Other);
    answer(1, "a&b&c&d");
    launchGame(library, Region::Russia, builtProgram("test-programs/auth").wstring(),
               gone.wstring());
    EXPECT_EQ(messages.records(), "Ошибка запуска\tОшибка запуска игры: " +
                                      std::to_string(refused.systemCode) + '\0' + "\n");
}

TEST(Base64Test, EncodesLikeRfc4648) {
    std::string longText;
    for (int i = 0; i < 20; ++i) {
        longText += "YWFh";
    }
    // One, two and three input bytes cover both padding lengths and none. The binary case passes
    // its length because the text starts with a NUL, and 60 letters give 20 groups of four, 80
    // characters in one line.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {"11004", "MTEwMDQ="},
        {std::string("\x00\xFF\x80", 3), "AP+A"},
        {std::string(60, 'a'), longText},  // no line breaks, however long
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(base64Encode(input), expected);
    }
}

}  // namespace
