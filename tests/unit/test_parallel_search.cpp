// The parallel search (Threads above 1): the push counts of one thread, of optimal.tsv and of
// the reference search, with solutions that replay, on the quick fixtures and on random mazes;
// keys that stop every thread; a state table that overflows again and again; a shared table
// that stores each state once however its threads race; a thread's failure that leaves the
// solution of another; and a dead-end analysis that finds on threads what it finds on one,
// pattern for pattern.
#include "board_helpers.h"
#include "driver/file_run.h"
#include "driver/parameters.h"
#include "driver/puzzle_driver.h"
#include "output/move_rebuild.h"
#include "output/printers.h"
#include "platform/keyboard.h"
#include "puzzle/state_record.h"
#include "puzzle_fixture.h"
#include "search/move_search.h"
#include "search/parallel_search.h"
#include "support/fixture_puzzles.h"
#include "support/mazes.h"
#include "support/reference_solver.h"
#include "support/replay.h"
#include "support/scripted_keyboard.h"
#include "tables/pattern_store.h"
#include "tables/search_context.h"
#include "tables/shared_state_table.h"
#include "text/layout_scan.h"
#include "types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kravix {
namespace {

struct Outcome {
    std::string console;
    int pushes = -1; ///< -1 when not solved
    std::string moves;
};

/// The driver's solve of one puzzle text with `threads` threads and the command-line text.
Outcome solveWith(const std::string& text, unsigned threads, const std::string& commandLine,
                  std::deque<int> keys = {}, unsigned silentPolls = 0, bool fewestMoves = false) {
    std::ostringstream console;
    std::ofstream noLog;
    support::ScriptedKeyboard keyboard(std::move(keys), silentPolls);
    GeneralSettings general;
    general.threads = threads;
    general.fewestMoves = fewestMoves;
    EXPECT_EQ(solvePuzzle(text, RunSettings(), console, noLog, "", commandLine, keyboard, general),
              0);
    Outcome run{console.str(), -1, {}};
    const auto at = run.console.find("\nSolution pushes: ");
    if (at != std::string::npos && run.console.find("\n*** SOLVED ***\n") != std::string::npos)
        run.pushes = std::stoi(run.console.substr(at + 18));
    run.moves = support::movesFromOutput(run.console);
    return run;
}

std::string fixturePath(const std::string& name) {
    return std::string(KRAVIX_FIXTURE_DIR) + "/" + name;
}

/// The puzzle texts of a fixture file as the file run cuts them: walls padded in.
std::vector<std::string> cutTexts(const std::string& file) {
    std::ifstream in(fixturePath(file), std::ios::binary);
    PendingLine pending;
    std::vector<std::string> texts;
    for (std::string text; nextPuzzleText(in, pending, text);)
        texts.push_back(text);
    return texts;
}

TEST(ThreadedSearch, QuickFixturesGiveTheProvenPushCountWithAnyThreadCount) {
    const auto optimal = support::optimalPushes(support::readWholeFile(fixturePath("optimal.tsv")));
    const struct {
        const char* file;
        std::vector<unsigned> threads;
    } cases[] = {{"microban-quick.txt", {1, 2, 8}}, {"boxoban-quick.txt", {1, 3, 16}}};
    for (const auto& c : cases) {
        const auto puzzles = support::fixturePuzzles(support::readWholeFile(fixturePath(c.file)));
        ASSERT_GE(puzzles.size(), 40u);
        const std::vector<std::string> texts = cutTexts(c.file);
        ASSERT_EQ(texts.size(), puzzles.size());
        for (std::size_t i = 0; i < puzzles.size(); ++i) {
            const support::FixturePuzzle& puzzle = puzzles[i];
            ASSERT_EQ(optimal.count(puzzle.label), 1u) << puzzle.label;
            const int pushes = optimal.at(puzzle.label);
            for (unsigned threads : c.threads) {
                SCOPED_TRACE(puzzle.label + " with " + std::to_string(threads) + " threads");
                const Outcome run = solveWith(texts[i], threads, "[Setup]\n");
                EXPECT_EQ(run.pushes, pushes) << run.console;
                const auto replay = support::replayMoves(puzzle.grid, run.moves);
                EXPECT_TRUE(replay.ok) << replay.error;
                EXPECT_EQ(replay.pushes, pushes);
            }
        }
    }
}

/// The rows of a puzzle of a fixture file as the file run cuts its text, which pads them with
/// walls.
std::string cutGrid(const std::string& text) {
    return text.substr(0, text.find("\n[") + 1);
}

/// The push limits of one puzzle searched by searchPushLimits, alone or by `threads` threads
/// that search a limit alone for up to `alonePushes` pushes.
struct LimitsRun {
    int result = -1;
    std::uint32_t pushes = 0; ///< the solution's
    std::string screen;       ///< from the first limit on
    ParallelSearch::Rounds rounds;
    std::string moves;
};
LimitsRun searchLimits(const std::string& grid, unsigned threads, std::uint32_t alonePushes,
                       std::uint32_t maxPushes = PushMaximum) {
    test::FixtureOptions options;
    options.maxPushes = maxPushes;
    options.adjust = [&](PuzzleLayout& layout) {
        std::istringstream text(grid);
        ASSERT_EQ(scanLayout(text, layout, true), ResultOk);
    };
    test::PuzzleFixture f(grid, options);
    EXPECT_EQ(f.result, ResultOk);
    std::unique_ptr<ParallelSearch> crew;
    if (threads > 1) {
        crew = std::make_unique<ParallelSearch>(threads);
        crew->alonePushes = alonePushes;
    }
    std::size_t analysed = 0;
    const auto afterDeadEnds = [&] { analysed = f.screen.str().size(); };
    LimitsRun run;
    run.result = searchPushLimits(f.root(), f.layout, afterDeadEnds, crew.get());
    run.screen = f.screen.str().substr(analysed);
    run.pushes = f.context().solutionLength;
    if (crew != nullptr)
        run.rounds = crew->rounds;
    MoveList moves;
    if (run.result == ResultOk && rebuildSolutionMoves(f.root(), moves))
        for (int code : moves)
            run.moves += code >= 0 ? WalkLetters[code] : PushLetters[-code - 1];
    return run;
}

TEST(ThreadedSearch, LimitsOfSmallTreesAreSearchedAloneAsByOneThread) {
    // Scores of limits whose trees are a few pushes each: every one is searched by
    // the calling thread alone, without a round of the threads, and the search prints what
    // one thread prints, T included. The first puzzle is unsolvable but not seen to be dead
    // before the search; the second has one token, whose bound leaves every limit below its
    // 246 pushes next to nothing (too large a board for 8-bit cells).
    struct Case {
        const char* name;
        std::string grid;
        std::uint32_t maxPushes;
        int result;
    };
    std::vector<Case> cases = {{"a puzzle without a solution",
                                "########\n#     ##\n#  $ @##\n#     ##\n#### ###\n#### ###\n"
                                "#### ###\n###.*$ #\n### .  #\n########\n",
                                std::min<std::uint32_t>(600, PushMaximum), ResultNoSolution}};
    if (sizeof(Cell) > 1)
        cases.push_back({"a long corridor", support::serpentine(2), PushMaximum, ResultOk});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LimitsRun one = searchLimits(c.grid, 1, 0, c.maxPushes);
        ASSERT_EQ(one.result, c.result) << one.screen;
        // Each limit without a solution ends with its verdict.
        std::uint32_t limits = c.result == ResultOk ? 1 : 0;
        std::istringstream lines(one.screen);
        for (std::string line; std::getline(lines, line);)
            limits += line == "No solution";
        ASSERT_GE(limits, 50u) << one.screen;
        for (unsigned threads : {2u, 8u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const LimitsRun run =
                searchLimits(c.grid, threads, ParallelSearch::DefaultAlonePushes, c.maxPushes);
            EXPECT_EQ(run.result, c.result);
            EXPECT_EQ(run.rounds.crew, 0u);
            EXPECT_EQ(run.rounds.alone, limits);
            EXPECT_EQ(run.screen, one.screen);
        }
    }
}

TEST(ThreadedSearch, ALimitThatOutgrowsTheCallingThreadIsSearchedByTheCrewToItsEnd) {
    // The calling thread gives each limit up to the threads after a few pushes, on a line
    // whose states it stored as searched: the fewest pushes all the same, and with the
    // fewest pushes that one thread finds.
    const auto optimal = support::optimalPushes(support::readWholeFile(fixturePath("optimal.tsv")));
    const auto puzzles =
        support::fixturePuzzles(support::readWholeFile(fixturePath("microban-quick.txt")));
    const auto texts = cutTexts("microban-quick.txt");
    ASSERT_EQ(texts.size(), puzzles.size());
    for (std::uint32_t alonePushes : {3u, 40u, 1500u}) {
        ParallelSearch::Rounds rounds;
        for (std::size_t i = 0; i < puzzles.size(); ++i) {
            SCOPED_TRACE(puzzles[i].label + " alone for " + std::to_string(alonePushes));
            const LimitsRun run = searchLimits(cutGrid(texts[i]), 3, alonePushes);
            ASSERT_EQ(run.result, ResultOk) << run.screen;
            EXPECT_EQ(static_cast<int>(run.pushes), optimal.at(puzzles[i].label));
            const auto replay = support::replayMoves(puzzles[i].grid, run.moves);
            EXPECT_TRUE(replay.ok) << replay.error;
            EXPECT_EQ(replay.pushes, static_cast<int>(run.pushes));
            rounds.alone += run.rounds.alone;
            rounds.crew += run.rounds.crew;
        }
        // Both ways were taken, the crew's after the calling thread gave up.
        EXPECT_GT(rounds.crew, 0u);
        EXPECT_GT(rounds.alone, 0u);
    }
}

TEST(ThreadedSearch, RandomMazesGiveTheReferencePushCount) {
    constexpr int MaxPushes = 12;
    std::mt19937 rng(1515);
    std::uniform_int_distribution<unsigned> side(5, 8), tokens(1, 3), walls(0, 25);
    const std::string commandLine = "[Setup]\nMaxPushes=" + std::to_string(MaxPushes) + "\n";
    int solved = 0;
    for (int i = 0; i < 60; ++i) {
        const unsigned n = tokens(rng);
        const std::string grid = test::randomMaze(rng, side(rng), side(rng), n, n, walls(rng));
        SCOPED_TRACE(grid);
        std::vector<std::string> rows;
        std::istringstream lines(grid);
        for (std::string row; std::getline(lines, row);)
            rows.push_back(row);
        const int reference = support::fewestPushes(rows, MaxPushes);
        const Outcome one = solveWith(grid, 1, commandLine);
        const Outcome three = solveWith(grid, 3, commandLine);
        EXPECT_EQ(one.pushes, reference);
        EXPECT_EQ(three.pushes, reference) << three.console;
        if (reference < 0) {
            EXPECT_NE(three.console.find("Search complete (to 12 pushes): No solution"),
                      std::string::npos);
            continue;
        }
        ++solved;
        const auto replay = support::replayMoves(rows, three.moves);
        EXPECT_TRUE(replay.ok) << replay.error;
        EXPECT_EQ(replay.pushes, reference);
    }
    EXPECT_GE(solved, 8);
}

/// Moves=fewest: the threads share the move search, and find the reference's moves.
Outcome solveFewest(const std::string& text, unsigned threads, const std::string& commandLine) {
    return solveWith(text, threads, commandLine, {}, 0, true);
}

TEST(ThreadedSearch, FewestMovesOnThreadsAreTheReferenceMoves) {
    const std::string proved = "\n*** SOLVED ***\nFewest moves among the fewest-push solutions\n";
    for (const char* file : {"microban-quick.txt", "boxoban-quick.txt"}) {
        const auto puzzles = support::fixturePuzzles(support::readWholeFile(fixturePath(file)));
        const std::vector<std::string> texts = cutTexts(file);
        ASSERT_EQ(texts.size(), puzzles.size());
        for (std::size_t i = 0; i < puzzles.size(); ++i) {
            const auto [pushes, moves] = support::fewestPushesThenMoves(puzzles[i].grid, 200);
            for (unsigned threads : {1u, 3u}) {
                SCOPED_TRACE(puzzles[i].label + " with " + std::to_string(threads) + " threads");
                const Outcome run = solveFewest(texts[i], threads, "[Setup]\n");
                EXPECT_NE(run.console.find(proved), std::string::npos) << run.console;
                EXPECT_EQ(run.pushes, pushes);
                EXPECT_EQ(static_cast<int>(run.moves.size()), moves);
                const auto replay = support::replayMoves(puzzles[i].grid, run.moves);
                EXPECT_TRUE(replay.ok) << replay.error;
                EXPECT_EQ(replay.pushes, pushes);
            }
        }
    }
    // Random mazes, with a state table too small for their states now and then.
    std::mt19937 rng(2027);
    std::uniform_int_distribution<unsigned> side(5, 8), tokens(1, 3), walls(0, 25);
    int solved = 0;
    for (int i = 0; i < 40; ++i) {
        const unsigned n = tokens(rng);
        const std::string grid = test::randomMaze(rng, side(rng), side(rng), n, n, walls(rng));
        SCOPED_TRACE(grid);
        std::vector<std::string> rows;
        std::istringstream lines(grid);
        for (std::string row; std::getline(lines, row);)
            rows.push_back(row);
        const auto [pushes, moves] = support::fewestPushesThenMoves(rows, 12);
        const Outcome run = solveFewest(grid, 4,
                                        std::string("[Setup]\nMaxPushes=12\n") +
                                            (i % 3 == 0 ? "AvailableMemoryMBytes=1\n" : ""));
        if (pushes < 0) {
            EXPECT_EQ(run.pushes, -1);
            continue;
        }
        ++solved;
        EXPECT_EQ(run.pushes, pushes) << run.console;
        EXPECT_EQ(static_cast<int>(run.moves.size()), moves) << run.console;
        EXPECT_TRUE(support::replayMoves(rows, run.moves).ok);
    }
    EXPECT_GE(solved, 8);
}

// With no memory for the sweep's layers the depth-first move search runs, on one thread and
// on threads that share its table: the reference's moves all the same. With room for a few
// blocks of nodes the sweep runs out of it after some layers and hands over its best solution
// to the depth-first search.
TEST(ThreadedSearch, TheDepthFirstMoveSearchGivesTheReferenceMoves) {
    const auto puzzles =
        support::fixturePuzzles(support::readWholeFile(fixturePath("microban-quick.txt")));
    const std::vector<std::string> texts = cutTexts("microban-quick.txt");
    ASSERT_EQ(texts.size(), puzzles.size());
    for (std::size_t i = 0; i < puzzles.size(); i += 2) {
        std::string grid;
        std::istringstream lines(texts[i]);
        for (std::string row; std::getline(lines, row);)
            if (isGridLine(row))
                grid += row + "\n";
        const auto [pushes, moves] = support::fewestPushesThenMoves(puzzles[i].grid, 200);
        for (const auto& [threads, sweepBytes] :
             {std::pair{1u, std::size_t{0}}, std::pair{3u, std::size_t{0}},
              std::pair{1u, std::size_t{16} << 10}, std::pair{3u, std::size_t{32} << 10}}) {
            SCOPED_TRACE(puzzles[i].label + " with " + std::to_string(threads) + " threads and " +
                         std::to_string(sweepBytes) + " bytes for the sweep");
            test::PuzzleFixture f(grid);
            ASSERT_EQ(f.result, ResultOk);
            support::ScriptedKeyboard keys({}, 0);
            f.context().keyboard = &keys;
            std::unique_ptr<ParallelSearch> crew;
            if (threads > 1)
                crew = std::make_unique<ParallelSearch>(threads);
            ASSERT_EQ(searchPushLimits(
                          f.root(), f.layout, [] {}, crew.get()),
                      ResultOk);
            EXPECT_EQ(searchFewestMoves(f.root(), crew.get(), sweepBytes), ResultOk);
            EXPECT_EQ(f.context().solutionLength, static_cast<std::uint32_t>(pushes));
            EXPECT_EQ(solutionMoveCount(f.root()), static_cast<std::uint32_t>(moves));
            Position work(f.root(), Position::ChildOf{});
            MoveList list;
            ASSERT_TRUE(rebuildMoves(work, list));
            std::string lurd;
            for (const std::int32_t code : list)
                lurd += code >= 0 ? WalkLetters[code] : PushLetters[-code - 1];
            EXPECT_EQ(lurd.size(), static_cast<std::size_t>(moves));
            EXPECT_TRUE(support::replayMoves(puzzles[i].grid, lurd).ok);
            crew.reset();
        }
    }
}

TEST(ThreadedSearch, KeysReportOneLineOfPlayAndCtrlQStopsEveryThread) {
    // Unsolvable, and the bound cannot tell: the search would run on. Esc has no meaning in
    // the push search; a plain key asks for a report, Ctrl+Q ends the search.
    const Outcome run = solveWith(support::FrozenSquareGrid, 4, "[Setup]\nDeadEndGroupSize=1\n",
                                  {'a', KeyEscape, KeyCtrlQ});
    EXPECT_NE(run.console.find("\n<aborted by user>\n"), std::string::npos) << run.console;
    // One report: the statistics of all threads, then one thread's depth and board.
    const auto report = run.console.find(" pushes\n#");
    ASSERT_NE(report, std::string::npos) << run.console;
    EXPECT_EQ(run.console.find(" pushes\n#", report + 1), std::string::npos);
    EXPECT_NE(run.console.rfind("\nD=", report), std::string::npos);
}

TEST(ThreadedSearch, AQuitDuringTheDeadEndAnalysisLeavesNoPushToTheThreads) {
    // The first limit answers at once, with the counters of the analysis alone.
    const std::string text = cutTexts("long-solve.txt").at(0);
    const auto masked = [](std::string out) { return out.substr(0, out.find("Time elapsed: ")); };
    const Outcome one = solveWith(text, 1, "[Setup]\n", {KeyCtrlQ});
    const Outcome three = solveWith(text, 3, "[Setup]\n", {KeyCtrlQ});
    EXPECT_NE(three.console.find("\n<aborted by user>\n"), std::string::npos) << three.console;
    EXPECT_EQ(masked(three.console), masked(one.console));
}

/// The dead-end analysis of a console as it reads once every progress line is overwritten:
/// from its heading to the blank line after it.
std::string analysisLines(const std::string& console) {
    const auto start = console.find("Dead-end search");
    const auto end = console.find("\n\n", start);
    if (start == std::string::npos || end == std::string::npos)
        return "";
    std::istringstream lines(console.substr(start, end - start));
    std::string shown;
    for (std::string line; std::getline(lines, line);)
        shown +=
            line.substr(line.rfind('\r') == std::string::npos ? 0 : line.rfind('\r') + 1) + "\n";
    return shown;
}

TEST(ThreadedSearch, TheDeadEndAnalysisOnThreadsFindsWhatOneThreadFinds) {
    const auto puzzles =
        support::fixturePuzzles(support::readWholeFile(fixturePath("microban-quick.txt")));
    const std::vector<std::string> texts = cutTexts("microban-quick.txt");
    ASSERT_EQ(texts.size(), puzzles.size());
    int withPatterns = 0;
    for (std::size_t i = 0; i < texts.size(); i += 3) {
        SCOPED_TRACE(puzzles[i].label);
        const Outcome one = solveWith(texts[i], 1, "[Setup]\nDeadEndGroupSize=4\n");
        const std::string lines = analysisLines(one.console);
        if (lines.find(" found") == std::string::npos)
            continue;
        withPatterns += lines.find("-token: 0 found") == std::string::npos;
        for (unsigned threads : {2u, 5u}) {
            const Outcome many = solveWith(texts[i], threads, "[Setup]\nDeadEndGroupSize=4\n");
            EXPECT_EQ(analysisLines(many.console), lines) << threads << " threads";
            EXPECT_EQ(many.pushes, one.pushes);
        }
    }
    EXPECT_GE(withPatterns, 5);
}

/// Every pattern the dead-end analysis of the puzzle finds with `threads` threads: the list of
/// each cell, direction and group size, in the order found.
std::vector<std::vector<Cell>> deadEndPatterns(const std::string& grid, unsigned threads) {
    test::PuzzleFixture f(grid);
    EXPECT_EQ(f.result, 0);
    support::ScriptedKeyboard keys(std::deque<int>{});
    SearchContext& x = f.context();
    x.keyboard = &keys;
    x.runDeadEndSearch(f.root(), threads);
    std::vector<std::vector<Cell>> lists;
    const DeadEndPatternStore& store = *x.deadEndPatterns;
    for (unsigned c = 0; c < x.ncells; ++c)
        for (int d = 0; d < 4; ++d)
            for (unsigned size = 2; size <= store.sizes() + 1; ++size)
                lists.push_back(store.list(c, d, size));
    return lists;
}

TEST(ThreadedSearch, TheDeadEndAnalysisOfRoomsOnThreadsFindsEachPatternOfOneThread) {
    // Puzzles with rooms, whose solvability searches meet the same arrangements over and over:
    // what the threads learn of them, they share, and a verdict learnt wrong or lost on the
    // way would change the patterns.
    const char* const grids[] = {
        "#############\n#     #     #\n# $ # #     #\n# $   #     #\n#           #\n"
        "# ## ###### #\n#     #     #\n#  $@       #\n#     #  #  #\n#     #     #\n"
        "#### ## ## ##\n#     #     #\n#     # $#..#\n#     #     #\n#       ..  #\n"
        "#############\n",
        "#############\n#...$@#     #\n#    $      #\n# * $ #     #\n#  .  #     #\n"
        "# ## ##### ##\n#     #     #\n# $         #\n#     #     #\n#     #     #\n"
        "# ####### ###\n#           #\n#     #     #\n#     #     #\n#     #     #\n"
        "#############\n",
        "###################\n#     #           #\n#   $ #     #     #\n#  $              #\n"
        "# #@### ## ## # ###\n#. $ .    $ #     #\n# *. $#     #     #\n#.   .#           #\n"
        "###################\n",
        "###################\n#           #     #\n#     #       @$  #\n#     #     #     #\n"
        "##### # ##### #####\n#       .  .#     #\n#     #.$ $$#  $  #\n#     # .  .      #\n"
        "###################\n",
    };
    for (const char* grid : grids) {
        SCOPED_TRACE(grid);
        const auto one = deadEndPatterns(grid, 1);
        std::size_t found = 0;
        for (const auto& list : one)
            found += list.size();
        EXPECT_GT(found, 0u);
        EXPECT_EQ(deadEndPatterns(grid, 8), one);
    }
}

TEST(ThreadedSearch, KeysDuringTheDeadEndAnalysisCutItWhereOneThreadWould) {
    // The keys come at the eighth look at the keyboard, amid the 3-token groups; what was
    // found before them counts, and Ctrl+Q then ends the run.
    const auto puzzles =
        support::fixturePuzzles(support::readWholeFile(fixturePath("microban-quick.txt")));
    const std::vector<std::string> texts = cutTexts("microban-quick.txt");
    std::size_t at = 0;
    while (at < puzzles.size() && puzzles[at].label != "Microban 61")
        ++at;
    ASSERT_LT(at, texts.size());
    const std::string ini = "[Setup]\nDeadEndGroupSize=4\n";
    const Outcome one = solveWith(texts[at], 1, ini, {KeyEscape, KeyCtrlQ}, 8);
    const Outcome four = solveWith(texts[at], 4, ini, {KeyEscape, KeyCtrlQ}, 8);
    const std::string lines = analysisLines(one.console);
    // Fewer than the 45 of the whole analysis.
    EXPECT_NE(lines.find("3-token: 41 found"), std::string::npos) << one.console;
    EXPECT_NE(lines.find("<truncated by user>"), std::string::npos) << one.console;
    EXPECT_EQ(analysisLines(four.console), lines);
}

TEST(ThreadedSearch, AStateTableThatOverflowsOverAndOverStillGivesTheFewestPushes) {
    const auto puzzles =
        support::fixturePuzzles(support::readWholeFile(fixturePath("microban-quick.txt")));
    const auto texts = cutTexts("microban-quick.txt");
    std::size_t i = 0;
    while (i < puzzles.size() && puzzles[i].label != "Microban 59")
        ++i;
    ASSERT_LT(i, texts.size());
    // The grid rows of the cut text, which pads them with walls.
    const std::string grid = texts[i].substr(0, texts[i].find("\n[") + 1);
    test::FixtureOptions options;
    // Tables built on the way would lift the capacity to the floor kept for the states.
    options.dynamicOptimization = 0;
    options.adjust = [&](PuzzleLayout& layout) {
        std::istringstream text(grid);
        ASSERT_EQ(scanLayout(text, layout, true), ResultOk);
    };
    test::PuzzleFixture f(grid, options);
    ASSERT_EQ(f.result, ResultOk);
    ParallelSearch crew(4);
    SearchContext& x = f.context();
    // Room for a few hundred states, fewer than the search stores in one limit; the tables
    // keep a floor of memory for the states that no budget goes below.
    const auto squeeze = [&] { x.stateCapacity = 700; };
    ASSERT_EQ(searchPushLimits(f.root(), f.layout, squeeze, &crew), ResultOk) << f.screen.str();
    EXPECT_EQ(x.solutionLength, 50u);
    EXPECT_GT(x.overflowCount, 1u) << f.screen.str();
    EXPECT_LE(x.storedStates(), x.stateCapacity);
    EXPECT_NE(f.screen.str().find("\nMaximum states reached: discarding all\n"), std::string::npos);
    MoveList moves;
    ASSERT_TRUE(rebuildSolutionMoves(f.root(), moves));
    std::string letters;
    for (int code : moves)
        letters += code >= 0 ? WalkLetters[code] : PushLetters[-code - 1];
    const auto replay = support::replayMoves(puzzles[i].grid, letters);
    EXPECT_TRUE(replay.ok) << replay.error;
    EXPECT_EQ(replay.pushes, 50);
}

/// The grid rows of a puzzle of microban-quick.txt as the file run cuts its text, which pads
/// them with walls, and the rows as the fixture file has them.
struct QuickPuzzle {
    std::string grid;
    std::vector<std::string> rows;
};
QuickPuzzle quickPuzzle(const std::string& label) {
    const auto puzzles =
        support::fixturePuzzles(support::readWholeFile(fixturePath("microban-quick.txt")));
    const auto texts = cutTexts("microban-quick.txt");
    for (std::size_t i = 0; i < puzzles.size() && i < texts.size(); ++i)
        if (puzzles[i].label == label)
            return {texts[i].substr(0, texts[i].find("\n[") + 1), puzzles[i].grid};
    ADD_FAILURE() << label << " is not in microban-quick.txt";
    return {};
}

TEST(ThreadedSearch, AFailedThreadLeavesTheSolutionOfAnotherAndFailsOnlyALimitWithNone) {
    // Every thread fails once it has done its part of a limit, so in a limit that has a
    // solution a thread fails after another has recorded it. The unsolvable square gives the
    // threads limits without one.
    const QuickPuzzle solvable = quickPuzzle("Microban 10");
    ASSERT_FALSE(solvable.grid.empty());
    constexpr std::uint32_t Pushes = 21;
    constexpr std::uint32_t EveryLimit = 0;
    constexpr unsigned Threads = 2;
    const struct {
        const char* name;
        std::string grid;
        std::uint32_t failingLimit;
    } cases[] = {{"a solving limit", solvable.grid, Pushes},
                 {"a limit without a solution", support::FrozenSquareGrid, EveryLimit}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FixtureOptions options;
        options.adjust = [](PuzzleLayout& layout) { layout.deadEndGroupSize = 1; };
        test::PuzzleFixture f(c.grid, options);
        ASSERT_EQ(f.result, ResultOk);
        ParallelSearch crew(Threads);
        // Limits as small as these would be settled by the calling thread alone.
        crew.alonePushes = 0;
        std::atomic<unsigned> failed{0};
        crew.afterThreadSearch = [&](Position& p) {
            if (c.failingLimit == EveryLimit || p.context->pushLimit == c.failingLimit) {
                ++failed;
                throw std::bad_alloc();
            }
        };
        if (c.failingLimit == EveryLimit) {
            EXPECT_THROW(searchPushLimits(
                             f.root(), f.layout, [] {}, &crew),
                         std::bad_alloc);
            EXPECT_EQ(failed.load(), Threads);
            continue;
        }
        ASSERT_EQ(searchPushLimits(
                      f.root(), f.layout, [] {}, &crew),
                  ResultOk)
            << f.screen.str();
        // The threads searched the limit: its solution was not found while it was cut up.
        EXPECT_EQ(failed.load(), Threads);
        EXPECT_EQ(f.context().solutionLength, Pushes);
        MoveList moves;
        ASSERT_TRUE(rebuildSolutionMoves(f.root(), moves));
        std::string letters;
        for (int code : moves)
            letters += code >= 0 ? WalkLetters[code] : PushLetters[-code - 1];
        const auto replay = support::replayMoves(solvable.rows, letters);
        EXPECT_TRUE(replay.ok) << replay.error;
        EXPECT_EQ(replay.pushes, static_cast<int>(Pushes));
    }
}

TEST(ThreadedSearch, TheSharedTableStoresEachStateOnceHoweverTheThreadsRace) {
    // Four threads store the same states twice over: first at the same pushes, each thread in
    // an order of its own (each state is searched by exactly one of them, the others are cut),
    // then at one push fewer, all in one order and started together, so that they race for
    // the same records (each is searched once more, by exactly one). A lost update of an index
    // entry or of a record's pushes shows as a count off by some.
    constexpr unsigned Threads = 4;
    constexpr unsigned States = 60000;
    const std::string grid = "#######\n#@ $ .#\n# $$ .#\n#   ..#\n#######\n";
    std::vector<std::unique_ptr<test::PuzzleFixture>> fixtures;
    for (unsigned t = 0; t < Threads; ++t) {
        fixtures.push_back(std::make_unique<test::PuzzleFixture>(grid));
        ASSERT_EQ(fixtures.back()->result, ResultOk);
    }
    const unsigned n = fixtures[0]->context().ntokens;
    SharedStateTable table(n, Threads, States * 2, 0);
    std::atomic<unsigned> searched[2] = {0, 0};
    std::atomic<unsigned> ready{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            SearchContext& x = fixtures[t]->context();
            x.threadIndex = t;
            x.depth = 3;
            std::vector<unsigned> order(States);
            for (unsigned i = 0; i < States; ++i)
                order[i] = i;
            std::shuffle(order.begin(), order.end(), std::mt19937(t));
            for (unsigned round = 0; round < 2; ++round) {
                if (round == 1) {
                    std::sort(order.begin(), order.end());
                    ++ready;
                    while (ready.load() < Threads)
                        std::this_thread::yield();
                }
                for (unsigned i : order) {
                    std::uint8_t* key = x.keyBuffer.data();
                    record::setPushes(key, static_cast<Pushes>(20 - round));
                    record::setLimit(key, 40);
                    for (unsigned c = 0; c < n; ++c)
                        record::setCell(key, c, static_cast<Cell>((i >> (4 * c)) & 15));
                    record::setRepresentative(key, static_cast<Cell>(i >> (4 * n)));
                    if (table.store(x))
                        ++searched[round];
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(searched[0].load(), States);
    EXPECT_EQ(searched[1].load(), States);
    EXPECT_EQ(table.size(), States);
    EXPECT_EQ(table.overflows(), 0u);
}

TEST(ThreadedSearch, AHelperFollowsAnotherThreadUntilItHasAPartOfItsOwnThenLeavesItsStatesForLast) {
    // Thread 0 searches from a state at depth 5; thread 1 helps and meets it too, as a child of
    // its state at depth 4. On its way to a part of its own it follows thread 0 into it; once
    // it has stored a state afresh, a first pass over the parent's children leaves it out (no
    // cut, the push kept for a second pass), the second pass searches it with thread 0, and
    // once thread 0 has left it, it is cut like any other.
    const std::string grid = "#######\n#@ $ .#\n# $$ .#\n#   ..#\n#######\n";
    test::PuzzleFixture owner(grid), helper(grid);
    ASSERT_EQ(owner.result, ResultOk);
    ASSERT_EQ(helper.result, ResultOk);
    const unsigned n = owner.context().ntokens;
    constexpr std::uint32_t Depth = 5;
    constexpr std::uint32_t Follow = Depth + 4;
    SharedStateTable table(n, 2, 1000, 0);
    table.setFollowDepth(Follow);
    auto storeAs = [&](test::PuzzleFixture& f, unsigned t, unsigned firstCell) {
        SearchContext& x = f.context();
        x.threadIndex = t;
        x.depth = Depth;
        std::uint8_t* key = x.keyBuffer.data();
        record::setPushes(key, static_cast<Pushes>(Depth));
        record::setLimit(key, 30);
        for (unsigned c = 0; c < n; ++c)
            record::setCell(key, c, static_cast<Cell>(firstCell + c));
        record::setRepresentative(key, 1);
        return table.store(x);
    };
    constexpr unsigned Shared = 7;
    ASSERT_TRUE(storeAs(owner, 0, Shared));
    helper.context().pushHistory[Depth - 1] = {Cell{20}, 3, 2};
    constexpr std::uint16_t LeftOut = 2 * 4 + 3;

    struct Step {
        const char* what;
        bool helpAfresh;  ///< setHelping again first: no part of its own yet
        unsigned ownPart; ///< a state stored afresh first, at these cells (0 for none)
        bool ownerGone;
        bool firstPass;
        bool searched;
        bool leftOut;
        std::uint32_t cuts;
    };
    const Step steps[] = {
        {"on its way down, first pass", true, 0, false, true, true, false, 0},
        {"with a part of its own, first pass", false, 30, false, true, false, true, 0},
        {"with a part of its own, second pass", false, 0, false, false, true, false, 0},
        {"helping afresh, first pass", true, 0, false, true, true, false, 0},
        {"with another part, first pass, the owner gone", false, 50, true, true, false, false, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.helpAfresh)
            table.setHelping(1, true);
        if (step.ownPart != 0) {
            ASSERT_TRUE(storeAs(helper, 1, step.ownPart));
            table.clearPath(1);
        }
        if (step.ownerGone)
            table.clearPath(0);
        table.setDeferring(1, Depth - 1, step.firstPass);
        const std::uint32_t before = helper.context().prunedCount;
        EXPECT_EQ(storeAs(helper, 1, Shared), step.searched);
        const std::vector<std::uint16_t>& deferred = table.deferredOf(1);
        EXPECT_EQ(deferred.size(), step.leftOut ? 1u : 0u);
        if (step.leftOut && !deferred.empty()) {
            EXPECT_EQ(deferred[0], LeftOut);
        }
        EXPECT_EQ(helper.context().prunedCount - before, step.cuts);
        table.setDeferring(1, Depth - 1, false);
        table.clearPath(1);
    }
    EXPECT_EQ(table.size(), 3u);

    // Where a thread leaves such states for last: helping, at or below the pieces, and where
    // its children lie above the follow depth.
    EXPECT_TRUE(table.defersAt(1, Depth, 0));
    EXPECT_TRUE(table.defersAt(1, Depth, Depth));
    EXPECT_TRUE(table.defersAt(1, Follow - 2, 0));
    EXPECT_FALSE(table.defersAt(1, Follow - 1, 0));
    EXPECT_FALSE(table.defersAt(1, Depth, Depth + 1));
    EXPECT_FALSE(table.defersAt(0, Depth, 0));
}

TEST(ThreadedSearch, ProgressReportsGoOnOnceThePushCountWrapsAround) {
    // T is 32 bits wide, as with one thread: once the threads' total passes 2^32 and starts
    // again from 0, a report is still due every PushesPerProgressDisplay pushes. One limit
    // deep enough to last: a new limit would start the count of the reports afresh.
    test::FixtureOptions options;
    options.adjust = [](PuzzleLayout& layout) {
        layout.progressInterval = 1000;
        layout.deadEndGroupSize = 1;
        layout.minPushes = 60;
    };
    test::PuzzleFixture f(support::FrozenSquareGrid, options);
    ASSERT_EQ(f.result, ResultOk);
    SearchContext& x = f.context();
    // About a second of polls: enough for many reports even where a sanitizer slows the search.
    support::ScriptedKeyboard keys({KeyCtrlQ}, 100);
    x.keyboard = &keys;
    ParallelSearch crew(4);
    const auto nearTheTop = [&] { x.pushCount = std::numeric_limits<std::uint32_t>::max() - 5000; };
    EXPECT_EQ(searchPushLimits(f.root(), f.layout, nearTheTop, &crew), ResultAborted);
    // Statistics lines of T below 2^31 came after the wrap; one of a limit searched to its
    // end would be followed by its result.
    std::istringstream lines(f.screen.str());
    int reports = 0;
    std::string previous;
    for (std::string line; std::getline(lines, line); previous = line) {
        if (line.rfind("No solution", 0) == 0 && previous.rfind("D=", 0) == 0)
            --reports;
        const auto at = line.find("  T=");
        if (line.rfind("D=", 0) == 0 && at != std::string::npos &&
            std::stoull(line.substr(at + 4)) < (1ull << 31))
            ++reports;
    }
    EXPECT_GE(reports, 3) << f.screen.str();
}

} // namespace
} // namespace kravix
