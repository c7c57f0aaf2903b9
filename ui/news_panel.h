// The news column: the server's news text turned into the items of up to three cards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The most news cards the window shows.
constexpr int NEWS_CARD_SLOTS = 3;

// One news item: four consecutive non-blank lines of the news text.
struct NewsItem {
    std::wstring headline;
    std::wstring body;
    std::wstring footer;
    std::wstring link;
};

// Splits the text into lines at each line feed, skips blank lines (empty, or one
// carriage return alone) and groups the others four by four. Other lines are kept
// unchanged, trailing carriage returns included. At most three items are returned;
// an incomplete last item is dropped.
std::vector<NewsItem> parseNewsItems(std::wstring_view text);
