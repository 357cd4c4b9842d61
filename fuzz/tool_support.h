// What the tool targets share: each tool runs as a function (its main renamed) in a scratch
// directory, on a file that holds the fuzzer's input, with its console output caught in a file
// of its own so that the target can look at it.
#pragma once

#include "fuzz_support.h"

#include <cstdio>
#include <string>

namespace kravix::fuzz {

inline constexpr const char* ConsoleFile = "console.txt";

/// Runs `entry` with the console going to ConsoleFile; answers its exit status.
template <typename Entry>
int runTool(Entry entry) {
    require(std::freopen(ConsoleFile, "w", stdout) != nullptr, "cannot catch the console");
    const int status = entry();
    require(std::fflush(stdout) == 0, "cannot flush the console");
    return status;
}

inline std::size_t countLines(const std::string& text) {
    std::size_t lines = 0;
    for (char c : text)
        lines += c == '\n' ? 1 : 0;
    return lines;
}

} // namespace kravix::fuzz
