// The launcher's own version, in hundredths (1.01), as the manifest's
// `launcher_version` compares it: a manifest offering a higher one makes a run replace
// the launcher, and publish writes it for a tree whose launcher is this one.
#pragma once

#include <cstdint>

constexpr std::int32_t LAUNCHER_VERSION = 101;
