// What the update server says is current: the manifest "/latest.txt", read by
// `Updater::fetchManifest`, and the news "/news.txt" shown in the news panel.
#pragma once

#include <string>

// The server's news under `patchRoot`, widened from the system code page and ending at
// its first NUL; empty when it cannot be fetched. Touches no status field.
std::wstring fetchNews(std::string patchRoot);
