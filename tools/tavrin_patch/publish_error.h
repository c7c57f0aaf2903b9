// The failure that ends a publish with a message for the operator.
#pragma once

#include <stdexcept>

struct PublishError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
