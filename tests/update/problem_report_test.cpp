/*
 * Checks the text that reports failed files and the handshake by which the updater's thread waits
 * for the player's answer. The updater publishes a text and raises a pending flag; the window
 * reads the text, may set the continue flag, and clears the pending flag to end the wait. A small
 * thread plays the window, so both sides run at once as they share the status object.
 */
#include "update/problem_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "update/updater.h"

namespace {

using namespace std::chrono_literals;

const std::wstring CHECK_HEADING = L"Following files could not be checked:\n";

// Entries named f1, f2, ...; those whose number is in `failed` carry an error.
std::vector<ListEntry> entries(int count, const std::vector<int>& failed) {
    // Numbers in failed count from 1 and must not exceed count, because each is used as an index
    // after subtracting 1.
    std::vector<ListEntry> list(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        list[i].path = "d\\f" + std::to_string(i + 1);
    }
    for (int number : failed) {
        list[number - 1].failed = true;
        list[number - 1].errorText = L"error " + std::to_wstring(number);
    }
    return list;
}

// The text has three places for entries, each after a line feed, and unused places stay empty: one
// failure leaves two line feeds at its end, none leaves three in all. With five failures the first
// three are listed and the rest become "2 more".
TEST(ProblemReportTextTest, ListsThreeFailedEntriesAndCountsTheRest) {
    const struct {
        std::vector<ListEntry> list;
        std::wstring text;
    } cases[] = {
        {entries(3, {2}), CHECK_HEADING + L"\nd\\f2 (Error: error 2)\n\n"},
        {entries(4, {1, 3, 4}),
         CHECK_HEADING +
             L"\nd\\f1 (Error: error 1)\nd\\f3 (Error: error 3)\nd\\f4 (Error: error 4)"},
        {entries(7, {1, 2, 4, 6, 7}),
         CHECK_HEADING + L"\nd\\f1 (Error: error 1)\nd\\f2 (Error: error 2)\nd\\f4 (Error: error 4)"
                         L"\n\n... and 2 more."},
        {entries(2, {}), CHECK_HEADING + L"\n\n\n"},
    };
    for (const auto& [list, text] : cases) {
        EXPECT_EQ(problemReportText(list, CHECK_HEADING), text);
    }
}

// Plays the window: waits for a report, keeps its text, answers it.
class Window {
public:
    // TryAgain leaves the continue flag untouched, so the waiting side must have cleared it
    // beforehand.
    enum class Answer { Continue, TryAgain };

    Window(UpdateStatus& status, Answer answer)
        : thread([&status, answer, this] {
              // The acquire load pairs with the release that raises the flag, so the text read
              // afterwards is the one published for this report.
              while (!status.reportPending.load(std::memory_order_acquire)) {
                  std::this_thread::sleep_for(1ms);
              }
              shownText = status.reportText.get();
              // The answer is stored before the pending flag is cleared. In the other order the
              // waiting side could wake and read the flag too early.
              if (answer == Answer::Continue) {
                  status.reportContinue.store(true, std::memory_order_release);
              }
              status.reportPending.store(false, std::memory_order_release);
          }) {}
    // A std::thread destroyed while joinable ends the program, so it is joined first. The join
    // waits until a report has been published and answered, so each Window needs one.
    ~Window() { finish(); }

    // The report text the window showed, once it has answered.
    std::wstring shown() {
        // Joining first makes the thread's write to shownText visible here and rules out a data
        // race.
        finish();
        return shownText;
    }

private:
    void finish() {
        // Lets finish() run twice, once from shown() and once from the destructor.
        if (thread.joinable()) {
            thread.join();
        }
    }

    // Must stay above the thread, which starts during construction and writes to this string.
    std::wstring shownText;
    std::thread thread;
};

class ProblemReportTest : public testing::Test {
protected:
    // The second limit is the step between looks at the pending flag, kept short so the tests
    // finish quickly.
    void SetUp() override { updater.setLimits({{}, 5ms}); }

    TempDir dir;
    Updater updater{dir.wide()};
};

TEST_F(ProblemReportTest, PublishesTheReportAndReturnsTheAnswer) {
    const std::vector<ListEntry> list = entries(5, {1, 2, 3, 4, 5});
    RunContext run = updater.beginRun();
    std::wstring shown;
    bool answer = false;
    {
        // The window has to be running first, because reportProblems returns only after an answer.
        Window window(updater.status, Window::Answer::Continue);
        answer = reportProblems(run, list, CHECK_HEADING);
        shown = window.shown();
    }
    EXPECT_TRUE(answer);
    EXPECT_EQ(shown, problemReportText(list, CHECK_HEADING));
    // The text stays in the status after the answer; only the pending flag is cleared.
    EXPECT_EQ(updater.status.reportText.get(), shown);
    EXPECT_FALSE(updater.status.reportPending.load());
}

// The first answer leaves the continue flag set. Since TryAgain does not write it, the second wait
// returns false only if it reset the flag itself.
TEST_F(ProblemReportTest, TryAgainAfterAnEarlierContinueIsNotContinue) {
    RunContext run = updater.beginRun();
    {
        Window window(updater.status, Window::Answer::Continue);
        EXPECT_TRUE(waitForAnswer(run, L"first"));
    }
    {
        Window window(updater.status, Window::Answer::TryAgain);
        EXPECT_FALSE(waitForAnswer(run, L"second"));
        EXPECT_EQ(window.shown(), L"second");
    }
}

TEST_F(ProblemReportTest, WaitsAtLeastOneStepEvenForAnImmediateAnswer) {
    // A longer step than the fixture's, so that one full step can be told from an immediate
    // return.
    updater.setLimits({{}, 30ms});
    RunContext run = updater.beginRun();
    Window window(updater.status, Window::Answer::TryAgain);
    const auto start = std::chrono::steady_clock::now();
    waitForAnswer(run, L"report");
    // One step, less the millisecond or two by which a system's sleep may end before
    // the steady clock has moved on that far (Windows ends sleeps on its own ticks).
    EXPECT_GE(std::chrono::steady_clock::now() - start, 27ms);
}

}  // namespace
