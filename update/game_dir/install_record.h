// The install record: every game file the launcher has ever been told to install,
// one relative path per line as the file list gives it, so that the uninstall
// mode knows what to remove. It only grows.
#pragma once

#include <string>
#include <vector>

// The record's path in `gameDir`.
std::wstring installRecordPath(const std::wstring& gameDir);

// The record's lines. A carriage return and line feed, or a lone line feed, ends a
// line; the carriage return is dropped. Empty when there is no readable record.
std::vector<std::string> readInstallRecord(const std::wstring& gameDir);

// Appends every listed path that the record did not hold before this call, in
// list order, each line ending in a carriage return and line feed. Creates the
// record when there is none; failures are silent. The record is written whole to a
// temporary file and renamed over, so a power cut leaves the old record or the new.
void writeInstallRecord(const std::wstring& gameDir, const std::vector<std::string>& paths);
