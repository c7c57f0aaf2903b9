// The private key file is its owner's alone from the moment it exists, whatever the
// process's file creation mask.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/temp_dir.h"
#include "tools/tavrin_patch/signing/keys.h"

namespace fs = std::filesystem;

namespace {

TEST(PrivateKeyModeTest, OnlyTheOwnerMayReadThePrivateKey) {
    TempDir dir;
    const mode_t previous = umask(0);
    const ToolResult<PublicKey> created =
        generateKeyPair(dir.path() / "key.pem", dir.path() / "key.pub");
    umask(previous);
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(fs::status(dir.path() / "key.pem").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(fs::status(dir.path() / "key.pub").permissions() & fs::perms::others_read,
              fs::perms::none);
}

}  // namespace
