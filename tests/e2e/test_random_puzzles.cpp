// Small random puzzles solved by both builds with a small MaxPushes: every solution must replay
// and have the fewest pushes that a plain breadth-first search finds; a puzzle that the search
// cannot solve within MaxPushes must end with the no-solution verdict. Each puzzle carries
// parameters of its own, so the bound, the dead-end analysis, the state storage and the dynamic
// optimisation are all varied.
#include "solver_builds.h"
#include "support/reference_solver.h"
#include "support/replay.h"

#include <cstdint>
#include <random>
#include <sstream>

namespace kravix::e2e {
namespace {

using kravix::support::fewestPushes;
using kravix::support::fewestPushesThenMoves;
using kravix::support::movesFromOutput;
using kravix::support::replayMoves;

constexpr int MaxPushes = 10;
constexpr int PuzzleCount = 160;
constexpr int MaxTokens = 6;
constexpr int MaxFloorSide = 8;

/// Draws from a fixed seed the same way on every platform.
class Draw {
public:
    explicit Draw(std::uint32_t seed) : engine(seed) {}
    int below(int n) { return static_cast<int>(engine() % static_cast<std::uint32_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T>
    const T& pick(const std::vector<T>& from) {
        return from[static_cast<std::size_t>(below(static_cast<int>(from.size())))];
    }

private:
    std::mt19937 engine;
};

/// A board under construction: walls, homes, tokens and the pusher by cell.
struct Board {
    int columns = 0, rows = 0;
    std::vector<char> wall, home, token;
    int pusher = -1;

    bool free(int c) const { return !wall[c] && !token[c]; }
    std::vector<int> freeCells() const {
        std::vector<int> cells;
        for (int c = 0; c < columns * rows; ++c)
            if (free(c) && c != pusher)
                cells.push_back(c);
        return cells;
    }
    std::vector<char> pusherReach() const {
        std::vector<char> seen(wall.size(), 0);
        std::vector<int> stack{pusher};
        seen[pusher] = 1;
        const int offset[4] = {-1, -columns, 1, columns};
        while (!stack.empty()) {
            const int c = stack.back();
            stack.pop_back();
            for (int o : offset)
                if (free(c + o) && !seen[c + o]) {
                    seen[c + o] = 1;
                    stack.push_back(c + o);
                }
        }
        return seen;
    }
    /// The rows in layout characters, with the alternative letters now and then.
    std::vector<std::string> grid(Draw& draw) const {
        std::vector<std::string> rowsText;
        for (int r = 0; r < rows; ++r) {
            std::string row;
            for (int c = r * columns; c < (r + 1) * columns; ++c) {
                const bool alt = draw.chance(20);
                if (wall[c])
                    row += '#';
                else if (c == pusher)
                    row += home[c] ? (alt ? 'P' : '+') : (alt ? 'p' : '@');
                else if (token[c])
                    row += home[c] ? (alt ? 'T' : '*') : (alt ? 't' : '$');
                else if (home[c])
                    row += alt ? 'x' : '.';
                else
                    row += alt ? (draw.chance(50) ? '-' : '_') : ' ';
            }
            rowsText.push_back(row);
        }
        return rowsText;
    }
};

/// A walled floor of up to 8 x 8 cells with some inner walls.
Board emptyBoard(Draw& draw) {
    Board b;
    b.columns = 2 + 3 + draw.below(MaxFloorSide - 2);
    b.rows = 2 + 3 + draw.below(MaxFloorSide - 2);
    const int cells = b.columns * b.rows;
    b.wall.assign(cells, 0);
    b.home.assign(cells, 0);
    b.token.assign(cells, 0);
    const int innerWalls = draw.below(25);
    for (int c = 0; c < cells; ++c) {
        const int r = c / b.columns, col = c % b.columns;
        b.wall[c] = r == 0 || col == 0 || r == b.rows - 1 || col == b.columns - 1 ||
                    draw.chance(innerWalls);
    }
    return b;
}

/// Either tokens and homes put anywhere (mostly without a short solution), or a solved board
/// pulled apart by a few reverse pushes, which is solvable within that many pushes.
std::vector<std::string> randomPuzzle(Draw& draw) {
    for (;;) {
        Board b = emptyBoard(draw);
        std::vector<int> floor = b.freeCells();
        const bool pulled = draw.chance(70);
        // Scattered tokens rarely have a short solution, so the reference search has to look
        // at every state within MaxPushes: few of them keep it quick.
        const int tokens = 1 + draw.below(pulled ? MaxTokens : MaxTokens / 2);
        if (static_cast<int>(floor.size()) < 2 * tokens + 2)
            continue;
        auto takeCell = [&](std::vector<int>& from) {
            const int i = draw.below(static_cast<int>(from.size()));
            const int c = from[i];
            from.erase(from.begin() + i);
            return c;
        };
        std::vector<int> cells = floor, homes;
        for (int i = 0; i < tokens + (draw.chance(20) ? 1 : 0); ++i) {
            homes.push_back(takeCell(cells));
            b.home[homes.back()] = 1;
        }
        cells = floor;
        for (int i = 0; i < tokens; ++i)
            b.token[pulled ? homes[i] : takeCell(cells)] = 1;
        b.pusher = draw.pick(b.freeCells());
        const int offset[4] = {-1, -b.columns, 1, b.columns};
        int pulls = pulled ? 1 + draw.below(MaxPushes) : 0;
        for (; pulls > 0; --pulls) {
            // A token at c with the pusher able to stand at c + o and to step back to c + 2o
            // is pulled onto c + o.
            const std::vector<char> reach = b.pusherReach();
            std::vector<std::pair<int, int>> moves;
            for (int c = 0; c < b.columns * b.rows; ++c)
                for (int o : offset)
                    if (b.token[c] && reach[c + o] && !b.wall[c + 2 * o] && !b.token[c + 2 * o])
                        moves.push_back({c, o});
            if (moves.empty())
                break;
            const auto [c, o] = draw.pick(moves);
            b.token[c] = 0;
            b.token[c + o] = 1;
            b.pusher = c + 2 * o;
        }
        if (pulled && pulls > 0)
            continue; // stuck before the first pull, or before the pulls it was given
        return b.grid(draw);
    }
}

/// The puzzle's own section: parameters that must not change the fewest pushes.
std::string randomSetup(Draw& draw, int index) {
    std::ostringstream s;
    s << "[Setup]\nLabel=Random " << index << "\n";
    s << "OptimizationLevel=" << 1 + draw.below(8) << "\n";
    s << "DeadEndGroupSize=" << 1 + draw.below(4) << "\n";
    s << "StateStoragePeriod=" << (draw.chance(70) ? 1 : 2 + draw.below(3)) << "\n";
    s << "DynamicOptimization=" << (draw.chance(50) ? "on" : "off") << "\n";
    if (draw.chance(20))
        s << "AvailableMemoryMBytes=1\n";
    return s.str();
}

int solutionPushes(const std::string& output) {
    const std::size_t at = output.find("\nSolution pushes: ");
    return at == std::string::npos ? -1 : std::stoi(output.substr(at + 18));
}

/// A layout file of PuzzleCount random puzzles drawn from the seed, and their grids.
std::string randomFile(std::uint32_t seed, std::vector<std::vector<std::string>>& grids) {
    Draw draw(seed);
    std::string file;
    for (int i = 0; i < PuzzleCount; ++i) {
        grids.push_back(randomPuzzle(draw));
        for (const std::string& row : grids.back())
            file += row + "\n";
        file += randomSetup(draw, i);
    }
    return file;
}

using RandomPuzzles = SolverRun;

TEST_P(RandomPuzzles, SolvedWithTheFewestPushesOrNotAtAll) {
    std::vector<std::vector<std::string>> grids;
    const std::string file = randomFile(20261222, grids);
    dir.write("Kravix.ini", "[General]\n");
    dir.write("random.txt", file);
    const ProgramResult result = run({"random.txt", "ma=" + std::to_string(MaxPushes)});
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    const std::vector<std::string> outputs = puzzleOutputs(result.output);
    ASSERT_EQ(outputs.size(), grids.size()) << result.output;

    int solved = 0;
    for (std::size_t i = 0; i < grids.size(); ++i) {
        const std::string& out = outputs[i];
        std::string rows;
        for (const std::string& row : grids[i])
            rows += row + "\n";
        SCOPED_TRACE("Random " + std::to_string(i) + "\n" + rows);
        ASSERT_NE(out.find("\nRandom " + std::to_string(i) + "\n"), std::string::npos) << out;
        const int fewest = fewestPushes(grids[i], MaxPushes);
        if (fewest < 0) {
            EXPECT_EQ(out.find("*** SOLVED ***"), std::string::npos) << out;
            EXPECT_NE(out.find("\nSearch complete (to " + std::to_string(MaxPushes) +
                               " pushes): No solution\n"),
                      std::string::npos)
                << out;
            continue;
        }
        ++solved;
        EXPECT_NE(out.find("\n*** SOLVED ***\n"), std::string::npos) << out;
        EXPECT_EQ(solutionPushes(out), fewest) << out;
        const auto replay = replayMoves(grids[i], movesFromOutput(out));
        EXPECT_TRUE(replay.ok) << replay.error << "\n" << out;
        EXPECT_EQ(replay.pushes, fewest);
    }
    // The generator must keep making both kinds of puzzle, or half the test is idle.
    EXPECT_GT(solved, PuzzleCount / 3);
    EXPECT_LT(solved, PuzzleCount);
}

int solutionMoves(const std::string& output) {
    const std::size_t at = output.find("\nSolution moves: ");
    return at == std::string::npos ? -1 : std::stoi(output.substr(at + 17));
}

// Moves=fewest on the same puzzles: the pushes stay the fewest, and the moves are the fewest
// that the search by pushes and then moves finds among them.
TEST_P(RandomPuzzles, FewestMovesAmongTheFewestPushes) {
    std::vector<std::vector<std::string>> grids;
    const std::string file = randomFile(20270104, grids);
    dir.write("Kravix.ini", "[General]\nMoves=fewest\n");
    dir.write("random.txt", file);
    const ProgramResult result = run({"random.txt", "ma=" + std::to_string(MaxPushes)});
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    const std::vector<std::string> outputs = puzzleOutputs(result.output);
    ASSERT_EQ(outputs.size(), grids.size()) << result.output;

    int solved = 0;
    for (std::size_t i = 0; i < grids.size(); ++i) {
        const std::string& out = outputs[i];
        std::string rows;
        for (const std::string& row : grids[i])
            rows += row + "\n";
        SCOPED_TRACE("Random " + std::to_string(i) + "\n" + rows);
        const auto [pushes, moves] = fewestPushesThenMoves(grids[i], MaxPushes);
        if (pushes < 0) {
            EXPECT_EQ(out.find("*** SOLVED ***"), std::string::npos) << out;
            continue;
        }
        EXPECT_NE(out.find("\n*** SOLVED ***\nFewest moves among the fewest-push solutions\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(solutionPushes(out), pushes) << out;
        EXPECT_EQ(solutionMoves(out), moves) << out;
        const std::string lurd = movesFromOutput(out);
        const auto replay = replayMoves(grids[i], lurd);
        EXPECT_TRUE(replay.ok) << replay.error << "\n" << out;
        EXPECT_EQ(replay.pushes, pushes);
        EXPECT_EQ(static_cast<int>(lurd.size()), moves);
        ++solved;
    }
    EXPECT_GT(solved, PuzzleCount / 3);
}

INSTANTIATE_TEST_SUITE_P(Builds, RandomPuzzles, testing::ValuesIn(SolverBuilds), buildName);

} // namespace
} // namespace kravix::e2e
