// Test support: puzzles that the unit tests and the end-to-end tests both build.
#pragma once

#include <string>
#include <vector>

namespace kravix::support {

/// A lone token in a serpentine of three-row corridors joined by three-cell gaps, 127 columns
/// wide; the home lies at the far end of the last corridor.
inline std::string serpentine(int corridors) {
    const int width = 127, rows = 4 * corridors + 1;
    std::vector<std::string> grid(static_cast<std::size_t>(rows), std::string(width, '#'));
    for (int i = 0; i < corridors; ++i) {
        for (int r = 4 * i + 1; r < 4 * i + 4; ++r)
            grid[r].replace(1, width - 2, width - 2, ' ');
        if (i + 1 < corridors)
            grid[4 * i + 4].replace(i % 2 == 0 ? width - 4 : 1, 3, 3, ' ');
    }
    grid[2][1] = '@';
    grid[2][2] = '$';
    grid[4 * (corridors - 1) + 2][width - 3] = '.';
    std::string text;
    for (const std::string& row : grid)
        text += row + "\n";
    return text;
}

/// The pushes of serpentine(corridors), for two corridors or more: each corridor but the first
/// and the last takes 120 pushes along it and 4 down into the next one.
constexpr int serpentinePushes(int corridors) {
    return 121 + 4 + (corridors - 2) * 124 + 121;
}

/// Four tokens frozen in a square off the homes: unsolvable, and the bound cannot tell, so the
/// search goes on, storing ever more states, for as long as anyone cares to wait.
inline const std::string FrozenSquareGrid = "############\n"
                                            "#          #\n"
                                            "# $  $   $ #\n"
                                            "#    $$    #\n"
                                            "#  $ $$  $ #\n"
                                            "#   @      #\n"
                                            "# ........ #\n"
                                            "#   .      #\n"
                                            "#          #\n"
                                            "############\n";

} // namespace kravix::support
