/*
 * Turns key and expiry options into values for a command; in the functions returning an optional,
 * an empty result means carry on, and outputs change only on success.
 */
#include "tools/tavrin_patch/signing/key_options.h"

#include "platform/system.h"
#include "tools/tavrin_patch/cli/tool_arguments.h"
#include "tools/tavrin_patch/signing/signed_tree.h"

std::optional<int> takeSigningKey(std::vector<SigningKey>& keys, const std::string& path) {
    ToolResult<SigningKey> key = loadSigningKey(path);
    if (!key) {
        return commandFailed(key.error());
    }
    // Tested after loading, so an unreadable extra file reports its load error instead of the
    // limit.
    if (keys.size() == MAX_TRUSTED_KEYS) {
        return usageError("at most two --sign-key files");
    }
    keys.push_back(*key);
    return std::nullopt;
}

std::optional<int> takeExpiry(std::int64_t& expiresAt, const std::string& value) {
    const std::optional<std::int64_t> duration = parseExpiryDuration(value);
    if (!duration) {
        return usageError("--expires takes a number of days or hours, such as 30d or 12h");
    }
    // Whole seconds: a clock at 5,900 ms counts as 5, and 12h adds 43,200.
    expiresAt = platform::wallClockMs() / 1000 + *duration;
    return std::nullopt;
}

ToolStatus addPublicKey(const std::string& path, TrustedKeys& keys) {
    const ToolResult<PublicKey> key = readPublicKeyFile(path);
    if (!key) {
        return key.error();
    }
    if (keys.size() == MAX_TRUSTED_KEYS) {
        return ToolError{"at most two --public-key files"};
    }
    keys.push_back(*key);
    return Done{};
}
