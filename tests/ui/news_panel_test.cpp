/*
 * Checks how news text is cut into items and how the items reach the cards of the window.
 * parseNewsItems takes the non-blank lines in groups of four, as headline, body, footer and link,
 * and drops an unfinished group. buildNewsCards reads the text from the shared UpdateStatus, fills
 * and enables one card per item and marks the news column for repainting.
 */
#include "ui/news_panel.h"

#include <gtest/gtest.h>

#include "ui/window_view.h"

namespace {

std::vector<std::wstring> headlines(const std::vector<NewsItem>& items) {
    std::vector<std::wstring> result;
    for (const NewsItem& item : items) {
        result.push_back(item.headline);
    }
    return result;
}

TEST(NewsPanelTest, FourLinesWithoutFinalLineFeedMakeOneItem) {
    const auto items = parseNewsItems(L"Title\nBody text\n01.02.2026\nhttp://news.invalid/1");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].headline, L"Title");
    EXPECT_EQ(items[0].body, L"Body text");
    EXPECT_EQ(items[0].footer, L"01.02.2026");
    EXPECT_EQ(items[0].link, L"http://news.invalid/1");
}

TEST(NewsPanelTest, IncompleteItemsAreDropped) {
    EXPECT_TRUE(parseNewsItems(L"a\nb\nc").empty());
    EXPECT_TRUE(parseNewsItems(L"a\nb\nc\n").empty());
    EXPECT_TRUE(parseNewsItems(L"").empty());
    EXPECT_EQ(parseNewsItems(L"1\n2\n3\n4\n5\n6\n7").size(), 1u);
}

TEST(NewsPanelTest, BlankAndLoneCarriageReturnLinesAreSkippedWhereverTheyStand) {
    // Empty lines and lines of a single carriage return go first. That leaves A, "B\r", C, "\rD",
    // " ", 6, 7 and 8, which are two full groups.
    const auto items = parseNewsItems(L"\n\r\nA\n\nB\r\n\r\n\nC\n\rD\n\n \n6\n7\n8\n\r\n");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].headline, L"A");
    EXPECT_EQ(items[0].body, L"B\r");
    EXPECT_EQ(items[0].footer, L"C");
    EXPECT_EQ(items[0].link, L"\rD");    // a carriage return before text is kept
    EXPECT_EQ(items[1].headline, L" ");  // one space is not blank
    EXPECT_EQ(items[1].link, L"8");
}

TEST(NewsPanelTest, CarriageReturnLineEndsStayInEveryField) {
    // Only the line feed separates lines, so the carriage return of a Windows line end stays as
    // the last character of its field.
    const auto items = parseNewsItems(L"H\r\nB\r\nF\r\nL\r\n");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].headline, L"H\r");
    EXPECT_EQ(items[0].body, L"B\r");
    EXPECT_EQ(items[0].footer, L"F\r");
    EXPECT_EQ(items[0].link, L"L\r");
}

TEST(NewsPanelTest, FourteenLinesFillThreeItemsAndTheRestIsIgnored) {
    std::wstring text;
    for (int line = 1; line <= 14; ++line) {
        text += std::to_wstring(line) + L"\n";
    }
    const auto items = parseNewsItems(text);
    EXPECT_EQ(headlines(items), (std::vector<std::wstring>{L"1", L"5", L"9"}));
    EXPECT_EQ(items[2].link, L"12");
}

TEST(NewsPanelTest, TabsAndSpacesAreKeptUnchanged) {
    const auto items = parseNewsItems(L"\tH \nB\t\nF\nL");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].headline, L"\tH ");
    EXPECT_EQ(items[0].body, L"B\t");
}

TEST(NewsPanelTest, BuildingFillsAndEnablesOnlyCompleteItemsAndRepaintsTheColumn) {
    UpdateStatus status;
    WindowView view(1920, 1080, Elevation::Normal, status);
    view.computeLayout();

    // Three lines are one short of an item, so no card may be filled or enabled.
    status.newsText.set(L"a\nb\nc");
    view.buildNewsCards();
    EXPECT_EQ(view.newsCardCount, 0);
    for (const NewsCard& card : view.newsCards) {
        EXPECT_TRUE(card.button.disabled);
    }

    // Nine non-blank lines: two items, and a third headline that stands alone.
    status.newsText.set(L"H1\nB1\nF1\nL1\n\nH2\nB2\nF2\nL2\nH3");
    // Empties the list of pending repaints, so that the entry checked below can only come from the
    // second build.
    view.invalid.take();
    view.buildNewsCards();
    EXPECT_EQ(view.newsCardCount, 2);
    EXPECT_FALSE(view.newsCards[0].button.disabled);
    EXPECT_FALSE(view.newsCards[1].button.disabled);
    EXPECT_TRUE(view.newsCards[2].button.disabled);
    EXPECT_EQ(view.newsCards[1].headline, L"H2");
    EXPECT_EQ(view.newsCards[1].link, L"L2");
    EXPECT_TRUE(view.newsCards[2].headline.empty());
    ASSERT_EQ(view.invalid.pending().size(), 1u);
    // The whole column is repainted in one entry, with erasing, instead of card by card.
    EXPECT_EQ(view.invalid.pending()[0], (InvalidRegion::Entry{view.newsRect, Erase::Yes}));
}

}  // namespace
