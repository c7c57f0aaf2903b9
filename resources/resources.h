// Pictures, fonts and strings compiled into the executable, found by numeric id.
#pragma once

#include <span>
#include <string_view>

// Picture ids (PNG bytes), designed for a window 1080 pixels high.
constexpr int BACKGROUND_PICTURE = 152;
constexpr int CLOSE_PICTURES = 156;     // normal, hover, pressed: 156 to 158
constexpr int MINIMIZE_PICTURES = 159;  // 159 to 161
constexpr int PROGRESS_MARKER_PICTURE = 167;
constexpr int PLAY_PICTURE = 168;
constexpr int PLAY_HOVER_PICTURE = 169;
constexpr int PLAY_BUSY_PICTURE = 170;  // three dots: the disabled face
constexpr int PLAY_PRESSED_PICTURE = 171;
constexpr int MENU_PICTURES = 172;      // 172 to 174
constexpr int REPAIR_PICTURES = 175;    // 175 to 177
constexpr int OPTIONS_PICTURES = 178;   // 178 to 180
constexpr int CONTINUE_PICTURES = 181;  // 181 to 183
constexpr int RETRY_PICTURES = 184;     // 184 to 186
constexpr int CARD_PICTURE = 187;
constexpr int CARD_HOVER_PICTURE = 188;
constexpr int RU_FLAG_PICTURES = 189;  // faded 189, full 190
constexpr int CN_FLAG_PICTURES = 191;  // faded 191, full 192
constexpr int KR_FLAG_PICTURES = 193;  // faded 193, full 194

// Font ids (TrueType bytes).
constexpr int REGULAR_FONT = 144;
constexpr int BOLD_FONT = 165;

// String ids.
constexpr int TITLE_STRING = 103;

// The bytes of a picture or font; empty when there is no resource with the id.
std::span<const unsigned char> resourceBytes(int id);

// A string of the string table; empty when there is no string with the id.
std::wstring_view resourceString(int id);
