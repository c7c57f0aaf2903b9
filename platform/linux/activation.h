// The receiving side of `activateInstanceWindow`: a window listens for requests to
// come to the front. Requests travel over a local socket in the abstract namespace
// named after the window class and the user, so nothing is left on disk.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace platform {

class ActivationListener {
public:
    // Listens for requests aimed at windows of `className`. Each request from a
    // process of the same user calls `onRequest` on the listener's own thread. When
    // another window of the class already listens, this one stays deaf.
    ActivationListener(const std::wstring& className, std::function<void()> onRequest);
    ~ActivationListener();
    ActivationListener(const ActivationListener&) = delete;
    ActivationListener& operator=(const ActivationListener&) = delete;

private:
    void serve();

    int socket_ = -1;
    std::function<void()> onRequest_;
    std::thread thread_;
};

}  // namespace platform
