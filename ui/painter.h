// The painter draws the whole window into the canvas's back buffer on every call
// (WindowView::paint, in painter.cpp), whatever part was invalidated; the window then
// copies the finished image, so the screen never shows a half-drawn frame.
#pragma once

// Texts of the drop-down menu and the problem-report panel.
inline constexpr wchar_t REPAIR_LABEL[] = L"Repair installation";
inline constexpr wchar_t REPAIRING_LABEL[] = L"Repairing...";
inline constexpr wchar_t OPTIONS_LABEL[] = L"Options";
inline constexpr wchar_t CONTINUE_LABEL[] = L"Continue anyways";
inline constexpr wchar_t RETRY_LABEL[] = L"Try again";
inline constexpr wchar_t RETRY_ELEVATED_LABEL[] = L"Try again (launch in administrator mode)";
