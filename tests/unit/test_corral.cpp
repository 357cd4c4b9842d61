// The corral analysis of CorralPruning on small drawn positions: which areas and tokens make
// a corral, its candidate pushes, the inward and pushable tests, whether it must be opened, and
// the rule's verdict.
#include "tables/corral.h"
#include "tables/position.h"
#include "tables/search_context.h"

#include "puzzle_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <utility>
#include <vector>

namespace kravix {
namespace {

using test::PuzzleFixture;

using Places = std::vector<std::pair<unsigned, unsigned>>; // (column, row)

// Places count from (0, 0) at the top left wall, so (4, 2) is the fifth character of the third
// drawn line. The result is sorted because the tests compare whole vectors: expected places may be
// listed in any order, but what they are compared with must be ascending by cell.
std::vector<Cell> cellsOf(const PuzzleFixture& f, const Places& places) {
    std::vector<Cell> cells;
    for (const auto& [column, row] : places)
        cells.push_back(static_cast<Cell>(f.cell(column, row)));
    std::sort(cells.begin(), cells.end());
    return cells;
}

// What corralsOf must report for one starting area. An area can take in others, so two areas may
// report the same corral: in the second drawing the areas of (3, 1) and (5, 1) both end with three
// cells and two tokens. In the table, a verdict other than None appears only where inward,
// pushable and needsWork hold together.
struct ExpectedCorral {
    Places cells;
    Places tokens;
    // Counts pushes, not tokens. In the first drawing (4, 2) has walls above and below and the
    // pusher cannot get to (5, 2), so only the push to the right counts.
    unsigned candidates;
    // False when a push can leave the corral: in the third drawing (5, 2) can go left or right
    // onto floor the pusher already reaches.
    bool inward;
    // False when a token outside the corral is in the way of a push: in the fourth drawing (4, 1)
    // needs the pusher on (3, 1), where such a token stands. With no candidates there is nothing
    // to fail, so this and inward both hold.
    bool pushable;
    // An empty home inside counts only if no home can be spared: with two tokens and two homes it
    // must be filled, with one token and two homes it may stay empty.
    bool needsWork;
};

struct CorralCase {
    const char* what;
    const char* grid;
    std::vector<ExpectedCorral> corrals; ///< in the order of their areas' first cells
    CorralVerdict verdict;               ///< without the searches of corrals' tokens alone
    Places kept;                         ///< the tokens left to push with Restrict
    /// With those searches, which find some positions dead that the corrals' pushes do not.
    CorralVerdict aloneVerdict;
};

// PlantedFaultsTurnDrawnPositionsWrong picks drawings by index (0, 2 and 3), so new ones belong at
// the end, or those indices must change too.
const CorralCase corralCases[] = {
    {"a corral that is pushable and holds a home",
     "########\n"
     "#.  #  #\n"
     "#@$ $ .#\n"
     "#   #  #\n"
     "########\n",
     {{{{5, 1}, {6, 1}, {5, 2}, {6, 2}, {5, 3}, {6, 3}}, {{4, 2}}, 1, true, true, true}},
     CorralVerdict::Restrict,
     {{4, 2}},
     CorralVerdict::Restrict},
    {"a push whose rear cell lies in another unreachable area, which is taken in",
     "########\n"
     "#+$ $ .#\n"
     "########\n",
     {{{{3, 1}, {5, 1}, {6, 1}}, {{2, 1}, {4, 1}}, 1, true, true, true},
      {{{3, 1}, {5, 1}, {6, 1}}, {{2, 1}, {4, 1}}, 1, true, true, true}},
     CorralVerdict::Restrict,
     {{2, 1}, {4, 1}},
     CorralVerdict::Restrict},
    {"an area taken in from behind a push brings a token that can be pushed out",
     "########\n"
     "#@$ $ ##\n"
     "# ## $ #\n"
     "#...   #\n"
     "########\n",
     {{{{3, 1}, {5, 1}}, {{2, 1}, {4, 1}, {5, 2}}, 4, false, false, true},
      {{{5, 1}}, {{4, 1}, {5, 2}}, 4, false, false, true}},
     CorralVerdict::None,
     {},
     CorralVerdict::None},
    {"a token outside on a front cell and on a rear cell",
     "#######\n"
     "#@ $$.#\n"
     "###.###\n"
     "#######\n",
     {{{{5, 1}}, {{4, 1}}, 1, true, false, true}, {{{3, 2}}, {{3, 1}}, 2, false, false, true}},
     CorralVerdict::None,
     {},
     CorralVerdict::None},
    {"two areas joined by a push from one into the other",
     "#######\n"
     "#@ $  #\n"
     "#*#.###\n"
     "#######\n",
     {{{{4, 1}, {5, 1}}, {{3, 1}}, 1, true, true, true},
      {{{4, 1}, {5, 1}, {3, 2}}, {{3, 1}}, 1, true, true, true}},
     CorralVerdict::Restrict,
     {{3, 1}},
     CorralVerdict::Restrict},
    {"a fence token that only moves after another one",
     "######\n"
     "#@ $ #\n"
     "#  $ #\n"
     "#   ##\n"
     "#.. ##\n"
     "######\n",
     {{{{4, 1}, {4, 2}}, {{3, 1}, {3, 2}}, 2, true, true, true}},
     CorralVerdict::Restrict,
     {{3, 1}, {3, 2}},
     CorralVerdict::Restrict},
    {"tokens on their homes and no home inside: nothing to do",
     "#######\n"
     "#@ *  #\n"
     "#######\n",
     {{{{4, 1}, {5, 1}}, {{3, 1}}, 1, true, true, false}},
     CorralVerdict::None,
     {},
     CorralVerdict::None},
    {"tokens on their homes and an empty home inside",
     "########\n"
     "#@ * . #\n"
     "#$ #####\n"
     "########\n",
     {{{{4, 1}, {5, 1}, {6, 1}}, {{3, 1}}, 1, true, true, true}},
     CorralVerdict::Restrict,
     {{3, 1}},
     CorralVerdict::Restrict},
    {"an empty home inside, but more homes than tokens",
     "########\n"
     "#@ * . #\n"
     "## #####\n"
     "########\n",
     {{{{4, 1}, {5, 1}, {6, 1}}, {{3, 1}}, 1, true, true, false}},
     CorralVerdict::None,
     {},
     CorralVerdict::None},
    {"a corral that must be opened but whose token cannot move",
     "#####\n"
     "#@ $#\n"
     "###.#\n"
     "#####\n",
     {{{{3, 2}}, {{3, 1}}, 0, true, true, true}},
     CorralVerdict::DeadEnd,
     {},
     CorralVerdict::DeadEnd},
    {"no unreachable floor",
     "######\n"
     "#@$ .#\n"
     "#    #\n"
     "######\n",
     {},
     CorralVerdict::None,
     {},
     CorralVerdict::None},
};

TEST(CorralAnalysis, FindsAndTestsTheCorralsOfDrawnPositions) {
    for (const CorralCase& c : corralCases) {
        SCOPED_TRACE(c.what);
        PuzzleFixture f(c.grid);
        ASSERT_EQ(f.result, ResultOk);
        // The second argument bounds the searches of a corral's tokens alone; 0 leaves them out,
        // so the verdict rests on the pushes.
        CorralAnalysis analysis(f.context(), 0);
        const std::vector<CorralReport> found = analysis.corralsOf(f.root());
        // Has to stop the test on a mismatch, since the loop indexes c.corrals by the position in
        // found.
        ASSERT_EQ(found.size(), c.corrals.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            SCOPED_TRACE("corral " + std::to_string(i));
            const ExpectedCorral& e = c.corrals[i];
            EXPECT_EQ(found[i].cells, cellsOf(f, e.cells));
            EXPECT_EQ(found[i].tokens, cellsOf(f, e.tokens));
            EXPECT_EQ(found[i].candidates, e.candidates);
            EXPECT_EQ(found[i].inward, e.inward);
            EXPECT_EQ(found[i].pushable, e.pushable);
            EXPECT_EQ(found[i].needsWork, e.needsWork);
        }
        std::uint64_t kept[CorralKeepWords] = {};
        EXPECT_EQ(analysis.decide(f.root(), kept), c.verdict);
        // A separate analysis, so that its counts cover this one call.
        CorralAnalysis alone(f.context(), 1 << 20);
        std::uint64_t aloneKept[CorralKeepWords] = {};
        EXPECT_EQ(alone.decide(f.root(), aloneKept), c.aloneVerdict);
        // Counts only dead ends that the search alone brought to light. Where the token cannot
        // move, the verdict is DeadEnd without a search and this stays 0.
        EXPECT_EQ(alone.counts.isolatedDeadEnds,
                  c.aloneVerdict == CorralVerdict::DeadEnd && c.verdict != CorralVerdict::DeadEnd
                      ? 1u
                      : 0u);
        if (c.verdict != CorralVerdict::Restrict)
            continue;
        std::vector<Cell> keptCells;
        // Bit t of the mask stands for tokens[t] of the root: token 70 would be bit 6 of word 1.
        for (unsigned t = 0; t < f.context().ntokens; ++t)
            if (kept[t / 64] >> (t % 64) & 1)
                keptCells.push_back(f.root().tokens[t].cell);
        std::sort(keptCells.begin(), keptCells.end());
        EXPECT_EQ(keptCells, cellsOf(f, c.kept));
    }
}

// Both corrals can be entered: the pusher at (3, 1) pushes (2, 1) left directly and walks down
// through (3, 2) to push (1, 2) up. Two pushes against one, so only the right token at (4, 1) may
// be kept.
TEST(CorralAnalysis, ChoosesTheCorralWithTheFewestPushesAndCountsItsVerdicts) {
    // Left, a corral of two tokens with two pushes; right, one of one token with one push.
    PuzzleFixture f("########\n"
                    "# $@$ .#\n"
                    "#$# ####\n"
                    "#..    #\n"
                    "########\n");
    ASSERT_EQ(f.result, ResultOk);
    CorralAnalysis analysis(f.context(), 1 << 20);
    std::uint64_t kept[CorralKeepWords] = {};
    ASSERT_EQ(analysis.decide(f.root(), kept), CorralVerdict::Restrict);
    std::vector<Cell> keptCells;
    for (unsigned t = 0; t < f.context().ntokens; ++t)
        if (kept[t / 64] >> (t % 64) & 1)
            keptCells.push_back(f.root().tokens[t].cell);
    EXPECT_EQ(keptCells, cellsOf(f, {{4, 1}}));
    // The counts go by position, not by corral: two corrals examined in one decide call still add
    // 1.
    EXPECT_EQ(analysis.counts.positions, 1u);
    EXPECT_EQ(analysis.counts.restricted, 1u);
    EXPECT_EQ(analysis.counts.deadEnds, 0u);
}

TEST(CorralAnalysis, PlantedFaultsTurnDrawnPositionsWrong) {
    struct FaultCase {
        CorralFault fault;
        std::size_t drawn; ///< index into corralCases
        CorralVerdict verdict;
    };
    const FaultCase cases[] = {
        // The one token of the corral left out: nothing can open it.
        {CorralFault::DropBorderToken, 0, CorralVerdict::DeadEnd},
        // The rear cell on a token outside passes: the push is kept that cannot be made.
        {CorralFault::SkipRearTest, 3, CorralVerdict::Restrict},
        // The area behind a push taken in without its token, whose push out goes untested.
        {CorralFault::RearAreaWithoutTokens, 2, CorralVerdict::Restrict},
    };
    // A failing ASSERT returns from the test at once and skips the reset at the end of the loop.
    // The destructor runs on that path too, so the global fault cannot leak into later tests.
    struct Restore {
        ~Restore() { plantedCorralFault = CorralFault::None; }
    } restore;
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(corralCases[c.drawn].what);
        PuzzleFixture f(corralCases[c.drawn].grid);
        ASSERT_EQ(f.result, ResultOk);
        CorralAnalysis analysis(f.context(), 0);
        std::uint64_t kept[CorralKeepWords] = {};
        // Shows first that the drawing gives another verdict without the fault, so the match below
        // is the fault's doing. The analysis already exists when the fault is planted, so the
        // fault must take effect during decide.
        ASSERT_NE(analysis.decide(f.root(), kept), c.verdict);
        plantedCorralFault = c.fault;
        EXPECT_EQ(analysis.decide(f.root(), kept), c.verdict);
        plantedCorralFault = CorralFault::None;
    }
}

TEST(CorralAnalysis, TokensAloneAreDeadOnlyWhenTheirWholeSearchFails) {
    // Left of the top row two tokens that block each other for good; below, a room of tokens
    // that move in a great many ways.
    PuzzleFixture f("##########\n"
                    "#+$ $ .###\n"
                    "# ########\n"
                    "#        #\n"
                    "# $ $ $  #\n"
                    "#  . . . #\n"
                    "#        #\n"
                    "##########\n");
    ASSERT_EQ(f.result, ResultOk);
    const unsigned pusher = f.cell(1, 1);
    // The verdict is one-sided: true needs a search that ran to its end. The pair is dead because
    // (2, 1) can only move to (3, 1), where (4, 1) stops it; without (2, 1), the other reaches its
    // home at (6, 1) in two pushes. The last case contains the dead pair, yet expects false
    // because its search is cut short.
    const struct {
        const char* what;
        Places tokens;
        bool dead;
    } cases[] = {
        {"the two that block each other", {{2, 1}, {4, 1}}, true},
        {"one of them, which the other no longer blocks", {{4, 1}}, false},
        {"the room's, which all reach homes", {{2, 4}, {4, 4}}, false},
        {"all: the room's pushes exhaust the search before it ends",
         {{2, 1}, {4, 1}, {2, 4}, {4, 4}, {6, 4}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new analysis for each case, so the count of kept verdicts starts from nothing and must
        // be 1 after the first question, whether the answer was true or false.
        CorralAnalysis analysis(f.context(), 1 << 20);
        EXPECT_EQ(analysis.aloneIsDead(f.root(), cellsOf(f, c.tokens), pusher), c.dead);
        // Asked again, the kept verdict answers.
        EXPECT_EQ(analysis.cachedVerdicts(), 1u);
        EXPECT_EQ(analysis.aloneIsDead(f.root(), cellsOf(f, c.tokens), pusher), c.dead);
        EXPECT_EQ(analysis.cachedVerdicts(), 1u);
    }
}

} // namespace
} // namespace kravix
