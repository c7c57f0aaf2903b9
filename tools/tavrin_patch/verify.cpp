/*
 * Checks a published patch tree, local or served over HTTP, against its own manifest and file
 * list. The manifest gives the version unless the options name one; the version leads to the file
 * list, and each entry there to a compressed copy whose sizes and checksums are compared. Findings
 * are collected in one report and a bad file does not end the run. Files come through a reader
 * that keeps one fetched copy at a time, so each must be released before the next is fetched.
 */
#include "tools/tavrin_patch/verify.h"

#include <zlib.h>

#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>

#include "foundation/config_parser.h"
#include "foundation/http_transfer.h"
#include "platform/system.h"
#include "tools/tavrin_patch/gzip_copy.h"
#include "update/checksums.h"
#include "update/installed_version.h"
#include "update/transfer_fault.h"
#include "update/updater.h"

namespace fs = std::filesystem;

namespace {

// The files of a tree by their path under the root ("patch/latest.txt"): read in place
// from a directory, or fetched from an address into a scratch folder.
class TreeReader {
public:
    explicit TreeReader(const std::string& tree)
        : local(fs::is_directory(tree)),
          root(tree),
          address(tree.find("://") == std::string::npos ? "http://" + tree : tree) {
        while (!address.empty() && address.back() == '/') {
            address.pop_back();
        }
        // The clock and a random number keep runs at the same time out of each other's folder. It
        // is made for a local tree too, since readList needs it.
        scratch = fs::temp_directory_path() /
                  ("tavrin-verify-" + std::to_string(platform::wallClockMs()) + "-" +
                   std::to_string(std::random_device()()));
        fs::create_directories(scratch);
    }
    ~TreeReader() {
        // The overload with an error code does not throw for a folder that cannot be removed, as a
        // destructor must not.
        std::error_code error;
        fs::remove_all(scratch, error);
    }
    // A copy would share the scratch folder, and the first of the two destroyed would remove it
    // from under the other.
    TreeReader(const TreeReader&) = delete;
    TreeReader& operator=(const TreeReader&) = delete;

    std::optional<std::string> text(const std::string& relative) {
        std::optional<fs::path> path = fetch(relative);
        if (!path) {
            return std::nullopt;
        }
        // Binary mode keeps the bytes as they are, which the signature check depends on.
        std::ifstream in(*path, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        release(*path);
        return content.str();
    }

    // A local file with the content at `relative`; none when there is no such file.
    std::optional<fs::path> fetch(const std::string& relative) {
        if (local) {
            fs::path path = root / relative;
            return fs::is_regular_file(path) ? std::optional(path) : std::nullopt;
        }
        // Every download gets this same name, so a returned path is good only until the next
        // fetch.
        fs::path copy = scratch / "fetched";
        // The operator's own tree: what it holds is checked, whatever its size.
        const FileDownload download{nullptr, nullptr, std::numeric_limits<std::int64_t>::max(), {}};
        const std::wstring target = platform::fromNativePath(copy.string());
        const TransferResult result =
            HttpTransfer::downloadToFile(address + "/" + relative, target, download);
        if (!result.succeeded()) {
            // The cause is shown here because callers learn only that there is no file.
            showTransferFault(result, target);
            return std::nullopt;
        }
        return copy;
    }

    // Done with a file from `fetch`: a fetched copy is removed.
    void release(const fs::path& path) {
        std::error_code error;
        if (!local) {
            fs::remove(path, error);
        }
    }

    // An empty folder of this reader's own, removed with it.
    const fs::path& scratchFolder() const { return scratch; }

private:
    bool local;
    fs::path root;
    std::string address;
    fs::path scratch;
};

// What one compressed copy turned out to be.
struct CopyFacts {
    std::uint64_t compressedSize = 0;
    std::string sha256;
    std::string gzipError;  // empty when it is a complete gzip stream
    // Size and CRC-32 of the unpacked data, over all gzip streams in the file together. With
    // gzipError set they cover just the part before the damage.
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

// Reads the copy once: its size and digest, and what it unpacks to. None when it
// cannot be read.
std::optional<CopyFacts> examineCopy(const fs::path& path) {
    CopyFacts facts;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    Sha256 digest;
    z_stream stream{};
    inflateInit2(&stream, MAX_WBITS + 16);  // gzip only: other data is an error
    std::vector<char> block(STREAM_BLOCK_SIZE);
    std::vector<unsigned char> output(STREAM_BLOCK_SIZE);
    uLong crc = crc32(0L, Z_NULL, 0);
    int result = Z_OK;
    bool started = false;
    // The last read usually comes up short and fails, yet its bytes still count: a file of one and
    // a half blocks gives a full read, then a failed one with half a block in gcount.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        const auto count = static_cast<std::size_t>(in.gcount());
        digest.add(block.data(), count);
        facts.compressedSize += count;
        stream.next_in = reinterpret_cast<Bytef*>(block.data());
        stream.avail_in = static_cast<uInt>(count);
        // One input block can unpack to many output blocks, so this repeats until the input is
        // used up. After a gzip error unpacking stops, but the outer loop goes on, so that
        // compressed size and digest still cover the whole file.
        while (stream.avail_in > 0 && facts.gzipError.empty()) {
            // Another stream after the end of one continues the file, as gzip allows.
            if (result == Z_STREAM_END) {
                inflateReset(&stream);
            }
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            result = inflate(&stream, Z_NO_FLUSH);
            started = true;
            if (result != Z_OK && result != Z_STREAM_END) {
                // zlib does not set a message for every failing result, hence the fallback.
                facts.gzipError = stream.msg != nullptr ? stream.msg : "damaged data";
            }
            // The output block is reused on the next turn, so its bytes must be counted and added
            // to the CRC now.
            const std::size_t produced = output.size() - stream.avail_out;
            crc = crc32_z(crc, output.data(), produced);
            facts.size += produced;
        }
    }
    inflateEnd(&stream);
    // Reaching the end of the file also leaves the stream in a failed state; only bad() tells a
    // real read error from it.
    if (in.bad()) {
        return std::nullopt;
    }
    // A whole file stops exactly at the end of a stream. An empty file never starts one, and a
    // file cut short leaves the result at Z_OK; both are reported.
    if (facts.gzipError.empty() && (!started || result != Z_STREAM_END)) {
        facts.gzipError = "ends early";
    }
    facts.crc = static_cast<std::uint32_t>(crc);
    facts.sha256 = digest.hexDigest();
    return facts;
}

// Holds references to the options and the report, so both must outlive it. Problems go into the
// report as they are found and survive an exception later in the run.
class Verifier {
public:
    Verifier(const VerifyOptions& options, VerifyReport& report)
        : options(options), report(report), tree(options.tree) {}

    void run() {
        std::optional<UpdateManifest> manifest = readManifest();
        // A version in the options wins over the manifest's: with 7 asked for and 5 in the
        // manifest, patch/7 is checked. The manifest is read and checked either way.
        report.version = options.version.value_or(manifest ? manifest->gameVersion : 0);
        if (report.version <= 0) {
            // Where the version was to come from the manifest, readManifest has already reported
            // why there is none.
            return;
        }
        if (!options.trustedKeys.empty()) {
            // The manifest belongs to no single game version and is checked with version 0; the
            // file list is checked with its own.
            checkSignature("patch/latest.txt", SignedRole::Manifest, 0);
            checkSignature("patch/" + std::to_string(report.version) + "/checksumms.txt",
                           SignedRole::FileList, report.version);
        }
        const std::string base = "patch/" + std::to_string(report.version);
        for (const PatchEntry& entry : readList(base + "/checksumms.txt")) {
            checkCopy(base + "/files/" + entry.path + ".gz", entry);
            // Counts the entries gone through, those with problems included.
            ++report.filesChecked;
        }
    }

private:
    void problem(const std::string& where, const std::string& what) {
        report.problems.push_back(where + ": " + what);
    }

    // Returns none when the text is missing or cannot be parsed. A game_version that is not
    // positive is reported, but the manifest is still returned and its launcher still checked.
    std::optional<UpdateManifest> readManifest() {
        const std::string name = "patch/latest.txt";
        std::optional<std::string> text = tree.text(name);
        if (!text) {
            problem(name, "missing");
            return std::nullopt;
        }
        std::istringstream stream(*text);
        ConfigDocument document(stream);
        try {
            document.parse();
        } catch (const std::runtime_error& error) {
            problem(name, std::string("a client cannot read it: ") + error.what());
            return std::nullopt;
        }
        UpdateManifest manifest;
        manifest.gameVersion = parseIntOrZero(document.root.value("game_version"));
        manifest.launcherVersion = parseIntOrZero(document.root.value("launcher_version"));
        manifest.launcherChecksum = document.root.value("launcher_checksum");
        if (manifest.gameVersion <= 0) {
            problem(name, "game_version is not a positive number");
        }
        // With no checksum and a launcher version no newer than this tool's own, the launcher file
        // is not looked at. A newer version without a checksum is checked and fails the digest
        // comparison.
        if (manifest.launcherVersion > LAUNCHER_VERSION || !manifest.launcherChecksum.empty()) {
            checkLauncher(manifest.launcherChecksum,
                          parseIntOrZero(document.root.value("launcher_size")));
        }
        return manifest;
    }

    void checkLauncher(const std::string& checksum, std::int32_t size) {
        const std::string name = "patch/latest_launcher.exe";
        std::optional<fs::path> copy = tree.fetch(name);
        if (!copy) {
            problem(name, "missing");
            return;
        }
        std::ifstream in(*copy, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        tree.release(*copy);
        if (content.str().size() != static_cast<std::size_t>(size)) {
            problem(name, std::to_string(content.str().size()) + " bytes, launcher_size says " +
                              std::to_string(size));
        }
        if (sha256Hex(content.str()) != checksum) {
            problem(name, "SHA-256 differs from launcher_checksum");
        }
    }

    // Signatures of the manifest and the file list under the operator's public key.
    // This build has no signature support, so a key asked for cannot be honoured.
    // A text the launcher would refuse for its signature; one that cannot be read is
    // reported by the check of its content.
    void checkSignature(const std::string& name, SignedRole role, std::int32_t version) {
        const std::optional<std::string> text = tree.text(name);
        if (!text) {
            return;
        }
        const std::optional<std::string> signatures = tree.text(name + ".sig");
        // The message is rebuilt from role, version and text, so a signature has to fit all three.
        // Without a .sig file the result is Missing and no key is tried.
        const SignatureCheck check = signatures
                                         ? checkSignatures(options.trustedKeys, *signatures,
                                                           signedMessage(role, version, *text))
                                         : SignatureCheck::Missing;
        if (check != SignatureCheck::Verified) {
            problem(name, describe(check));
        }
    }

    std::vector<PatchEntry> readList(const std::string& name) {
        std::optional<std::string> text = tree.text(name);
        if (!text) {
            problem(name, "missing");
            return {};
        }
        // The engine's own parser, line by line, so that each line it drops is named.
        Updater parser(platform::fromNativePath(tree.scratchFolder().string()));
        std::vector<PatchEntry> entries;
        std::istringstream lines(*text);
        std::size_t number = 0;
        for (std::string line; std::getline(lines, line);) {
            ++number;
            std::vector<PatchEntry> parsed = parser.parsePatchList(line);
            // getline cuts at the line feed only, so a blank line with Windows line endings
            // arrives as a lone carriage return. Such lines and empty ones are passed over without
            // a report.
            if (parsed.empty() && line.find_first_not_of("\r") != std::string::npos) {
                problem(name, "line " + std::to_string(number) + " is not a file entry");
            }
            entries.insert(entries.end(), parsed.begin(), parsed.end());
        }
        if (entries.empty()) {
            problem(name, "lists no files");
        }
        return entries;
    }

    void checkCopy(const std::string& name, const PatchEntry& entry) {
        std::optional<fs::path> copy = tree.fetch(name);
        if (!copy) {
            problem(name, "missing");
            return;
        }
        const std::optional<CopyFacts> examined = examineCopy(*copy);
        // Released before any return below; the facts already hold all that the comparisons need.
        tree.release(*copy);
        if (!examined) {
            problem(name, "cannot be read");
            return;
        }
        const CopyFacts& facts = *examined;
        const auto listedCompressed = static_cast<std::uint64_t>(entry.compressedSize);
        if (facts.compressedSize != listedCompressed) {
            problem(name, std::to_string(facts.compressedSize) + " bytes, listed " +
                              std::to_string(listedCompressed));
        }
        if (facts.sha256 != entry.sha256) {
            problem(name, "SHA-256 differs from the list");
        }
        if (!facts.gzipError.empty()) {
            problem(name, "not a complete gzip stream (" + facts.gzipError + ")");
            // The unpacked size and CRC of a broken stream are partial, and comparing them would
            // only report the same damage again.
            return;
        }
        if (facts.size != static_cast<std::uint64_t>(entry.size)) {
            problem(name, "unpacks to " + std::to_string(facts.size) + " bytes, listed " +
                              std::to_string(entry.size));
        }
        // Compared as text, so the list must write the CRC in the same form as crc32Hex.
        if (crc32Hex(facts.crc) != entry.crc) {
            problem(name, "unpacks with CRC-32 " + crc32Hex(facts.crc) + ", listed " + entry.crc);
        }
    }

    const VerifyOptions& options;
    VerifyReport& report;
    TreeReader tree;
};

}  // namespace

VerifyReport verifyTree(const VerifyOptions& options) {
    VerifyReport report;
    try {
        // The Verifier is a temporary, so its scratch folder is removed before the report is
        // returned, also when the run throws. Its constructor is inside the try as well, which
        // turns a failure to create that folder into a reported problem.
        Verifier(options, report).run();
    } catch (const std::exception& error) {
        // Such as no room for a fetched copy: the check itself could not go on.
        report.problems.push_back(options.tree + ": cannot be checked: " + error.what());
    }
    return report;
}
