/*
 * Splits the news text into lines and gathers the non-blank ones in a four-slot buffer that
 * becomes an item whenever it is full; whatever it still holds at the end is dropped.
 */
#include "ui/news_panel.h"

#include <array>
#include <cstddef>

namespace {

bool isBlank(std::wstring_view line) {
    return line.empty() || line == L"\r";
}

}  // namespace

std::vector<NewsItem> parseNewsItems(std::wstring_view text) {
    std::vector<NewsItem> items;
    std::array<std::wstring, 4> fields;
    std::size_t slot = 0;
    std::size_t start = 0;
    while (start < text.size() && items.size() < NEWS_CARD_SLOTS) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring_view::npos) {
            end = text.size();
        }
        const std::wstring_view line = text.substr(start, end - start);
        // After a last line without a line feed this is one past text.size(), which ends the loop.
        start = end + 1;
        if (isBlank(line)) {
            continue;
        }
        fields[slot++] = std::wstring(line);
        if (slot == fields.size()) {
            items.push_back({std::move(fields[0]), std::move(fields[1]), std::move(fields[2]),
                             std::move(fields[3])});
            slot = 0;
        }
    }
    return items;
}
