// The single-instance rule: a marker named after the instance name that a running
// launcher holds, and a way to bring that launcher's window to the front. Both belong
// to the user's session on one display, so a launcher on another display is not seen.
#pragma once

#include <string>

namespace platform {

enum class InstanceMarker {
    Acquired,       // this process now holds the marker, until it ends
    HeldByAnother,  // another process holds it
};

// Takes the marker called `name` for the rest of this process's life; programs it
// starts do not inherit it, and it is released however the process ends. When the
// marker cannot be made at all the process goes on as if it held it.
InstanceMarker acquireInstanceMarker(const std::wstring& name);

enum class InstanceActivation {
    Activated,  // the window was asked to restore itself and come to the front
    NoWindow,   // no window of that class exists (yet)
};

// Restores and raises the window of class `className` of a running launcher (see
// `Window::create`). Only windows of the same user's session are considered.
InstanceActivation activateInstanceWindow(const std::wstring& className);

}  // namespace platform
