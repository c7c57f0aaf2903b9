// How every step of the tool reports failure: it returns its value or a `ToolError`,
// the message for the operator, by value. No step throws, no step fills in an
// out-parameter, and a failure always carries its message.
#pragma once

#include <string>
#include <utility>
#include <variant>

struct ToolError {
    std::string message;
};

// The value of a step that has none to give.
struct Done {};

template <typename T>
class [[nodiscard]] ToolResult {
public:
    ToolResult(T value) : content(std::move(value)) {}
    ToolResult(ToolError error) : content(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(content); }
    explicit operator bool() const { return ok(); }

    T& value() { return std::get<T>(content); }
    const T& value() const { return std::get<T>(content); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const ToolError& error() const { return std::get<ToolError>(content); }

private:
    std::variant<T, ToolError> content;
};

// A step that succeeds or fails without a value.
using ToolStatus = ToolResult<Done>;
