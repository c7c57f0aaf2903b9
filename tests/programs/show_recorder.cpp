// Records how the system asked it to show its first window: appends the show command
// of its start-up record (or "none" when the starter gave none) and a line end to the
// file named by TAVRIN_TEST_RECORD. Windows only.
#include <windows.h>

#include <cstdlib>
#include <fstream>

int main() {
    const char* record = std::getenv("TAVRIN_TEST_RECORD");
    if (record == nullptr) {
        return 1;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    std::ofstream out(record, std::ios::binary | std::ios::app);
    if (startup.dwFlags & STARTF_USESHOWWINDOW) {
        out << startup.wShowWindow << '\n';
    } else {
        out << "none\n";
    }
    return 0;
}
