// The room bound: which room it takes on small boards, and the whole bound along optimal
// solutions, where it must never exceed the pushes still to come; a planted fault in its table
// must show there.
#include "board_helpers.h"
#include "board_rows.h"
#include "driver/board_solve.h"
#include "puzzle_fixture.h"
#include "search/push_search.h"
#include "support/fixture_puzzles.h"
#include "support/reference_solver.h"
#include "support/replay.h"
#include "tables/maze_pairs.h"
#include "tables/room_bound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kravix {
namespace {

using test::FixtureOptions;
using test::PuzzleFixture;
using test::rowsOf;
using test::sealed;
using test::solveFrom;
using test::textOf;

/// What enableRoomBound allows the table of a fixture of smallBudget.
constexpr std::uint64_t TableBytes = (32u << 20) / 8;

std::string fixtureText(const std::string& name) {
    return support::readWholeFile(std::string(KRAVIX_FIXTURE_DIR) + "/" + name);
}

FixtureOptions smallBudget() {
    FixtureOptions options;
    options.memoryMBytes = 32;
    return options;
}

/// A random board of a field and a room of homes beside it, joined by one door cell: 2 or 3
/// tokens in the field, away from its walls, and as many homes in the room.
std::string randomRoomPuzzle(std::mt19937& rng) {
    const unsigned n = 2 + rng() % 2;
    const unsigned field = 4 + rng() % 3, room = 3 + rng() % 2, h = 6 + rng() % 2;
    const unsigned w = field + room + 3;
    for (;;) {
        std::vector<std::string> rows(h, std::string(w, '#'));
        std::vector<std::pair<unsigned, unsigned>> inside;
        for (unsigned r = 1; r + 1 < h; ++r) {
            for (unsigned c = 1; c <= field; ++c)
                if (rng() % 100 >= 12)
                    rows[r][c] = ' ';
            for (unsigned c = field + 2; c < w - 1; ++c) {
                rows[r][c] = ' ';
                inside.push_back({r, c});
            }
        }
        rows[1 + rng() % (h - 2)][field + 1] = ' ';
        std::vector<std::pair<unsigned, unsigned>> open, clear;
        for (unsigned r = 1; r + 1 < h; ++r)
            for (unsigned c = 1; c <= field; ++c) {
                if (rows[r][c] != ' ')
                    continue;
                open.push_back({r, c});
                if (rows[r - 1][c] == ' ' && rows[r + 1][c] == ' ' && rows[r][c - 1] == ' ' &&
                    rows[r][c + 1] == ' ')
                    clear.push_back({r, c});
            }
        if (clear.size() < n || open.size() < n + 1)
            continue;
        std::shuffle(clear.begin(), clear.end(), rng);
        std::shuffle(inside.begin(), inside.end(), rng);
        for (unsigned i = 0; i < n; ++i) {
            rows[clear[i].first][clear[i].second] = '$';
            rows[inside[i].first][inside[i].second] = '.';
        }
        std::shuffle(open.begin(), open.end(), rng);
        for (const auto& [r, c] : open)
            if (rows[r][c] == ' ') {
                rows[r][c] = '@';
                break;
            }
        return textOf(rows);
    }
}

struct AlongSolution {
    unsigned positions = 0;
    unsigned above = 0;    ///< positions where the bound exceeds the pushes left
    unsigned stronger = 0; ///< positions where it beats the search's own bound
};

/// Replays the first `length` pushes of the context's history from the root and compares the
/// room bound of every position with the pushes still to come.
AlongSolution checkAlong(PuzzleFixture& f, unsigned length, const RoomBound& room, bool report) {
    SearchContext& x = f.context();
    const std::vector<PushRecord> pushes(x.pushHistory.begin(), x.pushHistory.begin() + length);
    AlongSolution seen;
    std::function<void(const Position&, unsigned)> step = [&](const Position& p, unsigned i) {
        const std::uint32_t bound = room.boundAt(p);
        ++seen.positions;
        if (bound > length - i) {
            ++seen.above;
            if (report)
                ADD_FAILURE() << "after " << i << " pushes: " << bound << " > " << length - i
                              << "\n"
                              << textOf(rowsOf(p, [](unsigned) { return true; }));
        }
        seen.stronger += bound > p.lowerBound;
        if (i == length)
            return;
        Position q(p, Position::ChildOf{});
        makePush(q, pushes[i].token, pushes[i].direction);
        x.updateLowerBound(q, q.tokens[pushes[i].token].slot, pushes[i].cell);
        q.resortToken(pushes[i].token);
        step(q, i + 1);
    };
    step(f.root(), 0);
    return seen;
}

/// Solves each board with the plain search and then with the room bound on, which must find
/// as few pushes; replays the plain solution against the bound. Answers the counts summed.
struct Sweep {
    AlongSolution along;
    unsigned solved = 0, withRoom = 0;
};

void sweepBoard(const std::string& text, int known, Sweep& sweep, bool expectSame) {
    SCOPED_TRACE(text);
    PuzzleFixture plain(text, smallBudget());
    ASSERT_EQ(plain.result, 0);
    const RoomBound room(plain.root(), TableBytes);
    const int length = solveFrom(plain, plain.root().lowerBound, static_cast<std::uint32_t>(known));
    ASSERT_EQ(length, known);
    ++sweep.solved;
    if (!room.found())
        return;
    ++sweep.withRoom;
    if (expectSame) {
        EXPECT_LE(room.boundAt(plain.root()), static_cast<std::uint32_t>(known));
    }
    const AlongSolution a = checkAlong(plain, static_cast<unsigned>(length), room, expectSame);
    sweep.along.positions += a.positions;
    sweep.along.above += a.above;
    sweep.along.stronger += a.stronger;

    PuzzleFixture strong(text, smallBudget());
    enableRoomBound(strong.root());
    ASSERT_NE(strong.context().roomBound, nullptr);
    const std::uint32_t first =
        std::max(strong.root().lowerBound, strong.context().roomBound->rootValue);
    const int found = solveFrom(strong, first, static_cast<std::uint32_t>(known) + 4);
    if (expectSame) {
        EXPECT_EQ(found, known);
    }
}

void sweepQuickFixtures(Sweep& sweep, bool expectSame) {
    const auto optimal = support::optimalPushes(fixtureText("optimal.tsv"));
    for (const char* file : {"microban-quick.txt", "boxoban-quick.txt"})
        for (const support::FixturePuzzle& puzzle : support::fixturePuzzles(fixtureText(file))) {
            SCOPED_TRACE(puzzle.label);
            const auto known = optimal.find(puzzle.label);
            ASSERT_NE(known, optimal.end());
            sweepBoard(textOf(sealed(puzzle.paddedRows())), known->second, sweep, expectSame);
        }
}

/// The rows of a drawn puzzle's text, each ended by a newline.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> rows;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        rows.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return rows;
}

/// Random room boards that the reference solves, with their fewest pushes.
std::vector<std::pair<std::vector<std::string>, int>> solvedRoomBoards(unsigned seed,
                                                                       std::size_t count) {
    std::vector<std::pair<std::vector<std::string>, int>> boards;
    std::mt19937 rng(seed);
    while (boards.size() < count) {
        const std::vector<std::string> rows = linesOf(randomRoomPuzzle(rng));
        const int truth = support::fewestPushes(rows, 40, 300000);
        if (truth >= 0)
            boards.push_back({rows, truth});
    }
    return boards;
}

void sweepRandomRooms(Sweep& sweep, bool expectSame, int rounds) {
    std::mt19937 rng(4242);
    for (int round = 0; round < rounds; ++round) {
        const std::string text = randomRoomPuzzle(rng);
        const std::vector<std::string> rows = linesOf(text);
        const int truth = support::fewestPushes(rows, 40, 300000);
        if (truth < 0)
            continue; // unsolvable, or beyond the reference's reach
        sweepBoard(text, truth, sweep, expectSame);
    }
}

TEST(RoomBound, NeverExceedsThePushesLeftOnTheQuickFixtures) {
    Sweep sweep;
    sweepQuickFixtures(sweep, true);
    EXPECT_EQ(sweep.along.above, 0u);
    EXPECT_GE(sweep.solved, 40u);
    EXPECT_GE(sweep.withRoom, 20u);
    EXPECT_GT(sweep.along.stronger, 0u);
}

TEST(RoomBound, NeverExceedsThePushesLeftOnRandomRoomPuzzles) {
    Sweep sweep;
    sweepRandomRooms(sweep, true, 300);
    EXPECT_EQ(sweep.along.above, 0u);
    EXPECT_GE(sweep.withRoom, 60u);
    EXPECT_GT(sweep.along.stronger, 0u);
}

// Every non-zero cost of the room's table, or of the pairs outside, one push too high: the
// replays must find positions where the bound exceeds the pushes left.
TEST(RoomBound, APlantedFaultInTheTableIsCaught) {
    plantedRoomFault = RoomFault::OneTooHigh;
    Sweep sweep;
    sweepRandomRooms(sweep, false, 80);
    plantedRoomFault = RoomFault::None;
    EXPECT_GT(sweep.along.above, 0u);
}

TEST(RoomBound, APlantedFaultInThePairsOutsideIsCaught) {
    plantedMazeFault = MazeFault::PairOneTooHigh;
    Sweep sweep;
    sweepRandomRooms(sweep, false, 80);
    plantedMazeFault = MazeFault::None;
    EXPECT_GT(sweep.along.above, 0u);
}

/// Solves the rows through the in-memory entry with StrongBound on and the given threads;
/// answers the pushes of the solution, checked by replaying its moves, or -1.
int solveInProcess(const std::vector<std::string>& rows, std::int32_t threads) {
    const test::SolvedRows solved = test::solveRows(
        rows, {.availableMemoryMBytes = 32, .threads = threads, .strongBound = true});
    const BoardReport& report = solved.report;
    if (report.result != BoardSolved)
        return -1;
    const support::ReplayResult replay = support::replayMoves(rows, solved.moves);
    EXPECT_TRUE(replay.ok) << replay.error;
    EXPECT_EQ(static_cast<std::uint32_t>(replay.pushes), report.pushes);
    return static_cast<int>(report.pushes);
}

// Through the in-memory entry, on one thread and on eight sharing the table: the fewest
// pushes, on random boards with a room of homes and on the quick fixtures.
TEST(RoomBound, TheInMemoryEntryFindsTheFewestPushesOnOneThreadAndOnEight) {
    auto boards = solvedRoomBoards(777, 25);
    const auto optimal = support::optimalPushes(fixtureText("optimal.tsv"));
    for (const support::FixturePuzzle& puzzle :
         support::fixturePuzzles(fixtureText("microban-quick.txt")))
        boards.push_back({sealed(puzzle.paddedRows()), optimal.at(puzzle.label)});
    for (const auto& [rows, truth] : boards) {
        SCOPED_TRACE(textOf(rows));
        for (const std::int32_t threads : {1, 8}) {
            SCOPED_TRACE(threads);
            EXPECT_EQ(solveInProcess(rows, threads), truth);
        }
    }
}

// Pairs a few pushes from the door taken for pairs that cannot get there: the search with
// StrongBound must then miss the fewest pushes of some random room boards.
TEST(RoomBound, APlantedFaultOfThePairsShowsInTheSearch) {
    const auto boards = solvedRoomBoards(31337, 25);
    plantedMazeFault = MazeFault::NearPairUnreachable;
    unsigned wrong = 0;
    for (const auto& [rows, truth] : boards) {
        const test::SolvedRows solved = test::solveRows(
            rows, {.availableMemoryMBytes = 32, .puzzleSeconds = 1, .strongBound = true});
        wrong += solved.report.result != BoardSolved ||
                 solved.report.pushes != static_cast<std::uint32_t>(truth);
    }
    plantedMazeFault = MazeFault::None;
    EXPECT_GT(wrong, 0u);
}

struct RoomCase {
    const char* name;
    std::vector<std::string> rows;
    bool found;
    unsigned homes;                                   ///< in the room
    std::vector<std::pair<unsigned, unsigned>> doors; ///< column, row
    std::vector<std::pair<unsigned, unsigned>> in;    ///< cells that must be in the room
};

TEST(RoomBound, TakesTheRoomOfTheHomesBehindItsDoors) {
    const std::vector<RoomCase> cases = {
        {"one door",
         {"############", "#       #  #", "# $  $  #. #", "#@        .#", "#   $   #. #",
          "#       #  #", "############"},
         true,
         3,
         // The gap in the wall is taken into the room: the cell before it splits the floor.
         {{7, 3}},
         {{8, 3}, {9, 2}, {10, 3}, {9, 4}, {10, 1}}},
        {"two doors",
         {"#############", "#       #   #", "# $  $   .. #", "#@      #   #", "#   $    .  #",
          "#       #   #", "#############"},
         true,
         3,
         {{8, 2}, {8, 4}},
         {{9, 2}, {10, 2}, {9, 4}}},
        {"homes spread over an open floor",
         {"##########", "#.      .#", "#  $  $  #", "#@       #", "#    $   #", "#.       #",
          "##########"},
         false,
         0,
         {},
         {}},
        // A small board is its own room, with no door at all.
        {"a board small enough to be the room",
         {"######", "#@$ .#", "#  $.#", "######"},
         true,
         2,
         {},
         {{2, 1}, {4, 2}}},
    };
    for (const RoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        PuzzleFixture f(textOf(c.rows), smallBudget());
        ASSERT_EQ(f.result, 0);
        const RoomBound room(f.root(), TableBytes);
        ASSERT_EQ(room.found(), c.found);
        if (!c.found) {
            EXPECT_EQ(room.boundAt(f.root()), 0u);
            continue;
        }
        EXPECT_EQ(room.roomHomes(), c.homes);
        std::vector<unsigned> doors(room.doorCells().begin(), room.doorCells().end());
        std::vector<unsigned> expected;
        for (const auto& [column, row] : c.doors)
            expected.push_back(f.cell(column, row));
        std::sort(doors.begin(), doors.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(doors, expected);
        for (const auto& [column, row] : c.in) {
            const std::vector<Cell>& cells = room.roomCells();
            EXPECT_NE(std::find(cells.begin(), cells.end(), f.cell(column, row)), cells.end())
                << column << "," << row;
        }
        EXPECT_LE(room.boundAt(f.root()), RoomBound::Unreachable);
    }
}

// The bound of a few hand-made positions, worked out by hand.
TEST(RoomBound, CountsTheRoomAndTheCheapestTokensOutside) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::uint32_t bound;
    };
    const std::vector<Case> cases = {
        {"filled", {"######", "#@ **#", "######"}, 0},
        {"one push left", {"######", "#@$.*#", "######"}, 1},
        // The pusher cannot get behind the token ahead.
        {"a blocked corridor", {"#######", "#@$$..#", "#######"}, RoomBound::Unreachable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PuzzleFixture f(textOf(c.rows), smallBudget());
        ASSERT_EQ(f.result, 0);
        const RoomBound room(f.root(), TableBytes);
        ASSERT_TRUE(room.found());
        EXPECT_EQ(room.boundAt(f.root()), c.bound);
    }
}

} // namespace
} // namespace kravix
