/*
 * Generates repeatable game data and times contenders against each other. One generator with a
 * fixed seed supplies both sizes and contents, so adding or reordering a draw changes the files
 * that follow. Each contender collects its own times, from which the medians are taken after the
 * last round.
 */
#include "bench/bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

std::string makeContent(std::mt19937_64& random, std::size_t size) {
    std::string content;
    content.reserve(size);
    while (content.size() < size) {
        // Each block of up to 64 KiB is noise or records as a whole, so a small file is entirely
        // one kind; the last block is shortened to hit the size exactly.
        const std::size_t length = std::min<std::size_t>(65536, size - content.size());
        if (random() % 2 == 0) {
            for (std::size_t i = 0; i < length; ++i) {
                content.push_back(static_cast<char>(random()));
            }
        } else {
            static const std::string RECORD = "mesh 0.250 bone 12 texture anim\n";
            for (std::size_t i = 0; i < length; ++i) {
                content.push_back(RECORD[i % RECORD.size()]);
            }
        }
    }
    return content;
}

void generateGame(const fs::path& game, std::size_t mebibytes, std::size_t files) {
    std::mt19937_64 random(2026);
    // Must not come out as 0, since it is a divisor below. Sizes run from half the average to just
    // under one and a half times it, so the total is only roughly the one asked for.
    const std::size_t average = mebibytes * 1024 * 1024 / files;
    for (std::size_t i = 0; i < files; ++i) {
        fs::path path = game / (i % 5 == 0 ? "Sound Files" : "data") /
                        ("d" + std::to_string(i % 17)) / ("file_" + std::to_string(i) + ".bin");
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            << makeContent(random, average / 2 + random() % average);
    }
}

double timed(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy, so the caller's order stays. An even count gives the upper of the middle
// two, and the list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        // std::exit destroys static objects but not locals, so a caller's scratch directory has to
        // be static to be removed here.
        std::exit(1);
    }
}

void compare(const std::string& title, std::vector<Contender>& contenders, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            // Odd rounds run backwards, 2, 1, 0 after 0, 1, 2, so that no contender always gains
            // from its place in the order.
            Contender& c = contenders[round % 2 == 0 ? i : contenders.size() - 1 - i];
            c.prepare();
            c.times.push_back(timed(c.run));
        }
    }
    // Needs at least one contender and one round. A printed ratio below 1 means the first
    // contender was faster.
    const double ours = median(contenders[0].times);
    std::printf("%s (median of %d rounds)\n%-40s %9s %12s\n", title.c_str(), rounds, "contender",
                "seconds", "ours / this");
    for (const Contender& c : contenders) {
        std::printf("%-40s %9.3f %11.2fx\n", c.name.c_str(), median(c.times),
                    ours / median(c.times));
    }
    std::printf("\n");
}
