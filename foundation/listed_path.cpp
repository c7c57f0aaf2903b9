/*
 * Decides whether a path from outside may name a file below the game directory. The path is
 * widened and cut into names at each separator; each name is tested as a parent reference, then
 * the whole path is cut again to compare each name's stem with the device names. One bad name
 * refuses the path.
 */
#include "foundation/listed_path.h"

#include "foundation/paths.h"

namespace {

// Blanks are skipped wherever they stand, so ". ." counts as well as "..", while "..a" is an
// ordinary name.
bool isParentReference(const std::wstring& name) {
    std::size_t dots = 0;
    for (wchar_t c : name) {
        if (c == L'.') {
            ++dots;
        } else if (c != L' ') {
            return false;
        }
    }
    return dots >= 2;
}

// The part of a name the system compares with its device names: up to the first dot,
// without the blanks before it, in upper case.
std::wstring deviceStem(const std::wstring& name) {
    // Without a dot, `find` gives npos and the whole name is the stem; "com1 .log" becomes "com1
    // ", then "COM1".
    std::wstring stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') {
        stem.pop_back();
    }
    for (wchar_t& c : stem) {
        if (c >= L'a' && c <= L'z') {
            c = static_cast<wchar_t>(c - L'a' + L'A');
        }
    }
    return stem;
}

bool isDeviceStem(const std::wstring& stem) {
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
        if (stem == device) {
            return true;
        }
    }
    // The length test keeps "COM10" an ordinary name and makes the read of `stem[3]` valid.
    if (stem.size() != 4 || (stem.compare(0, 3, L"COM") != 0 && stem.compare(0, 3, L"LPT") != 0)) {
        return false;
    }
    const wchar_t number = stem[3];
    return (number >= L'1' && number <= L'9') || number == L'\u00B9' || number == L'\u00B2' ||
           number == L'\u00B3';
}

}  // namespace

bool namesDevice(const std::string& path) {
    const std::wstring wide = toWide(path);
    std::wstring name;
    // Runs one step past the end so that the last name, which no separator follows, is tested too.
    for (std::size_t index = 0; index <= wide.size(); ++index) {
        if (index < wide.size() && !isSeparator(wide[index])) {
            name.push_back(wide[index]);
            continue;
        }
        if (isDeviceStem(deviceStem(name))) {
            return true;
        }
        name.clear();
    }
    return false;
}

bool isSafeRelativePath(const std::string& path) {
    // Widening ends at the first NUL, so anything behind one would escape the checks below.
    if (path.empty() || path.find('\0') != std::string::npos) {
        return false;
    }
    // The check is made on the wide text because that is what names the file.
    const std::wstring wide = toWide(path);
    if (wide.empty() || isSeparator(wide.front()) || wide.find(L':') != std::wstring::npos) {
        return false;
    }
    std::wstring name;
    for (wchar_t c : wide) {
        if (!isSeparator(c)) {
            name.push_back(c);
            continue;
        }
        if (isParentReference(name)) {
            return false;
        }
        name.clear();
    }
    // The loop tests a name only at the separator after it; for "a/.." the last name is still
    // waiting here.
    return !isParentReference(name) && !namesDevice(path);
}
