/*
 * Runs one table of name pairs through the check for Windows 8.3 short aliases. Only the two
 * strings are compared, so true means that the alias may belong to the name, not that it does.
 */
#include "platform/file_names.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

TEST(FileNamesTest, ShortAliasesAreToldByTheirShape) {
    struct Case {
        const wchar_t* alias;
        const wchar_t* name;
        bool may;
    };
    // For example, DATAFO~1 fits "data folder": the space is dropped, six letters are kept and
    // case is ignored. In the hashed form two letters are followed by four hex digits, so PR1A2B
    // passes and PRXYZW does not.
    const Case cases[] = {
        {L"PROGRA~1.TXT", L"program files.txt", true},
        {L"progr~12.txt", L"Program Files.txt", true},
        {L"PR1A2B~1.TXT", L"program files.txt", true},  // the hashed form
        {L"PROG~W2D.TXT", L"program files.txt", true},  // a hash after the `~`
        {L"PROGRA~1", L"program files", true},
        {L"DATAFO~1", L"data folder", true},
        {L"ARCHIV~1.GZ", L"archive.tar.gz", true},
        {L"_PFELD~1.TXT", L"\u00e4pfel datei.txt", true},  // what a short name cannot hold
        {L"PROGRA~1.TXT", L"program files.doc", false},
        {L"PROGRA~1", L"program files.txt", false},
        {L"OTHERS~1.TXT", L"program files.txt", false},
        {L"PRXYZW~1.TXT", L"program files.txt", false},   // not a hash
        {L"PROGRAM~1.TXT", L"program files.txt", false},  // longer than 8
        {L"PROGRA~1.TEXT", L"program files.text", false},
        {L"PROGRA~X.TXT", L"program files.txt", false},
        {L"PROG~W-D.TXT", L"program files.txt", false},
        {L"PROGRA~0.TXT", L"program files.txt", false},
        {L"~1.TXT", L"x.txt", false},
        {L"program files.txt", L"PROGRA~1.TXT", false},
        {L"PROGRA~1.TXT", L"progra~1.txt", false},  // the same name, not an alias of it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::looksLikeShortAliasOf(c.alias, c.name), c.may)
            << std::string(c.alias, c.alias + std::wcslen(c.alias));
    }
}

}  // namespace
