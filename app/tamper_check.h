// A guard against tools that hook into the running launcher.
#pragma once

// True when a library of a known hooking tool is loaded into this process. Only
// libraries named in a short fixed list count, so sanitizers, debuggers and test
// tools never do.
bool tamperingToolLoaded();
