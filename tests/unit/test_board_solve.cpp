// The in-memory entry: boards in, push-optimal LURD out, with the codes of the plugin
// interface for every other outcome.
#include "driver/board_solve.h"
#include "support/fixture_puzzles.h"
#include "support/mazes.h"
#include "support/reference_solver.h"
#include "support/replay.h"
#include "types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kravix {
namespace {

using support::FixturePuzzle;

// The name is appended to KRAVIX_FIXTURE_DIR, a string that the build defines, so the tests do not
// depend on the directory they are started from.
std::string fixtureText(const std::string& name) {
    return support::readWholeFile(std::string(KRAVIX_FIXTURE_DIR) + "/" + name);
}

// `moves` is copied out of the buffer up to its first NUL. It stays empty without being read when
// the buffer size is 0.
struct Solved {
    BoardReport report;
    std::string moves;
};

// The rows are joined without separators and the width is taken from the first one, so they must
// all have the same length; levels with ragged rows go through paddedRows() first. No rows at all
// give a board of 0 x 0. The request holds bare pointers into `board` and `buffer`, which
// therefore have to live until solveBoard returns.
Solved solveRows(const std::vector<std::string>& rows, std::size_t bufferSize = 1 << 16,
                 const BoardSettings& settings = {}, std::function<bool()> stop = {}) {
    std::string board;
    for (const std::string& row : rows)
        board += row;
    // One byte more than solveBoard is told about. It has to be 'x' still after the call, which
    // shows a write past the end even for a size of 0. Filling the rest with 'x' as well means
    // that an empty `moves` from a nonzero size proves that a NUL was written at the front, not
    // that the buffer happened to start with one.
    std::vector<char> buffer(bufferSize + 1, 'x');
    BoardRequest request;
    request.width = rows.empty() ? 0 : static_cast<std::uint32_t>(rows[0].size());
    request.height = static_cast<std::uint32_t>(rows.size());
    request.board = board.data();
    request.solution = buffer.data();
    request.solutionSize = bufferSize;
    request.settings = settings;
    request.stop = std::move(stop);
    Solved solved{solveBoard(request), {}};
    if (bufferSize != 0)
        solved.moves = buffer.data();
    // Nothing is written beyond the buffer.
    EXPECT_EQ(buffer[bufferSize], 'x');
    return solved;
}

// The moves are judged by replaying them on the level, not against a stored text, so any solution
// with the proven number of pushes passes. The solver gets the padded rows and the replay the
// original grid; both read the same moves because each letter is a step relative to the pusher.
TEST(SolveBoard, QuickFixturesReplayToTheProvenPushCount) {
    const auto optimal = support::optimalPushes(fixtureText("optimal.tsv"));
    for (const char* file : {"microban-quick.txt", "boxoban-quick.txt"}) {
        SCOPED_TRACE(file);
        const auto puzzles = support::fixturePuzzles(fixtureText(file));
        // Guards against a fixture file that parses to few or no levels, for which the loop below
        // would pass without testing much.
        ASSERT_GE(puzzles.size(), 40u);
        std::uint64_t pushesMade = 0;
        for (const FixturePuzzle& puzzle : puzzles) {
            SCOPED_TRACE(puzzle.label);
            // Checked before at(), which would throw on a missing label and end the whole test
            // without this message.
            ASSERT_EQ(optimal.count(puzzle.label), 1u);
            const int pushes = optimal.at(puzzle.label);
            // The rows padded with spaces: the outside of the level is floor.
            const Solved solved = solveRows(puzzle.paddedRows());
            ASSERT_EQ(solved.report.result, BoardSolved) << solved.report.status;
            const auto replay = support::replayMoves(puzzle.grid, solved.moves);
            EXPECT_TRUE(replay.ok) << replay.error;
            EXPECT_EQ(replay.pushes, pushes);
            EXPECT_EQ(solved.report.pushes, static_cast<std::uint32_t>(pushes));
            // The report counts the letters alone, without the closing NUL.
            EXPECT_EQ(solved.report.moves, solved.moves.size());
            EXPECT_EQ(solved.report.status, "Solved: " + std::to_string(pushes) + " pushes, " +
                                                std::to_string(solved.moves.size()) + " moves");
            EXPECT_GT(solved.report.statesStored, 0u);
            pushesMade += solved.report.pushesMade;
        }
        // The console's search, push for push: the sum of the T statistics is the one that the
        // console programs print for the same files.
        const std::string program = KRAVIX_CELL_BITS == 16 ? "lkravix" : "kravix";
        // Stays 0 when no line names this program and this file, so a missing record makes the
        // comparison below fail as soon as any push was counted. Lines that do not parse as two
        // words and a number are skipped. The sum can be compared exactly because the default
        // settings search on one thread; the tests with several threads ask only for a nonzero
        // count.
        std::uint64_t recorded = 0;
        for (const std::string& line : support::textLines(fixtureText("fingerprint.txt"))) {
            std::istringstream in(line);
            std::string name, level;
            std::uint64_t sum = 0;
            if (in >> name >> level >> sum && name == program && level == file)
                recorded = sum;
        }
        EXPECT_EQ(pushesMade, recorded);
    }
}

// In the first board the ring of spaces touches the border but walls keep the pusher from it, so
// it does no harm. In the second the gap is at column 4 of the bottom row, while the pusher at
// column 1 stands behind the token at column 2. The level is refused all the same, so a token in
// the way does not count as a seal.
TEST(SolveBoard, TheOutsideMayBeFloorButTheLevelMustBeClosed) {
    const Solved inside = solveRows({"       ", " ##### ", " #@$.# ", " ##### ", "       "});
    EXPECT_EQ(inside.report.result, BoardSolved) << inside.report.status;
    EXPECT_EQ(inside.moves, "R");
    // Floor that the pusher can reach through a gap in the wall is no outside.
    const Solved open = solveRows({"#######", "#@$.  #", "#### ##"});
    EXPECT_EQ(open.report.result, BoardInvalid);
    EXPECT_EQ(open.report.status, "Invalid level: Perimeter not sealed");
    EXPECT_EQ(open.moves, "");
}

TEST(SolveBoard, InvalidBoardsAnswerTwo) {
    // Each text must match exactly, and some boards also fix which complaint wins. "#@ .#" has 0
    // tokens and 1 home, so its counts differ too, yet the answer is the one about zero tokens.
    const struct {
        std::vector<std::string> rows;
        const char* status;
    } cases[] = {
        {{"#####", "# $.#", "#####"}, "Invalid level: Location of Tobble not specified"},
        {{"######", "#@$.@#", "######"}, "Invalid level: Multiple Tobble locations specified"},
        {{"#####", "#@$.#", "##X##"}, "Invalid level: Illegal character in layout"},
        {{"#####", "#@$.#", "##;##"}, "Invalid level: Illegal character in layout"},
        {{"######", "#@$$.#", "######"}, "Invalid level: Token count/home-cell count mismatch"},
        {{"#####", "#@ .#", "#####"}, "Invalid level: Zero tokens defined"},
        {{"#@$.#"}, "Invalid level: Perimeter not sealed"},
        {{}, "Invalid level: Zero columns defined"},
    };
    for (const auto& c : cases) {
        const Solved solved = solveRows(c.rows);
        EXPECT_EQ(solved.report.result, BoardInvalid) << c.status;
        EXPECT_EQ(solved.report.status, c.status);
        EXPECT_EQ(solved.moves, "");
    }
}

TEST(SolveBoard, BoardsBeyondTheLimitsAnswerOne) {
    // Wider or higher than 127 cells.
    const std::string wall(128, '#');
    // 4 + 123 + 1 = 128 characters, the same as the walls above and below: one more than the limit
    // of 127.
    const std::string row = "#@$." + std::string(123, ' ') + "#";
    Solved solved = solveRows({wall, row, wall});
    EXPECT_EQ(solved.report.result, BoardTooLarge);
    EXPECT_EQ(solved.report.status, "Too large: 128 x 3 cells, at most 127 x 127");
    // The same limit for the height: 128 rows of 3 cells, with the pusher, token and home in a
    // closed column.
    std::vector<std::string> tall(128, "# #");
    tall.front() = tall.back() = "###";
    tall[1] = "#@#";
    tall[2] = "#$#";
    tall[3] = "#.#";
    EXPECT_EQ(solveRows(tall).report.result, BoardTooLarge);
    // 256 tokens, each on a home: more than the model numbers.
    std::vector<std::string> many(19, "#" + std::string(15, '*') + "#");
    many.front() = many.back() = std::string(17, '#');
    many[1] = "#@" + std::string(14, '*') + "#";
    // This brings the count to 256. Row 1 has 14 tokens beside the pusher, the 16 full rows have
    // 15 each, which makes 254, and this row adds 2. It goes in before the last row to keep the
    // board closed, and makes it 17 x 20.
    many.insert(many.end() - 1, "#" + std::string(2, '*') + std::string(13, ' ') + "#");
    solved = solveRows(many);
    EXPECT_EQ(solved.report.result, BoardTooLarge);
    // Which limit is met first depends on the width of a cell number. The board has 340 cells, too
    // many for the narrow build, which stops there; the 16-bit build accepts them and goes on to
    // refuse the 256 tokens.
    if (KRAVIX_CELL_BITS == 16)
        EXPECT_EQ(solved.report.status,
                  "Too large: Too many tokens or home cells in puzzle (at most 255 each)");
    else
        EXPECT_EQ(solved.report.status, "Too large: 17 x 20 cells, at most 255 cells");
}

TEST(SolveBoard, ASolutionLongerThanTheBufferAnswersFive) {
    const std::vector<std::string> rows = {"######", "#@   #", "#  $ #", "#   .#", "######"};
    const Solved full = solveRows(rows);
    ASSERT_EQ(full.report.result, BoardSolved) << full.report.status;
    const std::size_t length = full.moves.size();
    // Keeps the sizes tried below apart: `length`, 1 and 0 are then three different cases.
    ASSERT_GT(length, 2u);
    // The moves and their NUL fit exactly.
    const Solved exact = solveRows(rows, length + 1);
    EXPECT_EQ(exact.report.result, BoardSolved);
    EXPECT_EQ(exact.moves, full.moves);
    // With `length` bytes the letters would fit but not their NUL, and with 1 byte there is room
    // for the NUL only. With 0 nothing may be written, and the guard byte in solveRows is what
    // checks that. The report still gives the full counts, so a caller can learn the size it
    // needs, moves + 1, from the failed call.
    for (std::size_t size : {length, std::size_t{1}, std::size_t{0}}) {
        const Solved tiny = solveRows(rows, size);
        EXPECT_EQ(tiny.report.result, BoardBufferTooSmall) << size;
        EXPECT_EQ(tiny.moves, "");
        EXPECT_EQ(tiny.report.pushes, full.report.pushes);
        EXPECT_EQ(tiny.report.moves, length);
        EXPECT_EQ(tiny.report.status,
                  full.report.status + "; the solution does not fit the buffer");
    }
}

// The token sits in a corner. Pushing it right or down would need the pusher inside the wall to
// its left or above it, so it can never leave for the home two cells away.
TEST(SolveBoard, AProvedDeadEndAnswersThree) {
    const Solved solved = solveRows({"#####", "#$ .#", "#@  #", "#####"});
    EXPECT_EQ(solved.report.result, BoardNoSolution);
    EXPECT_EQ(solved.report.status, "No solution: the level cannot be solved in up to " +
                                        std::to_string(PushMaximum) + " pushes");
}

// The values stand in the order memory in megabytes, dead-end group size, seconds, threads. Each
// entry has exactly one of them just outside its range, so none can be refused on account of
// another. Unlike readBoardSettings, which adjusts a number to the nearest bound, solveBoard
// refuses it.
TEST(SolveBoard, SettingsOutsideTheirRangesAnswerSix) {
    const std::vector<std::string> rows = {"#####", "#@$.#", "#####"};
    for (const BoardSettings& settings :
         {BoardSettings{0, 3, 0}, BoardSettings{2048, 3, 0}, BoardSettings{128, 0, 0},
          BoardSettings{128, 256, 0}, BoardSettings{128, 3, -1},
          BoardSettings{128, 3, TimeLimitMaximum + 1}, BoardSettings{128, 3, 0, -1},
          BoardSettings{128, 3, 0, ThreadsMaximum + 1}}) {
        const Solved solved = solveRows(rows, 100, settings);
        EXPECT_EQ(solved.report.result, BoardBadSettings);
        EXPECT_EQ(solved.report.status, "Invalid settings");
    }
    // The upper bounds themselves are accepted: 2047 where 2048 failed, 255 where 256 failed.
    EXPECT_EQ(solveRows(rows, 100, BoardSettings{2047, 255, TimeLimitMaximum}).report.result,
              BoardSolved);
    EXPECT_EQ(solveRows(rows, 100, BoardSettings{128, 3, 0, ThreadsMaximum}).report.result,
              BoardSolved);
}

TEST(SolveBoard, SeveralThreadsGiveTheProvenPushCount) {
    const auto optimal = support::optimalPushes(fixtureText("optimal.tsv"));
    const auto puzzles = support::fixturePuzzles(fixtureText("boxoban-quick.txt"));
    ASSERT_GE(puzzles.size(), 40u);
    // 0 is a valid thread count too, and has to solve the same levels as an explicit number.
    for (std::int32_t threads : {3, 0}) {
        for (const FixturePuzzle& puzzle : puzzles) {
            SCOPED_TRACE(puzzle.label + " with " + std::to_string(threads) + " threads");
            const int pushes = optimal.at(puzzle.label);
            const Solved solved =
                solveRows(puzzle.paddedRows(), 1 << 16, BoardSettings{128, 3, 0, threads});
            ASSERT_EQ(solved.report.result, BoardSolved) << solved.report.status;
            const auto replay = support::replayMoves(puzzle.grid, solved.moves);
            EXPECT_TRUE(replay.ok) << replay.error;
            EXPECT_EQ(replay.pushes, pushes);
            EXPECT_EQ(solved.report.pushes, static_cast<std::uint32_t>(pushes));
            EXPECT_GT(solved.report.pushesMade, 0u);
        }
    }
}

TEST(SolveBoard, QuickFixturesKeepTheirPushCountsWithCorralPruning) {
    const auto optimal = support::optimalPushes(fixtureText("optimal.tsv"));
    for (const char* file : {"microban-quick.txt", "boxoban-quick.txt"}) {
        const auto puzzles = support::fixturePuzzles(fixtureText(file));
        ASSERT_GE(puzzles.size(), 40u);
        for (std::int32_t threads : {1, 3}) {
            BoardSettings settings;
            settings.threads = threads;
            settings.corralPruning = true;
            // Summed over the whole file, because a single small level may offer nothing to prune.
            std::uint64_t positions = 0, pruned = 0;
            for (const FixturePuzzle& puzzle : puzzles) {
                SCOPED_TRACE(puzzle.label + " with " + std::to_string(threads) + " threads");
                const int pushes = optimal.at(puzzle.label);
                const Solved solved = solveRows(puzzle.paddedRows(), 1 << 16, settings);
                ASSERT_EQ(solved.report.result, BoardSolved) << solved.report.status;
                const auto replay = support::replayMoves(puzzle.grid, solved.moves);
                EXPECT_TRUE(replay.ok) << replay.error;
                EXPECT_EQ(replay.pushes, pushes);
                EXPECT_EQ(solved.report.pushes, static_cast<std::uint32_t>(pushes));
                // The counters are nested: dead ends are among the pruned positions, and those
                // among the positions examined.
                EXPECT_LE(solved.report.corralPruned, solved.report.corralPositions);
                EXPECT_LE(solved.report.corralDeadEnds, solved.report.corralPruned);
                positions += solved.report.corralPositions;
                pruned += solved.report.corralPruned;
            }
            // The rule was at work, on the threads' positions too.
            EXPECT_GT(pruned, 0u) << file << " with " << threads << " threads";
            // Strictly greater: the rule must also have left at least one examined position
            // unpruned.
            EXPECT_GT(positions, pruned) << file << " with " << threads << " threads";
        }
    }
    // Without the key nothing is decided.
    const Solved off =
        solveRows(support::fixturePuzzles(fixtureText("microban-quick.txt"))[0].paddedRows());
    EXPECT_EQ(off.report.corralPositions, 0u);
}

// An empty file gives no rows instead of an access to puzzles[0]; solveRows then reports an
// invalid level and the test fails with a message. The grid is used unpadded, so the rows of this
// level must already have one length.
std::vector<std::string> longSolveRows() {
    const auto puzzles = support::fixturePuzzles(fixtureText("long-solve.txt"));
    return puzzles.empty() ? std::vector<std::string>{} : puzzles[0].grid;
}

TEST(SolveBoard, TheStopTestIsAskedOnTheCallingThreadAFewTimesASecondAndStops) {
    using Clock = std::chrono::steady_clock;
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<Clock::time_point> calls;
    bool otherThread = false;
    const Clock::time_point start = Clock::now();
    // Answers true on the third call only. A fourth call would mean that the search went on after
    // being told to stop, and the check for exactly 3 calls would catch it.
    const Solved solved = solveRows(longSolveRows(), 1 << 16, {}, [&] {
        calls.push_back(Clock::now());
        otherThread = otherThread || std::this_thread::get_id() != caller;
        return calls.size() == 3;
    });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(solved.report.result, BoardStopped) << solved.report.status;
    EXPECT_EQ(solved.report.status, "Stopped");
    EXPECT_EQ(solved.moves, "");
    EXPECT_FALSE(otherThread);
    ASSERT_EQ(calls.size(), 3u);
    // Never more often than every StopTestMillis, and stopped within a second of the answer.
    Clock::time_point previous = start;
    // The first gap is measured from the start of the solve, so the first question must wait its
    // turn as well. The 5 ms are slack for the clock; three gaps make the 15 ms allowed in the
    // total below.
    for (const Clock::time_point& call : calls) {
        EXPECT_GE(call - previous, std::chrono::milliseconds(StopTestMillis - 5));
        previous = call;
    }
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - calls.back()).count(), 1.0);
    EXPECT_LT(seconds, 5.0);
    EXPECT_GT(solved.report.pushesMade, 0u);
    EXPECT_GE(solved.report.millis, 3 * StopTestMillis - 15);
}

TEST(SolveBoard, TheTimeLimitAnswersEight) {
    // Threads may meet a solution of the long solve early: only an endless search is sure to
    // reach the limit.
    std::vector<std::string> endless;
    std::istringstream lines(support::FrozenSquareGrid);
    for (std::string line; std::getline(lines, line);)
        endless.push_back(line);
    for (std::int32_t threads : {1, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        BoardSettings settings;
        settings.puzzleSeconds = 1;
        settings.threads = threads;
        const Solved solved = solveRows(endless, 1 << 16, settings);
        EXPECT_EQ(solved.report.result, BoardTimeLimit) << solved.report.status;
        EXPECT_EQ(solved.report.status, "Time limit reached");
        EXPECT_GE(solved.report.millis, 1000u);
        // The limit is one second; the other two leave time for the search to notice it and for
        // the threads to end.
        EXPECT_LT(solved.report.millis, 3000u);
    }
}

TEST(SolveBoard, FewestMovesGiveTheReferenceMovesAndSayWhetherTheyAreProved) {
    for (const char* file : {"microban-quick.txt", "boxoban-quick.txt"}) {
        const auto puzzles = support::fixturePuzzles(fixtureText(file));
        for (std::int32_t threads : {1, 3}) {
            for (const FixturePuzzle& puzzle : puzzles) {
                SCOPED_TRACE(puzzle.label + " with " + std::to_string(threads) + " threads");
                // The order matters: fewest pushes first, then fewest moves among the solutions
                // with that many pushes. Asking for fewest moves must never cost an extra push.
                const auto [pushes, moves] = support::fewestPushesThenMoves(puzzle.grid, 200);
                const Solved solved = solveRows(puzzle.paddedRows(), 1 << 16,
                                                BoardSettings{128, 3, 0, threads, true});
                ASSERT_EQ(solved.report.result, BoardSolved) << solved.report.status;
                EXPECT_TRUE(solved.report.fewestMoves);
                EXPECT_EQ(solved.report.status, "Solved: " + std::to_string(pushes) + " pushes, " +
                                                    std::to_string(moves) + " moves; fewest moves");
                EXPECT_EQ(solved.moves.size(), static_cast<std::size_t>(moves));
                const auto replay = support::replayMoves(puzzle.grid, solved.moves);
                EXPECT_TRUE(replay.ok) << replay.error;
                EXPECT_EQ(replay.pushes, pushes);
            }
        }
    }
    // XSokoban 55: the pushes come at once (two thirds of a second even under the sanitizers),
    // the moves take far longer (over half a minute on four threads); a limit of five seconds
    // stops them with a solution that replays.
    const auto levels = support::fixturePuzzles(
        support::readWholeFile(std::string(KRAVIX_FIXTURE_DIR) + "/../../levels/xsokoban90.txt"));
    const auto level = std::find_if(levels.begin(), levels.end(), [](const FixturePuzzle& p) {
        return p.label == "XSokoban 55";
    });
    // The iterator is dereferenced below, so a missing level has to end the test here.
    ASSERT_NE(level, levels.end());
    for (std::int32_t threads : {1, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const Solved solved =
            solveRows(level->paddedRows(), 1 << 16, BoardSettings{1024, 3, 5, threads, true});
        // Solved, not BoardTimeLimit: when the limit strikes, a solution with the fewest pushes is
        // already in hand, and only the proof about its moves is given up. The number of moves may
        // vary with the moment of the stop, so the expected status is built from the moves
        // returned, while the 120 pushes are fixed.
        ASSERT_EQ(solved.report.result, BoardSolved) << solved.report.status;
        EXPECT_FALSE(solved.report.fewestMoves);
        EXPECT_EQ(solved.report.status, "Solved: 120 pushes, " +
                                            std::to_string(solved.moves.size()) +
                                            " moves; moves not proved fewest: stopped");
        const auto replay = support::replayMoves(level->grid, solved.moves);
        EXPECT_TRUE(replay.ok) << replay.error;
        EXPECT_EQ(replay.pushes, 120);
    }
}

TEST(ReadBoardSettings, TheConsoleNamesAndRangesInSetupAndTheBuildSection) {
    // `MinPushes=abc` is no number, yet it must leave no message: a console key that the board
    // settings do not use is passed over.
    std::istringstream ini("[Setup]\nAvailableMemoryMBytes=300\nDeadEndGroupSize=999\n"
                           "MinPushes=abc\n[" +
                           std::string(BuildSetupSection) +
                           "]\nPuzzleSeconds=60\nThreads=300\nMoves=fewest\n");
    BoardSettings settings;
    std::string messages;
    // An adjusted number is only a warning, so the answer is still true.
    EXPECT_TRUE(readBoardSettings(ini, settings, messages));
    EXPECT_EQ(settings.availableMemoryMBytes, 300);
    EXPECT_EQ(settings.deadEndGroupSize, 255);
    EXPECT_EQ(settings.puzzleSeconds, 60);
    EXPECT_EQ(settings.threads, 256);
    EXPECT_TRUE(settings.fewestMoves);
    EXPECT_EQ(messages,
              "Warning: Adjusting value 999 of DeadEndGroupSize to 255 [range: 1 to 255]\n"
              "Warning: Adjusting value 300 of Threads to 256 [range: 0 to 256]\n");

    // Reading goes on after an error, so all three lines are reported in one pass. A value that
    // cannot be understood leaves the default in place (128 megabytes, any moves), while -5 is a
    // number and is moved to the bound 0. The two errors make the answer false; the warning alone
    // would not.
    std::istringstream bad("[Setup]\nAvailableMemoryMBytes=lots\nPuzzleSeconds=-5\nMoves=all\n");
    BoardSettings kept;
    messages.clear();
    EXPECT_FALSE(readBoardSettings(bad, kept, messages));
    EXPECT_EQ(kept.availableMemoryMBytes, 128);
    EXPECT_EQ(kept.puzzleSeconds, 0);
    EXPECT_EQ(kept.threads, 1);
    EXPECT_FALSE(kept.fewestMoves);
    EXPECT_EQ(messages,
              "Error: Invalid value syntax for AvailableMemoryMBytes [expected: number]\n"
              "Warning: Adjusting value -5 of PuzzleSeconds to 0 [range: 0 to 4294967]\n"
              "Error: Value \"all\" of Moves is invalid [expected: \"any\" or \"fewest\"]\n");
}

} // namespace
} // namespace kravix
