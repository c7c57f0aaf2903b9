// The window's layout is derived from its height and width, and from whether the
// process runs elevated (WindowView::computeLayout, in window_layout.cpp); the region the
// player chose is kept in the region file in the current directory.
#pragma once

#include <string>
#include <string_view>

// Window height the pictures are designed for.
constexpr int DESIGN_HEIGHT = 1080;

// The region file, relative to the current directory.
inline constexpr wchar_t REGION_FILE[] = L"lang.cfg";

// The regions a player can choose; each has its own game client and options program.
enum class Region { None, Russia, China, Korea };

// Reads the region file: exactly "ru", "cn" or "kr" (case-sensitive, no line end)
// selects that region; any other content, or a file that cannot be read, selects none.
Region readRegionFile(const std::wstring& path);

// The region's code in the region file: "ru", "cn" or "kr"; empty for none.
std::string_view regionCode(Region region);

// Replaces the region file with the region's code, leaving it empty when no region
// is selected; false when it cannot be written.
bool writeRegionFile(const std::wstring& path, Region region);
