// The operator's keys: making them, signing with them, and checking a published tree
// with the same rules a client follows.
#include "tools/tavrin_patch/signing/keys.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/system.h"
#include "tests/support/gzip_data.h"
#include "tests/support/temp_dir.h"
#include "tools/tavrin_patch/publish/publish.h"
#include "tools/tavrin_patch/verify/verify.h"
#include "update/format/manifest_format.h"

namespace fs = std::filesystem;

namespace {

// The key files and the news source live in `dir`, apart from the game and server directories the
// tests publish from and to, so no private key lies inside a tree being published.
class KeysTest : public ::testing::Test {
protected:
    // Makes name.pem and name.pub, then reads both back: the public key returned at creation, the
    // one that comes with the loaded private key and the one in the public file must be equal. A
    // name can be used once per test, because existing key files are refused. The checks are
    // EXPECT, since GoogleTest's ASSERT macros need a function that returns void.
    SigningKey makeKey(const std::string& name) {
        const ToolResult<PublicKey> created =
            generateKeyPair(dir.path() / (name + ".pem"), dir.path() / (name + ".pub"));
        EXPECT_TRUE(created.ok());
        ToolResult<SigningKey> key = loadSigningKey(dir.path() / (name + ".pem"));
        EXPECT_TRUE(key.ok()) << key.error().message;
        EXPECT_EQ(key->publicKey, *created);
        const ToolResult<PublicKey> fromFile = readPublicKeyFile(dir.path() / (name + ".pub"));
        EXPECT_TRUE(fromFile.ok() && *fromFile == *created);
        return *key;
    }

    TempDir dir;
};

TEST_F(KeysTest, SignaturesHoldOnlyForTheirKeyRoleVersionAndText) {
    const SigningKey a = makeKey("a");
    const SigningKey b = makeKey("b");
    EXPECT_NE(a.publicKey, b.publicKey);
    // One line in the form of the file list: path, size, compressed size, CRC-32 and SHA-256. No
    // such file has to exist, as checkSignatures is given only keys, signature lines and a
    // message.
    const std::string list = "a.txt\t5\t25\t00000000\t" + std::string(64, '0') + "\n";
    // Role and version go into the signed message along with the text, so the same list under
    // version 6 or another role is a different message and needs its own signature.
    const std::string asSigned = signedMessage(SignedRole::FileList, 5, list);
    const std::string signature = signatureLine(*sign(a, asSigned));
    const std::string byB = signatureLine(*sign(b, asSigned));
    const TrustedKeys onlyA = {a.publicKey};
    // Each row changes one input of the first. UnknownKey means that no signature is by a trusted
    // key, while BadSignature means that one names a trusted key but does not hold for the
    // message. One signature by a trusted key is enough even after a stranger's, yet a single
    // malformed line refuses the whole text, although the line before it would verify.
    const struct {
        const char* what;
        TrustedKeys keys;
        std::string signatures;
        std::string message;
        SignatureCheck expected;
    } cases[] = {
        // clang-format off
        {"as signed", onlyA, signature, asSigned, SignatureCheck::Verified},
        {"second trusted key", {b.publicKey, a.publicKey}, signature, asSigned,
         SignatureCheck::Verified},
        {"two signatures, one trusted", onlyA, byB + signature, asSigned,
         SignatureCheck::Verified},
        {"another version", onlyA, signature, signedMessage(SignedRole::FileList, 6, list),
         SignatureCheck::BadSignature},
        {"another role", onlyA, signature, signedMessage(SignedRole::Manifest, 0, list),
         SignatureCheck::BadSignature},
        {"another text", onlyA, signature, asSigned + "b.txt\n", SignatureCheck::BadSignature},
        {"another key", {b.publicKey}, signature, asSigned, SignatureCheck::UnknownKey},
        // B's signature bytes under A's key id.
        {"forged key id", onlyA, signature.substr(0, 25) + byB.substr(25), asSigned,
         SignatureCheck::BadSignature},
        {"malformed", onlyA, signature + "x\n", asSigned, SignatureCheck::Malformed},
        // clang-format on
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkSignatures(c.keys, c.signatures, c.message), c.expected) << c.what;
    }
}

TEST_F(KeysTest, KeyFilesAreNeverOverwrittenAndWrongFilesAreRefused) {
    makeKey("a");
    const std::string privateBefore = dir.read("a.pem");
    // An empty file still counts as existing and must block generation; further down it also
    // serves as a public key file with no key in it.
    dir.write("other.pub", "");
    // Either half already existing refuses the whole pair. With new.pem and a.pub the private half
    // is free but the public one is taken, and new.pem must not be left behind as half a pair. The
    // first element is spelled std::pair so that the element type of the bare braces after it can
    // be deduced.
    for (const auto& [privateName, publicName] :
         {std::pair{"a.pem", "new.pub"}, {"new.pem", "a.pub"}, {"new.pem", "other.pub"}}) {
        EXPECT_FALSE(generateKeyPair(dir.path() / privateName, dir.path() / publicName).ok());
        EXPECT_FALSE(fs::exists(dir.path() / "new.pem"));
        EXPECT_FALSE(fs::exists(dir.path() / "new.pub"));
    }
    EXPECT_EQ(dir.read("a.pem"), privateBefore);
    // A parent directory that does not exist is not created, and the failure on the private file
    // must leave no public file either, though its own directory is there.
    EXPECT_FALSE(generateKeyPair(dir.path() / "missing/new.pem", dir.path() / "new.pub").ok());
    EXPECT_FALSE(fs::exists(dir.path() / "new.pub"));

    // The two halves are not interchangeable: a public file is refused where a private one is
    // wanted, and the other way round below.
    const ToolResult<SigningKey> notPrivate = loadSigningKey(dir.path() / "a.pub");
    ASSERT_FALSE(notPrivate.ok());
    EXPECT_NE(notPrivate.error().message.find("not an unencrypted Ed25519 private key"),
              std::string::npos);
    EXPECT_FALSE(loadSigningKey(dir.path() / "missing.pem").ok());
    EXPECT_FALSE(readPublicKeyFile(dir.path() / "a.pem").ok());
    EXPECT_FALSE(readPublicKeyFile(dir.path() / "other.pub").ok());
}

TEST_F(KeysTest, PublishedTreeIsCheckedAsAClientWould) {
    const SigningKey a = makeKey("a");
    const SigningKey b = makeKey("b");
    TempDir game;
    TempDir server;
    // Returns every problem verifyTree finds, not just those about signatures. The counts below
    // work because the published tree is otherwise sound, as the empty result for key A shows.
    auto treeSignatureProblems = [](const fs::path& root, const TrustedKeys& keys) {
        VerifyOptions options;
        options.tree = root.string();
        options.trustedKeys = keys;
        return verifyTree(options).problems;
    };
    game.write("a.txt", "alpha");
    PublishOptions options;
    options.gameDir = game.path();
    options.serverRoot = server.path();
    options.version = 2;
    options.signingKeys = {a};
    ASSERT_TRUE(publish(options).ok());
    EXPECT_TRUE(treeSignatureProblems(server.path(), {a.publicKey}).empty());
    // Signing adds files beside the texts and changes no byte of them.
    TempDir plainServer;
    // Same game, version and options but no key, so signing is the only difference between the two
    // trees. Comparing the .gz files too requires that compressing the same text twice gives the
    // same bytes.
    PublishOptions plain = options;
    plain.serverRoot = plainServer.path();
    plain.signingKeys.clear();
    ASSERT_TRUE(publish(plain).ok());
    for (const char* text : {"patch/latest.txt", "patch/2/checksumms.txt", "patch/2/chunks.txt",
                             "patch/2/checksumms.txt.gz", "patch/2/chunks.txt.gz"}) {
        EXPECT_EQ(server.read(text), plainServer.read(text)) << text;
    }
    // The manifest, the file list and the chunk list are each signed.
    EXPECT_EQ(treeSignatureProblems(server.path(), {b.publicKey}).size(), 3u);

    // The signature is over the plain list; its compressed copy follows it.
    server.write("patch/2/checksumms.txt", server.read("patch/2/checksumms.txt") + "\n");
    // The compressed copy is rebuilt from the changed list so that the two still agree and the
    // broken signature remains the only problem.
    server.write("patch/2/checksumms.txt.gz", gzipMember(server.read("patch/2/checksumms.txt")));
    const std::vector<std::string> problems = treeSignatureProblems(server.path(), {a.publicKey});
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("checksumms.txt: the signature does not match"), std::string::npos);
    // The chunk list's signature is its own: one for the file list does not do for it.
    server.write("patch/2/checksumms.txt", server.read("patch/2/chunks.txt"));
    // Text, compressed copy and signature move over together. That signature is truly by key A,
    // for this very text and version, so only the role in the signed message tells it apart. Only
    // the first problem is looked at, because a chunk list read as a file list may bring others.
    server.write("patch/2/checksumms.txt.gz", server.read("patch/2/chunks.txt.gz"));
    server.write("patch/2/checksumms.txt.sig", server.read("patch/2/chunks.txt.sig"));
    EXPECT_NE(treeSignatureProblems(server.path(), {a.publicKey})[0].find(
                  "checksumms.txt: the signature does not match"),
              std::string::npos);

    // Published again without a key: no signature of the old manifest stays behind.
    options.signingKeys.clear();
    // The manifest path is the same for all versions, so the signature from version 2 would stay
    // beside the new manifest unless publish removes it. A client that trusts a key counts a
    // missing signature as a problem, once for each of the three texts.
    options.version = 3;
    ASSERT_TRUE(publish(options).ok());
    EXPECT_FALSE(fs::exists(server.path() / "patch/latest.txt.sig"));
    EXPECT_FALSE(fs::exists(server.path() / "patch/3/checksumms.txt.sig"));
    EXPECT_FALSE(fs::exists(server.path() / "patch/3/chunks.txt.sig"));
    EXPECT_EQ(treeSignatureProblems(server.path(), {a.publicKey}).size(), 3u);
}

TEST_F(KeysTest, NewsAndExpiryAreCheckedAsAClientWould) {
    const SigningKey a = makeKey("a");
    TempDir game;
    TempDir server;
    game.write("a.txt", "alpha");
    dir.write("news.txt", "Headline\nBody\n01.01.2026\nhttps://news.invalid/a\n");
    // Captures by reference and verifies the server directory afresh at each call, so it reports
    // on whatever the steps before it have written.
    const auto problems = [&] {
        VerifyOptions options;
        options.tree = server.path().string();
        options.trustedKeys = {a.publicKey};
        return verifyTree(options).problems;
    };
    PublishOptions options;
    options.gameDir = game.path();
    options.serverRoot = server.path();
    options.version = 2;
    options.signingKeys = {a};
    options.newsFile = dir.path() / "news.txt";
    // Milliseconds become seconds here. Going back two tolerances puts the expiry a full tolerance
    // beyond what is still forgiven, so the time the test takes cannot change the outcome.
    options.expiresAt = platform::wallClockMs() / 1000 - 2 * EXPIRY_TOLERANCE_S;
    ASSERT_TRUE(publish(options).ok());
    EXPECT_EQ(problems(), std::vector<std::string>{
                              "patch/latest.txt: expired; sign it again with tavrin-patch resign"});

    options.expiresAt = NEVER_EXPIRES;
    options.version = 3;
    ASSERT_TRUE(publish(options).ok());
    EXPECT_TRUE(problems().empty());
    // The old signature file stays in place. Two separate checks must object: the signature over
    // the news, and the manifest's own record of which news it was published with.
    server.write("patch/news.txt", "Prize\nClick\n01.01.2026\n/usr/bin/xterm\n");
    EXPECT_EQ(problems(),
              (std::vector<std::string>{"patch/news.txt: the signature does not match the text",
                                        "patch/news.txt: not the text the manifest was "
                                        "published with"}));

    // News published without a key leaves no signature of the earlier news behind;
    // news kept from before is signed by a publish with a key.
    options.signingKeys.clear();
    // newsFile is still set, so the news is written again, this time unsigned.
    options.version = 4;
    ASSERT_TRUE(publish(options).ok());
    EXPECT_FALSE(fs::exists(server.path() / "patch/news.txt.sig"));
    options.signingKeys = {a};
    // Without a newsFile, publish keeps the news already in the tree; the clean result shows that
    // it was signed now and is bound by the new manifest.
    options.newsFile.reset();
    options.version = 5;
    ASSERT_TRUE(publish(options).ok());
    EXPECT_TRUE(problems().empty());

    // An older signed news beside a newer manifest: its own signature holds, but the
    // manifest binds other news.
    const std::string olderNews = server.read("patch/news.txt");
    // Saved as a matching pair made at version 5. It still verifies inside the version 6 tree,
    // which is why one problem is expected below and not the two of the earlier swap.
    const std::string olderSignature = server.read("patch/news.txt.sig");
    dir.write("news.txt", "Second\nBody\n02.01.2026\nhttps://news.invalid/b\n");
    options.newsFile = dir.path() / "news.txt";
    options.version = 6;
    ASSERT_TRUE(publish(options).ok());
    EXPECT_TRUE(problems().empty());
    server.write("patch/news.txt", olderNews);
    server.write("patch/news.txt.sig", olderSignature);
    EXPECT_EQ(problems(), std::vector<std::string>{
                              "patch/news.txt: not the text the manifest was published with"});
}

}  // namespace
