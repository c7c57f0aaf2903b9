#include "platform/win32/gdiplus_session.h"

// GDI+ needs the COM stream types, declared after the basic system types.
#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>

#include <mutex>

namespace platform::win32 {
namespace {

std::mutex sessionMutex;
ULONG_PTR sessionToken = 0;
bool sessionStarted = false;

}  // namespace

void startGdiplus() {
    std::lock_guard<std::mutex> lock(sessionMutex);
    if (sessionStarted) {
        return;
    }
    // Version 1, no debug callback, the background thread and external codecs allowed.
    Gdiplus::GdiplusStartupInput input;
    input.GdiplusVersion = 1;
    input.DebugEventCallback = nullptr;
    input.SuppressBackgroundThread = FALSE;
    input.SuppressExternalCodecs = FALSE;
    Gdiplus::GdiplusStartup(&sessionToken, &input, nullptr);
    sessionStarted = true;
}

void stopGdiplus() {
    std::lock_guard<std::mutex> lock(sessionMutex);
    if (!sessionStarted) {
        return;
    }
    Gdiplus::GdiplusShutdown(sessionToken);
    sessionStarted = false;
}

}  // namespace platform::win32
