/*
 * Gives a test a randomly named directory that lives as long as its object, with helpers that take
 * and return paths relative to it. The constructor tries names until it creates one, and the
 * destructor deletes the tree.
 */
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

TempDir::TempDir() {
    // A directory that did not exist before is this object's alone.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            base / ("tavrin-test-" + std::to_string(random() % 1000000000000ULL));
        std::error_code error;
        // False both for a name already taken and for an error, so either leads to another name,
        // up to 100 times.
        if (std::filesystem::create_directory(candidate, error)) {
            root = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(root, ignored);
}

void TempDir::write(const std::string& relative, const std::string& content) const {
    std::filesystem::path target = root / relative;
    std::filesystem::create_directories(target.parent_path());
    // The temporary stream closes at the end of this statement, so a following read() sees the
    // content.
    std::ofstream(target, std::ios::binary) << content;
}

std::string TempDir::read(const std::string& relative) const {
    std::ifstream in(root / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> TempDir::tree() const {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string path = std::filesystem::relative(entry.path(), root).generic_string();
        // is_directory() follows links, so the second test is what lists a linked folder without a
        // slash.
        if (entry.is_directory() && !entry.is_symlink()) {
            path += '/';
        }
        paths.push_back(std::move(path));
    }
    // Directory iteration has no fixed order; sorting makes lists comparable.
    std::sort(paths.begin(), paths.end());
    return paths;
}
