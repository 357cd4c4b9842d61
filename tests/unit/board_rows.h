// Boards of the unit tests as layout rows: a position written out, the outside sealed, and the
// small random boards that the bound tests solve with the reference search.
#pragma once

#include "board_helpers.h"
#include "driver/board_solve.h"
#include "puzzle_fixture.h"
#include "search/push_search.h"

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kravix::test {

/// The board of p as layout rows, keeping only the tokens for which `keep` holds.
inline std::vector<std::string> rowsOf(const Position& p,
                                       const std::function<bool(unsigned)>& keep) {
    const SearchContext& x = *p.context;
    std::vector<bool> token(x.ncells);
    for (unsigned t = 0; t < x.ntokens; ++t)
        if (keep(t))
            token[p.tokens[t].cell] = true;
    std::vector<std::string> rows(x.rows, std::string(x.columns, ' '));
    for (unsigned c = 0; c < x.ncells; ++c) {
        const std::uint8_t f = p.cells[c].flags;
        const bool home = f & CellHome;
        char ch = ' ';
        if (f & CellWall)
            ch = '#';
        else if (token[c])
            ch = home ? '*' : '$';
        else if (c == p.pusherCell)
            ch = home ? '+' : '@';
        else if (home)
            ch = '.';
        rows[c / x.columns][c % x.columns] = ch;
    }
    return rows;
}

inline std::string textOf(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows)
        text += row + "\n";
    return text;
}

/// The rows with the outside, the floor that reaches the border, turned into walls.
inline std::vector<std::string> sealed(std::vector<std::string> rows) {
    const int h = static_cast<int>(rows.size()), w = static_cast<int>(rows[0].size());
    std::vector<std::pair<int, int>> todo;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            if ((r == 0 || c == 0 || r == h - 1 || c == w - 1) && rows[r][c] == ' ')
                todo.push_back({r, c});
    while (!todo.empty()) {
        const auto [r, c] = todo.back();
        todo.pop_back();
        if (r < 0 || c < 0 || r >= h || c >= w || rows[r][c] != ' ')
            continue;
        rows[r][c] = '#';
        todo.insert(todo.end(), {{r - 1, c}, {r + 1, c}, {r, c - 1}, {r, c + 1}});
    }
    return rows;
}

inline FixtureOptions smallBudget() {
    FixtureOptions options;
    options.memoryMBytes = 16;
    return options;
}

/// A small random board of 2 to 4 tokens, with as many homes or one more.
inline std::unique_ptr<PuzzleFixture> randomFixture(std::mt19937& rng) {
    const unsigned n = 2 + rng() % 3;
    const unsigned w = 6 + rng() % 3, h = 6 + rng() % 2;
    return std::make_unique<PuzzleFixture>(randomMaze(rng, w, h, n, n + rng() % 2, 15),
                                           smallBudget());
}

/// The fewest pushes from the fixture's root, pushing limits up from `first`, or -1 when none
/// is found up to maxLimit; the pushes stay in the context's history.
inline int solveFrom(PuzzleFixture& f, std::uint32_t first, std::uint32_t maxLimit) {
    Position& root = f.root();
    SearchContext& x = f.context();
    for (std::uint32_t limit = first; limit <= maxLimit; ++limit) {
        x.prepareSearch(false, false);
        if (runIteration(root, limit) == ResultOk)
            return static_cast<int>(x.solutionLength);
    }
    return -1;
}

/// What the in-memory entry answered for a board, and the moves it wrote.
struct SolvedRows {
    BoardReport report;
    std::string moves;
};

/// Solves the rows, all of one length, through the in-memory entry with `settings`.
inline SolvedRows solveRows(const std::vector<std::string>& rows, const BoardSettings& settings) {
    std::string board;
    for (const std::string& row : rows)
        board += row;
    std::vector<char> buffer(1 << 16);
    BoardRequest request;
    request.width = static_cast<std::uint32_t>(rows[0].size());
    request.height = static_cast<std::uint32_t>(rows.size());
    request.board = board.data();
    request.solution = buffer.data();
    request.solutionSize = buffer.size();
    request.settings = settings;
    SolvedRows solved{solveBoard(request), {}};
    solved.moves = buffer.data();
    return solved;
}

} // namespace kravix::test
