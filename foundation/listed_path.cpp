#include "foundation/listed_path.h"

#include "foundation/paths.h"

namespace {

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

}  // namespace

bool isSafeRelativePath(const std::string& path) {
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
    return !isParentReference(name);
}
