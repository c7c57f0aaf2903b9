/*
 * Passes changes to setenv, which replaces a present value, and to unsetenv.
 */
#include "tests/support/environment.h"

#include <stdlib.h>

void setEnvironment(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}

void unsetEnvironment(const std::string& name) {
    unsetenv(name.c_str());
}
