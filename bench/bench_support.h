// What the benchmarks share: generated game data and timing contenders side by side.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

// Half noise (compressed textures and sounds), half repetitive records.
std::string makeContent(std::mt19937_64& random, std::size_t size);

// `files` files of `mebibytes` in all, of varied sizes, in a few folders.
void generateGame(const std::filesystem::path& game, std::size_t mebibytes, std::size_t files);

double timed(const std::function<void()>& run);
double median(std::vector<double> values);

// Runs a shell command; a failure ends the benchmark.
void shell(const std::string& command);

struct Contender {
    std::string name;
    std::function<void()> prepare;  // untimed
    std::function<void()> run;      // timed
    std::vector<double> times;
};

// Runs every contender `rounds` times, alternating the order, and prints each one's
// median and the ratio of the first contender's median to it.
void compare(const std::string& title, std::vector<Contender>& contenders, int rounds);
