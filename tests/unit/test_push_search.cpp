// The push search's own rules: the legality tests of a push, the solved test with a
// termination cell, the state check period, the progress check and its keys, and what the
// printers make of a push history.
#include "puzzle_fixture.h"

#include "output/move_rebuild.h"
#include "output/printers.h"
#include "platform/keyboard.h"
#include "search/dead_end_search.h"
#include "search/progress.h"
#include "search/push_search.h"
#include "support/scripted_keyboard.h"

#include <gtest/gtest.h>

#include <deque>

namespace kravix::test {
namespace {

using support::ScriptedKeyboard;

struct KindCase {
    const char* name;
    const char* grid;
    unsigned column, row; ///< the token pushed
    int direction;
    int kind;
};

class PushKindTest : public testing::TestWithParam<KindCase> {};

TEST_P(PushKindTest, LocalTestsDecideTheKind) {
    const KindCase& c = GetParam();
    PuzzleFixture f(c.grid);
    ASSERT_EQ(f.result, 0);
    const unsigned target = f.cell(c.column, c.row) + f.context().directionOffset[c.direction];
    if (std::string(c.name).rfind("Frozen", 0) == 0) {
        ASSERT_EQ(f.root().cells[target].flags & (CellDead | CellLocked), 0) << "not a square case";
    }
    EXPECT_EQ(pushKind(f.root(), f.cell(c.column, c.row), c.direction), c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PushKindTest,
    testing::Values(
        KindCase{"Ordinary", "#######\n#@$  .#\n#     #\n#######\n", 2, 1, 2, 1},
        // The cell in the corner can never be left again.
        KindCase{"OntoADeadCell", "######\n#  $@#\n#.   #\n######\n", 3, 1, 0, 1},
        KindCase{"IntoTheCorner", "#####\n# $@#\n#.  #\n#####\n", 2, 1, 0, 0},
        KindCase{"TargetBlocked", "#######\n#@$$ .#\n#    .#\n#######\n", 2, 1, 2, 0},
        KindCase{"PusherCellBlocked", "#######\n#$$ ..#\n#@    #\n#######\n", 2, 1, 0, 0},
        // The pusher stands on the far side of a wall and cannot get behind the token.
        KindCase{"PusherCannotGetThere", "#######\n# $ #@#\n#.  ###\n#######\n", 2, 1, 2, 0},
        // Pushing a token against the wall beside another token freezes the square they
        // make with the wall: allowed only with every token of it on a home.
        KindCase{"FrozenOffHome", "#######\n#. $ .#\n# $   #\n# @   #\n#######\n", 2, 2, 1, 0},
        KindCase{"FrozenBesideATokenOffHome", "######\n# .$.#\n# $  #\n# @  #\n######\n", 2, 2, 1,
                 0},
        KindCase{"FrozenAllHome", "######\n# .* #\n# $  #\n# @  #\n######\n", 2, 2, 1, 2}),
    [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST(PushSearch, ASolvedRootNeedsNoPushAtAnyLimit) {
    PuzzleFixture f("#####\n#@*.#\n#####\n");
    for (unsigned limit : {0u, 3u}) {
        f.context().prepareSearch(true, false);
        EXPECT_EQ(runIteration(f.root(), limit), ResultOk);
        EXPECT_EQ(f.context().solutionLength, 0u);
        EXPECT_EQ(f.context().pushCount, 0u);
    }
}

TEST(PushSearch, AnUnreachableTerminationCellKeepsItPushing) {
    const char* grid = "########\n#   #  #\n#@  * .#\n#   #  #\n########\n";
    PuzzleFixture f(grid, {.adjust = [](PuzzleLayout& l) { l.terminationCell = 1 * 8 + 6; }});
    SearchContext& x = f.context();
    x.prepareSearch(false, false);
    EXPECT_EQ(runIteration(f.root(), 0), ResultNoSolution);
    EXPECT_EQ(runIteration(f.root(), 1), ResultNoSolution);
    EXPECT_EQ(runIteration(f.root(), 2), ResultOk);
    EXPECT_EQ(x.solutionLength, 2u);
    EXPECT_EQ(x.pushHistory[1].cell, f.cell(5, 2));
}

TEST(PushSearch, StatesAreStoredAtMultiplesOfThePeriodOnly) {
    const char* grid = "###########\n#@$      .#\n###########\n";
    for (unsigned period : {1u, 3u, 20u}) {
        PuzzleFixture f(grid);
        f.context().storagePeriod = period;
        f.context().prepareSearch(false, false);
        ASSERT_EQ(runIteration(f.root(), 7), ResultOk);
        // One line of seven pushes: depths 0 to 6 are searched (7 is solved), and every
        // period-th of them is stored.
        EXPECT_EQ(f.context().states->size(), 6 / period + 1) << period;
    }
}

TEST(ProgressCheck, ReportsEveryIntervalAndQuitsOnCtrlQ) {
    PuzzleFixture f("###########\n#@$      .#\n###########\n");
    SearchContext& x = f.context();
    ScriptedKeyboard keys({'a', 'b', KeyCtrlQ, 'c'});
    x.keyboard = &keys;
    x.progressInterval = 2;
    x.prepareSearch(false, true);
    resetKeyboardCountdown();
    EXPECT_EQ(runIteration(f.root(), 7), ResultAborted);
    EXPECT_TRUE(x.quitRequested());
    EXPECT_EQ(x.pushCount, 1u); // the first check finds the keys and stops the descent
    EXPECT_EQ(keys.keys, std::deque<int>{'c'});
    EXPECT_EQ(f.screen.str(), "D=7  T=1  M=" + std::to_string(x.stateCapacity) +
                                  "  U=1  R=0\nFirst pushes: 2,1R \n\n1 pushes\n"
                                  "###########\n# @$     .#\n###########\n\n");
    // Once a quit is requested, every later check refuses at once.
    x.solutionCount = 0;
    EXPECT_EQ(runIteration(f.root(), 7), ResultAborted);
}

// A report comes exactly when T is a multiple of the interval, also when T grows by more than
// one between two checks or comes round past the top of its range.
TEST(ProgressCheck, ReportsAtEveryMultipleOfTheInterval) {
    struct Case {
        std::uint32_t interval, start, step;
    };
    for (const Case c : {Case{7, 0, 1}, Case{7, UINT32_MAX - 40, 1}, Case{7, UINT32_MAX - 40, 3},
                         Case{1000, UINT32_MAX - 2500, 1}, Case{1000, 123456, 7}}) {
        PuzzleFixture f("###########\n#@$      .#\n###########\n");
        SearchContext& x = f.context();
        ScriptedKeyboard keys;
        x.keyboard = &keys;
        x.prepareSearch(false, true);
        x.progressInterval = c.interval;
        x.pushCount = c.start;
        x.progressDue = 0;
        unsigned reports = 0;
        for (int i = 0; i < 3000; ++i) {
            x.pushCount += c.step;
            f.screen.str("");
            ASSERT_TRUE(progressCheck(f.root()));
            const bool reported = !f.screen.str().empty();
            EXPECT_EQ(reported, x.pushCount % c.interval == 0)
                << c.interval << " " << c.start << " T=" << x.pushCount;
            reports += reported;
        }
        EXPECT_GT(reports, 0u) << c.interval << " " << c.start;
    }
}

TEST(ProgressCheck, AnotherKeyOnlyReports) {
    PuzzleFixture f("###########\n#@$      .#\n###########\n");
    SearchContext& x = f.context();
    ScriptedKeyboard keys({'x'});
    x.keyboard = &keys;
    x.prepareSearch(false, true);
    resetKeyboardCountdown();
    EXPECT_EQ(runIteration(f.root(), 7), ResultOk);
    EXPECT_EQ(x.solutionLength, 7u);
    EXPECT_NE(f.screen.str().find("\n1 pushes\n"), std::string::npos);
}

void setHistory(SearchContext& x, std::initializer_list<PushRecord> pushes) {
    unsigned i = 0;
    for (const PushRecord& push : pushes)
        x.pushHistory[i++] = push;
    x.solutionLength = i;
    x.depth = 0;
}

TEST(Printers, PushesRightAlignedEightToALine) {
    PuzzleFixture f("##############\n#@$         .#\n##############\n");
    SearchContext& x = f.context();
    for (unsigned n : {0u, 3u, 8u, 9u}) {
        for (unsigned i = 0; i < n; ++i)
            x.pushHistory[i] = {static_cast<Cell>(f.cell(2 + i, 1)), 2, 0};
        x.solutionLength = n;
        f.screen.str("");
        printSolutionPushes(f.root());
        std::string expected = "Solution pushes: " + std::to_string(n) + "\n";
        for (unsigned i = 0; i < n; ++i) {
            const std::string push = std::to_string(2 + i) + ",1R ";
            expected += std::string(8 - push.size(), ' ') + push;
            if (i == 7)
                expected += "\n";
        }
        if (n % 8 != 0 || n == 0)
            expected += "\n";
        EXPECT_EQ(f.screen.str(), expected) << n;
    }
}

TEST(Printers, StatisticsOnlyOncePushesWereMadeAndFirstPushesOnlyInsideASearch) {
    PuzzleFixture f("#######\n#@$ . #\n#*    #\n#######\n");
    SearchContext& x = f.context();
    printStatistics(f.root());
    EXPECT_EQ(f.screen.str(), "");
    x.pushCount = 12;
    x.pushLimit = 4;
    setHistory(x, {{static_cast<Cell>(f.cell(2, 1)), 2, 0}});
    printStatistics(f.root());
    const std::string line = "D=4  T=12  M=" + std::to_string(x.stateCapacity) + "  U=0  R=0\n";
    EXPECT_EQ(f.screen.str(), line);
    x.depth = 1;
    printStatistics(f.root());
    EXPECT_EQ(f.screen.str(), line + line + "First pushes: 2,1R \n");
}

TEST(Printers, MazeCharacters) {
    PuzzleFixture g("#######\n#+$ . #\n#*    #\n#######\n");
    printMaze(g.root());
    EXPECT_EQ(g.screen.str(), "#######\n#+$ . #\n#*    #\n#######\n");
}

TEST(MoveRebuild, AmongEqualWalksTheLastFoundWins) {
    // The walk right, right, down, down is found first; down, down, right, right ties with it
    // in length and turns, and the later one is kept.
    PuzzleFixture f("#######\n#@    #\n#     #\n#   $.#\n#     #\n#######\n");
    SearchContext& x = f.context();
    setHistory(x, {{static_cast<Cell>(f.cell(4, 3)), 2, 0}});
    Position work(f.root(), Position::ChildOf{});
    MoveList moves;
    ASSERT_TRUE(rebuildMoves(work, moves));
    EXPECT_EQ(moves, (MoveList{3, 3, 2, 2, -3}));
}

TEST(MoveRebuild, WalksGoAroundTokensAndPushesInLineNeedNoWalk) {
    PuzzleFixture f("#######\n#     #\n# $   #\n# @ $ #\n#.   .#\n#######\n");
    SearchContext& x = f.context();
    // Token 1 (4,3) pushed down needs the pusher at (4,2); then token 0 at (2,2) pushed down
    // twice needs it at (2,1), from where the second push follows at once.
    setHistory(x, {{static_cast<Cell>(f.cell(4, 3)), 3, 1},
                   {static_cast<Cell>(f.cell(2, 2)), 3, 0},
                   {static_cast<Cell>(f.cell(2, 3)), 3, 0}});
    Position work(f.root(), Position::ChildOf{});
    MoveList moves;
    ASSERT_TRUE(rebuildMoves(work, moves));
    EXPECT_EQ(std::count_if(moves.begin(), moves.end(), [](int m) { return m < 0; }), 3);
    EXPECT_EQ(moves.back(), -4);
    EXPECT_EQ(moves[moves.size() - 2], -4);
}

TEST(MoveRebuild, ASolutionWithoutPushesHasNoMoves) {
    PuzzleFixture f("#####\n#@*.#\n#####\n");
    Position work(f.root(), Position::ChildOf{});
    MoveList moves{1, 2};
    EXPECT_TRUE(rebuildMoves(work, moves));
    EXPECT_TRUE(moves.empty());
}

TEST(DeadEndHelpers, CombinationsInLexicographicOrder) {
    std::vector<unsigned> indexes{0, 1};
    std::vector<std::vector<unsigned>> seen{indexes};
    while (nextCombination(indexes, 2, 4, 1))
        seen.push_back(indexes);
    EXPECT_EQ(seen,
              (std::vector<std::vector<unsigned>>{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}));
}

TEST(DeadEndHelpers, ProgressBaseIsTheBinomialOrZero) {
    EXPECT_EQ(progressBase(15, 3), 455u);
    EXPECT_EQ(progressBase(15, 2), 105u);
    EXPECT_EQ(progressBase(2, 3), 0u);     // fewer elements than the group size
    EXPECT_EQ(progressBase(1000, 10), 0u); // far beyond 32 bits
}

} // namespace
} // namespace kravix::test
