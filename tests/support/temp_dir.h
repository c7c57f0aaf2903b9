// A fresh directory for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>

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

private:
    std::filesystem::path root;
};
