/*
 * Checks isWebLink against a table of links that pass or fail. Those that pass have the scheme
 * http or https in either letter case, two forward slashes and a host; letters outside ASCII are
 * accepted in host and path. Other schemes, file paths, missing hosts, blanks, control characters
 * and invisible characters make a link fail.
 */
#include "app/news_link.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A news card's link is opened only when it is a web address; everything the desktop
// would start, open from the disk or hand to another handler is ignored.
TEST(NewsLinkTest, OnlyWebAddressesAreOpened) {
    // The link with a NUL gives its length, 22, to keep the NUL: 21 characters come before it, and
    // a plain literal would end there and pass as a good address.
    const std::pair<std::wstring, bool> cases[] = {
        {L"http://news.example/a", true},
        {L"https://news.example/a?b=c#d", true},
        {L"HTTPS://News.Example", true},
        {L"hTtP://news.example:8080/", true},
        {L"https://новости.example/статья", true},
        {L"https://news.example/a%20b", true},
        {L"/usr/bin/xterm", false},
        {L"C:\\Windows\\System32\\calc.exe", false},
        {L"calc.exe", false},
        {L"\\\\host\\share\\setup.exe", false},
        {L"//host/share/setup.exe", false},
        {L"file:///etc/passwd", false},
        {L"FILE://host/share/x", false},
        {L"file:C:/x.exe", false},
        {L"ms-settings:", false},
        {L"javascript:alert(1)", false},
        {L"steam://run/1", false},
        {L"smb://host/share", false},
        {L"httpx://news.example", false},
        {L"http:news.example", false},
        {L"http:\\\\news.example", false},
        {L"http://", false},
        {L"https:///path", false},
        {L"http://\\\\host\\share", false},
        {L" https://news.example", false},
        {L"https://news.example/a b", false},
        {L"https://news.example/a\tb", false},
        {L"https://news.example/\r", false},
        {std::wstring(L"https://news.example/\0x", 22), false},
        {L"https://news.example/\x202E"
         L"gpj.exe",
         false},
        {L"https://news.example/\x00A0", false},
        {L"https://news.example/\x200B", false},
        {L"", false},
    };
    for (const auto& [link, opened] : cases) {
        // The narrowed copy only labels a failure; characters outside ASCII may be garbled in it,
        // but the check itself uses the wide link.
        EXPECT_EQ(isWebLink(link), opened) << std::string(link.begin(), link.end());
    }
}

}  // namespace
