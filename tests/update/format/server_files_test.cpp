#include "update/format/server_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The tree every party agrees on: publish writes it, a launcher fetches it, verify and
// prune read it.
TEST(ServerFilesTest, NamesTheTreeAsPublished) {
    const std::string version = serverPath({PATCH_FOLDER, versionFolderName(12)});
    const std::pair<std::string, std::string> cases[] = {
        {serverPath({PATCH_FOLDER, MANIFEST_NAME}), "patch/latest.txt"},
        {signatureName(serverPath({PATCH_FOLDER, MANIFEST_NAME})), "patch/latest.txt.sig"},
        {serverPath({PATCH_FOLDER, NEWS_NAME}), "patch/news.txt"},
        {serverPath({PATCH_FOLDER, NEW_LAUNCHER_NAME}), "patch/latest_launcher.exe"},
        {serverPath({version, FILE_LIST_NAME}), "patch/12/checksumms.txt"},
        {signatureName(serverPath({version, FILE_LIST_NAME})), "patch/12/checksumms.txt.sig"},
        {serverPath({version, copyName("Sound Files\\a b.ogg")}),
         "patch/12/files/Sound Files\\a b.ogg.gz"},
        {serverPath({version, CHUNK_LIST_NAME}), "patch/12/chunks.txt"},
        {signatureName(serverPath({version, CHUNK_LIST_NAME})), "patch/12/chunks.txt.sig"},
        {serverPath({version, chunkIndexName("data/a b.pak")}), "patch/12/chunks/data/a b.pak.idx"},
        {serverPath({"http://host:8080/patch", versionFolderName(3)}), "http://host:8080/patch/3"},
        {serverPath({"", "x"}), "/x"},
        {serverPath({}), ""},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(path, expected);
    }
}

// A listed name reaches its copy whatever it holds: what an address would take for the
// end of the path, a query, a fragment or an escape is escaped itself.
TEST(ServerFilesTest, CopyAddressesEscapeEachNameNotItsSeparators) {
    const std::pair<std::string, std::string> cases[] = {
        {"data/a.pak", "files/data/a.pak.gz"},
        {"Sound Files\\a b.ogg", "files/Sound%20Files\\a%20b.ogg.gz"},
        {"what?/#1 100%.txt", "files/what%3F/%231%20100%25.txt.gz"},
        {"a%20b", "files/a%2520b.gz"},
        {"tab\tand\x7F", "files/tab%09and%7F.gz"},
        {"caf\xE9/+(1)&=;@", "files/caf\xE9/+(1)&=;@.gz"},
    };
    for (const auto& [listed, address] : cases) {
        EXPECT_EQ(copyAddress(listed), address) << listed;
    }
}

}  // namespace
