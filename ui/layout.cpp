// The region file.
#include "ui/layout.h"

#include <filesystem>
#include <fstream>

#include "foundation/paths.h"

Region readRegionFile(const std::wstring& path) {
    const std::string content = readWholeFile(path);
    // None is left out: its code is empty, and an empty file reaches the final return anyway.
    for (Region region : {Region::Russia, Region::China, Region::Korea}) {
        if (content == regionCode(region)) {
            return region;
        }
    }
    return Region::None;
}

std::string_view regionCode(Region region) {
    switch (region) {
        case Region::Russia:
            return "ru";
        case Region::China:
            return "cn";
        case Region::Korea:
            return "kr";
        case Region::None:
            break;
    }
    return "";
}

bool writeRegionFile(const std::wstring& path, Region region) {
    const std::string_view code = regionCode(region);
    std::ofstream file{std::filesystem::path(path), std::ios::trunc};
    file.write(code.data(), static_cast<std::streamsize>(code.size()));
    // Closing flushes the buffered bytes, so a write that fails only then is still seen by fail().
    // A file that could not be opened has set the same flag.
    file.close();
    return !file.fail();
}
