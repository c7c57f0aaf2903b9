#include "update/server_files.h"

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

}  // namespace
