// Test support: the puzzles of a fixture level file as boards, and the proven push counts of
// optimal.tsv, read independently of the solver.
#pragma once

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kravix::support {

struct FixturePuzzle {
    std::string label;
    std::vector<std::string> grid; ///< the rows as the file has them, less their comments
    /// The rows padded with spaces to the widest: a board whose outside is floor.
    std::vector<std::string> paddedRows() const {
        std::size_t width = 0;
        for (const std::string& row : grid)
            width = std::max(width, row.size());
        std::vector<std::string> rows = grid;
        for (std::string& row : rows)
            row.resize(width, ' ');
        return rows;
    }
    /// The padded rows one after the other, as a plugin host passes a board.
    std::string board() const {
        std::string text;
        for (const std::string& row : paddedRows())
            text += row;
        return text;
    }
    unsigned width() const {
        return grid.empty() ? 0 : static_cast<unsigned>(paddedRows()[0].size());
    }
    unsigned height() const { return static_cast<unsigned>(grid.size()); }
};

inline std::string readWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

/// The lines of a text, without their line ends (LF or CR LF).
inline std::vector<std::string> textLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

inline bool isFixtureGridLine(const std::string& line) {
    return !line.empty() && std::string("# _-").find(line[0]) != std::string::npos &&
           line.find('#') != std::string::npos;
}

/// The puzzles of a level file in order, each grid (its comments cut off) followed by its
/// Label line.
inline std::vector<FixturePuzzle> fixturePuzzles(const std::string& text) {
    std::vector<FixturePuzzle> puzzles;
    bool inGrid = false;
    for (const std::string& line : textLines(text)) {
        if (isFixtureGridLine(line)) {
            if (!inGrid)
                puzzles.push_back({});
            puzzles.back().grid.push_back(line.substr(0, line.find(';')));
            inGrid = true;
            continue;
        }
        inGrid = false;
        if (line.rfind("Label=", 0) == 0 && !puzzles.empty())
            puzzles.back().label = line.substr(6);
    }
    return puzzles;
}

/// Label to proven push count, from the text of optimal.tsv.
inline std::map<std::string, int> optimalPushes(const std::string& tsv) {
    std::map<std::string, int> counts;
    for (const std::string& line : textLines(tsv)) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, '\t');)
            fields.push_back(field);
        if (fields.size() == 7 && fields[6] == "optimal")
            counts[fields[1]] = std::stoi(fields[5]);
    }
    return counts;
}

} // namespace kravix::support
