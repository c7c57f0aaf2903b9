// The C runtime's copy of the environment, which the code under test reads, and the
// system's, which started programs inherit, change together.
#include "tests/support/environment.h"

#include <stdlib.h>

#include "platform/system.h"

void setEnvironment(const std::string& name, const std::string& value) {
    _wputenv((platform::fromUtf8(name) + L"=" + platform::fromUtf8(value)).c_str());
}

void unsetEnvironment(const std::string& name) {
    _wputenv((platform::fromUtf8(name) + L"=").c_str());
}
