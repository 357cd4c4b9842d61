// Tunnel macros: which corridors count as tunnels, and what a push into one does in the search.
#include "board_rows.h"
#include "puzzle_fixture.h"

#include "driver/board_solve.h"

#include "search/push_search.h"
#include "support/fixture_puzzles.h"
#include "support/reference_solver.h"
#include "support/replay.h"
#include "tables/tunnels.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kravix::test {
namespace {

struct TunnelCase {
    const char* name;
    const char* grid;
    /// The same rows with '-' on the cells of horizontal tunnels and '|' on those of vertical
    /// ones; every other character marks a cell of no tunnel.
    const char* tunnels;
};

/// The tunnel cells that findTunnelCells finds on the case's board, drawn as in `tunnels`.
std::string drawTunnels(PuzzleFixture& f) {
    const SearchContext& x = f.context();
    const auto mask = findTunnelCells(f.root().cells, x.ncells, x.directionOffset);
    std::string drawn;
    for (std::uint32_t r = 0; r < x.rows; ++r) {
        for (std::uint32_t c = 0; c < x.columns; ++c) {
            const std::uint8_t bits = mask[r * x.columns + c];
            // Both directions of an axis, never one alone.
            drawn += bits == 0x5 ? '-' : bits == 0xA ? '|' : bits == 0 ? '.' : '?';
        }
        drawn += '\n';
    }
    return drawn;
}

std::string expectedDrawing(const char* tunnels) {
    std::string drawn = tunnels;
    for (char& ch : drawn)
        if (ch != '-' && ch != '|' && ch != '\n')
            ch = '.';
    return drawn;
}

class TunnelCells : public testing::TestWithParam<TunnelCase> {};

TEST_P(TunnelCells, OnlyStraightBridgesWithoutHomesAreTunnels) {
    const TunnelCase& c = GetParam();
    PuzzleFixture f(c.grid);
    ASSERT_EQ(f.result, 0);
    EXPECT_EQ(drawTunnels(f), expectedDrawing(c.tunnels)) << c.grid;
}

const TunnelCase tunnelCases[] = {
    // Two rooms joined by one straight corridor.
    {"Bridge",
     "#########\n"
     "#  ###  #\n"
     "#@$   . #\n"
     "#  ###  #\n"
     "#########\n",
     "#########\n"
     "#  ###  #\n"
     "#@$---. #\n"
     "#  ###  #\n"
     "#########\n"},
    // The same corridor down the board.
    {"VerticalBridge",
     "#####\n"
     "# @ #\n"
     "# $ #\n"
     "## ##\n"
     "## ##\n"
     "#   #\n"
     "# . #\n"
     "#####\n",
     "#####\n"
     "# @ #\n"
     "# $ #\n"
     "##|##\n"
     "##|##\n"
     "#   #\n"
     "# . #\n"
     "#####\n"},
    // A token might have to stop on the home in the corridor.
    {"HomeInTheRun",
     "#########\n"
     "#  ###  #\n"
     "#@$  .  #\n"
     "#  ###  #\n"
     "#########\n",
     "#########\n"
     "#  ###  #\n"
     "#@$  .  #\n"
     "#  ###  #\n"
     "#########\n"},
    // The cell below an opening is no tunnel cell: the runs end on either side of it.
    {"SideOpening",
     "##########\n"
     "#  ## #  #\n"
     "#@$     .#\n"
     "#  ####  #\n"
     "##########\n",
     "##########\n"
     "#  ## #  #\n"
     "#@$--.-  #\n"
     "#  ####  #\n"
     "##########\n"},
    // Corridors with a way round them: the pusher may get ahead of the token.
    {"LoopAround",
     "##########\n"
     "#        #\n"
     "# ###### #\n"
     "#@$     .#\n"
     "##########\n",
     "##########\n"
     "#        #\n"
     "# ###### #\n"
     "#@$     .#\n"
     "##########\n"},
    // The corner of a bent corridor is no tunnel cell; the straight pieces on either side
    // of it are.
    {"Bend",
     "#######\n"
     "#@$ ###\n"
     "### ###\n"
     "###  .#\n"
     "#######\n",
     "#######\n"
     "#@$ ###\n"
     "###|###\n"
     "###  .#\n"
     "#######\n"},
    // A corridor that ends in a wall: a token pushed in never comes out.
    {"DeadEnd",
     "#######\n"
     "#@$  .#\n"
     "### ###\n"
     "### ###\n"
     "#######\n",
     "#######\n"
     "#@$  .#\n"
     "### ###\n"
     "### ###\n"
     "#######\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TunnelCells, testing::ValuesIn(tunnelCases),
                         [](const testing::TestParamInfo<TunnelCase>& info) {
                             return std::string(info.param.name);
                         });

/// Plants a fault of the detection for one scope.
struct PlantedFault {
    explicit PlantedFault(bool TunnelFaults::*fault) : fault(fault) {
        plantedTunnelFaults.*fault = true;
    }
    ~PlantedFault() { plantedTunnelFaults.*fault = false; }
    bool TunnelFaults::*fault;
};

// The switches that the safety tests plant are the faults they say they are.
TEST(TunnelCells, PlantedFaultsAcceptTheRunsTheyName) {
    const struct {
        bool TunnelFaults::*fault;
        const char* grid;
        const char* tunnels;
    } cases[] = {
        {&TunnelFaults::acceptHomes, "#########\n#  ###  #\n#@$  .  #\n#  ###  #\n#########\n",
         "#########\n#  ###  #\n#@$---  #\n#  ###  #\n#########\n"},
        {&TunnelFaults::acceptNonBridges,
         "##########\n#        #\n# ###### #\n#@$     .#\n##########\n",
         "##########\n# ------ #\n#|######|#\n#@------.#\n##########\n"},
    };
    for (const auto& c : cases) {
        PuzzleFixture f(c.grid);
        ASSERT_EQ(f.result, 0);
        {
            PlantedFault planted(c.fault);
            EXPECT_EQ(drawTunnels(f), expectedDrawing(c.tunnels)) << c.grid;
        }
        EXPECT_EQ(drawTunnels(f), expectedDrawing(c.grid)) << c.grid;
    }
}

/// The pushes of a search from the root of `grid` under `limit`, with or without macros: the
/// T statistic, whether it found a solution, and its pushes as "column,row direction" items.
struct SearchRun {
    std::uint32_t pushes = 0;
    bool solved = false;
    std::string line;
};

SearchRun searchOnce(const char* grid, std::uint32_t limit, bool macros) {
    PuzzleFixture f(grid);
    EXPECT_EQ(f.result, 0);
    SearchContext& x = f.context();
    if (macros)
        enableTunnelMacros(f.root());
    x.prepareSearch(true, false);
    SearchRun run;
    run.solved = runIteration(f.root(), limit) == 0;
    run.pushes = x.pushCount;
    for (std::uint32_t i = 0; run.solved && i < x.solutionLength; ++i) {
        const PushRecord& r = x.pushHistory[i];
        run.line += std::to_string(r.cell % x.columns) + "," + std::to_string(r.cell / x.columns) +
                    "LURD"[r.direction] + " ";
    }
    return run;
}

// A push into the corridor is the first of four made one after the other: each one counts in
// T and in the solution, and no position inside the corridor is a search node, so no other
// push is tried from one.
TEST(TunnelMacros, APushIntoATunnelGoesOnThroughItPushByPush) {
    const char* grid = "#########\n"
                       "#  ###  #\n"
                       "#@$   . #\n"
                       "#  ###  #\n"
                       "#########\n";
    const SearchRun without = searchOnce(grid, 4, false);
    const SearchRun with = searchOnce(grid, 4, true);
    ASSERT_TRUE(without.solved);
    ASSERT_TRUE(with.solved);
    EXPECT_EQ(with.line, "2,2R 3,2R 4,2R 5,2R ");
    EXPECT_EQ(with.line, without.line);
    EXPECT_EQ(with.pushes, 4u);
    // The limit is counted push by push: three pushes do not reach the far room.
    EXPECT_FALSE(searchOnce(grid, 3, true).solved);
    {
        PlantedFault planted(&TunnelFaults::chargeOnePush);
        EXPECT_TRUE(searchOnce(grid, 2, true).solved);
    }
}

/// Lines of a grid, for the reference search, the replay and the in-memory entry.
std::vector<std::string> gridRows(const char* grid) {
    std::vector<std::string> rows;
    std::istringstream lines(grid);
    for (std::string row; std::getline(lines, row);)
        rows.push_back(row);
    return rows;
}

// Every board of the detection cases, and corridors that a token blocks, solved with macros in
// memory: the reference breadth-first count, or no solution, and moves that replay; with
// Moves=fewest the reference moves too. One thread and eight, which cut the tree inside macros.
TEST(TunnelMacros, SolutionsKeepTheFewestPushesAndReplay) {
    std::vector<std::pair<std::string, const char*>> boards;
    for (const TunnelCase& c : tunnelCases)
        boards.emplace_back(c.name, c.grid);
    boards.insert(boards.end(), {
                                    {"TokenInTheRun", "##########\n"
                                                      "#  ####  #\n"
                                                      "#@$  $  .#\n"
                                                      "#  #### .#\n"
                                                      "##########\n"},
                                    {"TokenOnTheExit", "#########\n"
                                                       "#  ###  #\n"
                                                       "#@$   $.#\n"
                                                       "#  ### .#\n"
                                                       "#########\n"},
                                    {"TwoTunnelsInALine", "#############\n"
                                                          "#  ###  ### #\n"
                                                          "#@$        .#\n"
                                                          "#  ###  ### #\n"
                                                          "#############\n"},
                                    {"WayOutBlocked", "#########\n"
                                                      "#  ###  #\n"
                                                      "#@$   $##\n"
                                                      "#  ### .#\n"
                                                      "#####  .#\n"
                                                      "#########\n"},
                                });
    for (const auto& [name, grid] : boards) {
        SCOPED_TRACE(name);
        const std::vector<std::string> rows = gridRows(grid);
        const int fewest = support::fewestPushes(rows, 40);
        ASSERT_NE(fewest, support::GaveUp);
        // Several threads prove no solution limit by limit, up to the push maximum: too slow.
        for (const std::int32_t threads : {1, 8}) {
            if (fewest < 0 && threads > 1)
                continue;
            SCOPED_TRACE(threads);
            BoardSettings settings;
            settings.threads = threads;
            settings.tunnelMacros = true;
            const SolvedRows solved = solveRows(rows, settings);
            const BoardReport& report = solved.report;
            if (fewest < 0) {
                EXPECT_EQ(report.result, BoardNoSolution) << report.status;
                continue;
            }
            ASSERT_EQ(report.result, BoardSolved) << report.status;
            EXPECT_EQ(report.pushes, static_cast<std::uint32_t>(fewest));
            const auto replay = support::replayMoves(rows, solved.moves);
            EXPECT_TRUE(replay.ok) << replay.error;
            EXPECT_EQ(replay.pushes, fewest);
            // The move phase pushes on its own, never through a macro: its moves are the
            // fewest.
            settings.fewestMoves = true;
            const SolvedRows fewestMoves = solveRows(rows, settings);
            const auto reference = support::fewestPushesThenMoves(rows, 40);
            EXPECT_EQ(fewestMoves.report.status,
                      "Solved: " + std::to_string(reference.first) + " pushes, " +
                          std::to_string(reference.second) + " moves; fewest moves");
        }
    }
}

// Each fault of the macros that the safety tests plant loses the fewest pushes on a board of its
// own, found among random ones, where the macros without it keep them: so the boards show
// what each rule of the macros is for.
TEST(TunnelMacros, EachPlantedFaultLosesTheFewestPushesOnABoardOfItsOwn) {
    const struct {
        const char* name;
        bool TunnelFaults::*fault;
        const char* grid;
    } cases[] = {
        // A macro charged as one push finds a longer way through the corridor at a lower limit.
        {"ChargeOnePush", &TunnelFaults::chargeOnePush,
         "############\n"
         "#    #######\n"
         "#.   ###   #\n"
         "#  $ ###   #\n"
         "#.     $@  #\n"
         "#    #######\n"
         "############\n"},
        // The token on the right must stop on the home in the corridor.
        {"AcceptHomes", &TunnelFaults::acceptHomes,
         "###########\n"
         "###########\n"
         "#   #### @#\n"
         "#   *  .$$#\n"
         "#   ####*.#\n"
         "###########\n"
         "###########\n"},
        // A token parked in a corridor with a way round it must later come back out.
        {"AcceptNonBridges", &TunnelFaults::acceptNonBridges,
         "#########\n"
         "#       #\n"
         "#. ## $ #\n"
         "#@$     #\n"
         "#$ ## . #\n"
         "# .######\n"
         "#########\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> rows = gridRows(c.grid);
        const int fewest = support::fewestPushes(rows, 30);
        ASSERT_GT(fewest, 0);
        BoardSettings settings;
        settings.tunnelMacros = true;
        const SolvedRows kept = solveRows(rows, settings);
        ASSERT_EQ(kept.report.result, BoardSolved) << kept.report.status;
        EXPECT_EQ(kept.report.pushes, static_cast<std::uint32_t>(fewest));
        // A fault may lose every solution: the time limit ends the search for one.
        settings.puzzleSeconds = 2;
        PlantedFault planted(c.fault);
        const SolvedRows lost = solveRows(rows, settings);
        EXPECT_FALSE(lost.report.result == BoardSolved &&
                     lost.report.pushes == static_cast<std::uint32_t>(fewest))
            << lost.report.status;
    }
}

// The quick fixtures keep their proved counts with macros, on one thread and on eight, and the
// macros spare pushes: some fixtures have tunnels.
TEST(TunnelMacros, QuickFixturesKeepTheirProvedCounts) {
    const auto optimal = support::optimalPushes(
        support::readWholeFile(std::string(KRAVIX_FIXTURE_DIR) + "/optimal.tsv"));
    for (const char* file : {"microban-quick.txt", "boxoban-quick.txt"}) {
        SCOPED_TRACE(file);
        const auto puzzles = support::fixturePuzzles(
            support::readWholeFile(std::string(KRAVIX_FIXTURE_DIR) + "/" + file));
        ASSERT_GE(puzzles.size(), 40u);
        for (const std::int32_t threads : {1, 8}) {
            std::uint64_t with = 0, without = 0;
            for (const support::FixturePuzzle& puzzle : puzzles) {
                SCOPED_TRACE(puzzle.label + " with " + std::to_string(threads) + " threads");
                ASSERT_EQ(optimal.count(puzzle.label), 1u);
                const int pushes = optimal.at(puzzle.label);
                BoardSettings settings;
                settings.threads = threads;
                const SolvedRows usual = solveRows(puzzle.paddedRows(), settings);
                settings.tunnelMacros = true;
                const SolvedRows solved = solveRows(puzzle.paddedRows(), settings);
                ASSERT_EQ(solved.report.result, BoardSolved) << solved.report.status;
                EXPECT_EQ(solved.report.pushes, static_cast<std::uint32_t>(pushes));
                const auto replay = support::replayMoves(puzzle.grid, solved.moves);
                EXPECT_TRUE(replay.ok) << replay.error;
                EXPECT_EQ(replay.pushes, pushes);
                with += solved.report.pushesMade;
                without += usual.report.pushesMade;
            }
            // Several threads make pushes that depend on their timing.
            if (threads == 1) {
                EXPECT_LT(with, without);
            }
        }
    }
}

} // namespace
} // namespace kravix::test
