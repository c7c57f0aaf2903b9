// Changing this test process's environment, which programs it starts inherit.
#pragma once

#include <string>

// Sets the variable `name` to `value` (UTF-8). Where the C runtime keeps no empty
// variables (Windows), an empty value removes it.
void setEnvironment(const std::string& name, const std::string& value);
// Removes the variable `name`; nothing happens when it is not set.
void unsetEnvironment(const std::string& name);
