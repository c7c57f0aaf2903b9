// A fresh directory for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return root; }
    std::wstring wide() const { return root.wstring(); }

    // Writes `content` to the relative path, creating its directories.
    void write(const std::string& relative, const std::string& content) const;
    // The whole content of the relative path; empty when it cannot be read.
    std::string read(const std::string& relative) const;
    // Every file and folder below the root as a sorted relative path with `/` between
    // names, folders ending in `/`; linked folders are not entered.
    std::vector<std::string> tree() const;

private:
    std::filesystem::path root;
};
