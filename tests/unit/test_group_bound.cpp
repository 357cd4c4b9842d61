// The group bound: its group costs against a plain search of the group alone, and the whole
// bound along optimal solutions, where it must never exceed the pushes still to come.
#include "board_helpers.h"
#include "board_rows.h"
#include "puzzle_fixture.h"
#include "search/push_search.h"
#include "support/fixture_puzzles.h"
#include "support/reference_solver.h"
#include "tables/group_bound.h"

#include <gtest/gtest.h>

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
using test::randomFixture;
using test::rowsOf;
using test::sealed;
using test::smallBudget;
using test::textOf;

std::string fixtureText(const std::string& name) {
    return support::readWholeFile(std::string(KRAVIX_FIXTURE_DIR) + "/" + name);
}

// On small random boards with few floor cells, a group's cost is exactly what a plain
// breadth-first search finds for the board with that group's tokens alone.
TEST(GroupBound, GroupCostIsTheFewestPushesOfTheGroupAlone) {
    std::mt19937 rng(19);
    unsigned finite = 0, conflicts = 0;
    for (int round = 0; round < 1200; ++round) {
        const auto fixture = randomFixture(rng);
        PuzzleFixture& f = *fixture;
        ASSERT_EQ(f.result, 0);
        Position& root = f.root();
        const unsigned n = f.context().ntokens;
        GroupBound groups(root);
        const unsigned k = 2 + rng() % 2;
        if (k > n)
            continue;
        Cell cells[3];
        for (unsigned i = 0; i < k; ++i)
            cells[i] = root.tokens[i].cell;
        const int truth =
            support::fewestPushes(rowsOf(root, [&](unsigned t) { return t < k; }), 60, 400000);
        if (truth == support::GaveUp)
            continue;
        SCOPED_TRACE(f.text);
        const std::uint32_t cost = groups.groupCost(cells, k, root.pusherCell);
        if (truth < 0) {
            EXPECT_GE(cost, 60u);
            continue;
        }
        EXPECT_EQ(cost, static_cast<std::uint32_t>(truth));
        EXPECT_LE(groups.separateCost(cells, k, root.pusherCell), cost);
        ++finite;
        conflicts += groups.separateCost(cells, k, root.pusherCell) < cost;
    }
    EXPECT_GE(finite, 40u);
    EXPECT_GE(conflicts, 5u);
}

// The cost a group is given onto one set of homes is what the group alone needs on a board
// with only those homes: exactly, where its search reached them, and never more otherwise.
TEST(GroupBound, CostOntoEachSetOfHomesIsAtMostTheFewestPushesOntoThem) {
    std::mt19937 rng(1919);
    unsigned exactOnes = 0;
    for (int round = 0; round < 300; ++round) {
        const unsigned w = 6 + rng() % 3, h = 6 + rng() % 2;
        PuzzleFixture f(test::randomMaze(rng, w, h, 2, 3 + rng() % 2, 15), smallBudget());
        ASSERT_EQ(f.result, 0);
        Position& root = f.root();
        const SearchContext& x = f.context();
        GroupBound groups(root);
        const Cell cells[2] = {root.tokens[0].cell, root.tokens[1].cell};
        SCOPED_TRACE(f.text);
        for (unsigned a = 0; a < x.nhomes; ++a)
            for (unsigned b = a + 1; b < x.nhomes; ++b) {
                // The board with only these two homes.
                std::vector<std::string> rows = rowsOf(root, [](unsigned) { return true; });
                for (unsigned i = 0; i < x.nhomes; ++i) {
                    if (i == a || i == b)
                        continue;
                    const Cell c = (*x.homeCells)[i];
                    char& ch = rows[c / x.columns][c % x.columns];
                    ch = ch == '*' ? '$' : ch == '+' ? '@' : ' ';
                }
                const int truth = support::fewestPushes(rows, 60, 400000);
                if (truth == support::GaveUp)
                    continue;
                const std::uint8_t homes[2] = {static_cast<std::uint8_t>(a),
                                               static_cast<std::uint8_t>(b)};
                bool exact = false;
                const std::uint32_t cost =
                    groups.homeSetCost(cells, 2, root.pusherCell, homes, exact);
                SCOPED_TRACE("homes " + std::to_string(a) + " and " + std::to_string(b));
                if (truth < 0) {
                    EXPECT_FALSE(exact);
                    continue;
                }
                EXPECT_LE(cost, static_cast<std::uint32_t>(truth));
                if (exact) {
                    EXPECT_EQ(cost, static_cast<std::uint32_t>(truth));
                }
                exactOnes += exact;
            }
    }
    EXPECT_GE(exactOnes, 100u);
}

/// Solves the fixture with the group bound on, pushing limits up from the printed bound, and
/// answers the solution's length, or -1 when none is found up to maxLimit.
int solveWithGroups(PuzzleFixture& f, std::uint32_t maxLimit) {
    return solveFrom(f, std::max(f.root().lowerBound, f.context().groupBound->rootValue), maxLimit);
}

/// Replays the solution in the context's push history from the root and checks, at every
/// position, the bound of the search (brought up to date push by push) and the bound of the
/// same board built afresh against the pushes still to come. Counts the positions where the
/// group bound beats the usual one.
void checkAlongSolution(PuzzleFixture& f, unsigned length, unsigned& stronger) {
    SearchContext& x = f.context();
    const std::vector<PushRecord> pushes(x.pushHistory.begin(), x.pushHistory.begin() + length);
    std::function<void(const Position&, unsigned)> step = [&](const Position& p, unsigned i) {
        const std::uint32_t rest = length - i;
        x.depth = i;
        const std::uint32_t bound = x.groupBound->boundAt(p, i);
        EXPECT_LE(bound, rest) << "after " << i << " pushes";
        PuzzleFixture fresh(textOf(rowsOf(p, [](unsigned) { return true; })), smallBudget());
        ASSERT_EQ(fresh.result, 0);
        enableGroupBound(fresh.root());
        EXPECT_LE(fresh.context().groupBound->rootValue, rest) << "after " << i << " pushes";
        stronger += bound > p.lowerBound;
        if (i == length)
            return;
        Position q(p, Position::ChildOf{});
        makePush(q, pushes[i].token, pushes[i].direction);
        x.updateLowerBound(q, q.tokens[pushes[i].token].slot, pushes[i].cell);
        q.resortToken(pushes[i].token);
        step(q, i + 1);
    };
    step(f.root(), 0);
    x.depth = 0;
}

TEST(GroupBound, NeverExceedsThePushesLeftOnTheQuickFixtures) {
    const auto optimal = support::optimalPushes(fixtureText("optimal.tsv"));
    unsigned stronger = 0, solved = 0;
    for (const char* file : {"microban-quick.txt", "boxoban-quick.txt"}) {
        for (const support::FixturePuzzle& puzzle : support::fixturePuzzles(fixtureText(file))) {
            SCOPED_TRACE(puzzle.label);
            const auto known = optimal.find(puzzle.label);
            ASSERT_NE(known, optimal.end());
            PuzzleFixture f(textOf(sealed(puzzle.paddedRows())), smallBudget());
            ASSERT_EQ(f.result, 0);
            enableGroupBound(f.root());
            if (f.context().groupBound == nullptr)
                continue; // a single token: no groups
            EXPECT_LE(f.context().groupBound->rootValue, static_cast<std::uint32_t>(known->second));
            const int length = solveWithGroups(f, static_cast<std::uint32_t>(known->second));
            ASSERT_EQ(length, known->second);
            checkAlongSolution(f, static_cast<unsigned>(length), stronger);
            ++solved;
        }
    }
    EXPECT_GE(solved, 40u);
    EXPECT_GT(stronger, 0u);
}

TEST(GroupBound, NeverExceedsThePushesLeftOnRandomPuzzles) {
    std::mt19937 rng(1919);
    unsigned stronger = 0, solved = 0;
    for (int round = 0; round < 600; ++round) {
        const auto fixture = randomFixture(rng);
        PuzzleFixture& f = *fixture;
        ASSERT_EQ(f.result, 0);
        const int truth =
            support::fewestPushes(rowsOf(f.root(), [](unsigned) { return true; }), 30, 300000);
        if (truth < 0)
            continue; // unsolvable within the reach of the reference, or too many states
        SCOPED_TRACE(f.text);
        enableGroupBound(f.root());
        ASSERT_NE(f.context().groupBound, nullptr);
        const int length = solveWithGroups(f, static_cast<std::uint32_t>(truth));
        ASSERT_EQ(length, truth);
        checkAlongSolution(f, static_cast<unsigned>(length), stronger);
        ++solved;
    }
    EXPECT_GE(solved, 50u);
    EXPECT_GT(stronger, 0u);
}

} // namespace
} // namespace kravix
