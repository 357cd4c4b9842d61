// The exact assignment bound of StrongBound: brought up to date push by push (and back again
// when the search returns) it equals a fresh solve and an assignment found by trying them all,
// it never falls below the usual bound, and along optimal solutions it never exceeds the
// pushes still to come. A planted fault in its distances must break the last.
#include "board_helpers.h"
#include "board_rows.h"
#include "puzzle_fixture.h"
#include "search/push_search.h"
#include "support/fixture_puzzles.h"
#include "support/reference_solver.h"
#include "tables/exact_assignment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kravix {
namespace {

using test::PuzzleFixture;

std::string fixtureText(const std::string& name) {
    return support::readWholeFile(std::string(KRAVIX_FIXTURE_DIR) + "/" + name);
}

/// The least-cost assignment of p's tokens to distinct homes, by trying every one over the
/// active tables looked up directly; DeadEnd where every one needs an unreachable home.
std::uint32_t everyAssignment(const Position& p) {
    const SearchContext& x = *p.context;
    std::vector<bool> taken(x.nhomes);
    std::uint32_t best = ExactAssignment::DeadEnd;
    std::function<void(unsigned, std::uint32_t)> place = [&](unsigned t, std::uint32_t sum) {
        if (sum >= best)
            return;
        if (t == x.ntokens) {
            best = sum;
            return;
        }
        for (unsigned h = 0; h < x.nhomes; ++h) {
            const Distance d = x.distanceTables[h]->lookup(p.tokens[t].cell, p.pusherCell);
            if (taken[h] || d == Infinity)
                continue;
            taken[h] = true;
            place(t + 1, sum + d);
            taken[h] = false;
        }
    };
    place(0, 0);
    return best;
}

/// Walks a random tree of pushes from the root the way the search does (the bound brought up
/// to date after each push, the tables of frozen tokens taken up and given back), and checks
/// the bound at every position against a fresh solve and every assignment.
struct RandomTree {
    SearchContext& x;
    std::mt19937& rng;
    unsigned checked = 0;
    unsigned repaired = 0; ///< positions whose bound came from the parent's assignment
    unsigned raised = 0;   ///< positions where it beats the usual bound
    /// Asks the search's question instead, boundOver, and checks it against the larger of the
    /// usual bound and a fresh solve.
    bool over = false;

    void visit(Position& p, unsigned depth, unsigned maxDepth) {
        x.depth = depth;
        if (over) {
            const std::uint64_t rowsBefore = x.exactAssignment->repairedRows;
            const std::uint32_t answer = x.exactAssignment->boundOver(p, depth);
            repaired += x.exactAssignment->repairedRows != rowsBefore;
            ExactAssignment fresh(x);
            const std::uint32_t value = fresh.boundAt(p, 0);
            EXPECT_EQ(answer, std::max(p.lowerBound, value)) << "at depth " << depth;
            ++checked;
            raised += value > p.lowerBound;
            if (depth < maxDepth && value != ExactAssignment::DeadEnd)
                pushOn(p, depth, maxDepth);
            return;
        }
        const std::uint64_t rowsBefore = x.exactAssignment->repairedRows;
        const std::uint32_t bound = x.exactAssignment->boundAt(p, depth);
        const std::uint32_t value = x.exactAssignment->lastValue;
        repaired += x.exactAssignment->repairedRows != rowsBefore;
        ExactAssignment fresh(x);
        EXPECT_EQ(bound, fresh.boundAt(p, 0)) << "at depth " << depth;
        EXPECT_EQ(value, fresh.lastValue) << "at depth " << depth;
        EXPECT_EQ(value, everyAssignment(p)) << "at depth " << depth;
        EXPECT_GE(bound, value);
        // The usual bound passes over exchanges beyond the push maximum.
        if (value <= x.maxPushes) {
            EXPECT_GE(value, p.lowerBound) << "at depth " << depth;
        }
        ++checked;
        raised += value > p.lowerBound;
        if (depth == maxDepth || value == ExactAssignment::DeadEnd)
            return;
        pushOn(p, depth, maxDepth);
    }

    void pushOn(Position& p, unsigned depth, unsigned maxDepth) {
        std::vector<std::pair<unsigned, int>> pushes;
        for (unsigned t = 0; t < x.ntokens; ++t)
            for (int d = 0; d < 4; ++d)
                if (test::canPush(p, t, d) && pushKind(p, p.tokens[t].cell, d) != 0)
                    pushes.push_back({t, d});
        std::shuffle(pushes.begin(), pushes.end(), rng);
        pushes.resize(std::min<std::size_t>(pushes.size(), 1 + rng() % 3));
        for (const auto& [token, d] : pushes) {
            const unsigned from = p.tokens[token].cell;
            x.pushHistory[depth] = {static_cast<Cell>(from), static_cast<std::int8_t>(d),
                                    static_cast<std::uint8_t>(token)};
            const int kind = pushKind(p, from, d);
            Position q(p, Position::ChildOf{});
            makePush(q, token, d);
            x.updateLowerBound(q, q.tokens[token].slot, from);
            TableList saved;
            bool replaced = false;
            if (kind == 2 && x.dynamicOptimization) {
                markFrozen(q, from + x.directionOffset[d], d);
                q.resortToken(token);
                x.saveTables(saved);
                replaced = x.refreshTables(q);
                x.boundAfterPush(q);
            }
            q.resortToken(token);
            visit(q, depth + 1, maxDepth);
            if (replaced)
                x.restoreTables(saved);
        }
    }
};

TEST(ExactAssignment, EqualsAFreshSolveAfterRandomPushes) {
    std::mt19937 rng(4242);
    unsigned checked = 0, repaired = 0, raised = 0;
    for (int round = 0; round < 300; ++round) {
        std::unique_ptr<PuzzleFixture> f;
        // Boards with more tokens than the reference search takes, and some with spare homes.
        const unsigned n = 2 + rng() % 5;
        f = std::make_unique<PuzzleFixture>(
            test::randomMaze(rng, 7 + rng() % 3, 6 + rng() % 3, n, n + rng() % 2, 12),
            test::smallBudget());
        if (f->result != 0)
            continue;
        SCOPED_TRACE(f->text);
        enableStrongBound(f->root());
        RandomTree tree{f->context(), rng};
        tree.visit(f->root(), 0, 10);
        checked += tree.checked;
        repaired += tree.repaired;
        raised += tree.raised;
    }
    EXPECT_GE(checked, 2000u);
    EXPECT_GE(repaired, checked / 2);
    EXPECT_GT(raised, 0u);
}

TEST(ExactAssignment, BoundOverEqualsTheLargerOfBothBounds) {
    // Where the usual bound's own assignment already reaches it, boundOver makes none; the
    // positions below must still repair to the right value. Level 1 mixes both kinds of
    // position on one line, level 8 has the shortcut nearly everywhere.
    for (const std::uint32_t level : {1u, 8u}) {
        SCOPED_TRACE("OptimizationLevel " + std::to_string(level));
        std::mt19937 rng(1729 + level);
        test::FixtureOptions options = test::smallBudget();
        options.optimizationLevel = level;
        unsigned checked = 0, repaired = 0, raised = 0;
        std::uint64_t shortcuts = 0;
        for (int round = 0; round < 200; ++round) {
            const unsigned n = 2 + rng() % 5;
            PuzzleFixture f(
                test::randomMaze(rng, 7 + rng() % 3, 6 + rng() % 3, n, n + rng() % 2, 12), options);
            if (f.result != 0)
                continue;
            SCOPED_TRACE(f.text);
            enableStrongBound(f.root());
            RandomTree tree{f.context(), rng};
            tree.over = true;
            tree.visit(f.root(), 0, 10);
            checked += tree.checked;
            repaired += tree.repaired;
            raised += tree.raised;
            shortcuts += f.context().exactAssignment->shortcuts;
        }
        EXPECT_GE(checked, 1500u);
        EXPECT_GT(shortcuts, checked / 4);
        EXPECT_LT(shortcuts, std::uint64_t{checked});
        EXPECT_GT(repaired, 0u);
        if (level == 1) {
            EXPECT_GT(raised, 0u);
        }
    }
}

/// Solves the fixture with the exact assignment on, pushing limits up from its first bound;
/// answers the solution's length, or -1 when none is found up to maxLimit.
int solveWithAssignment(PuzzleFixture& f, std::uint32_t maxLimit) {
    return solveFrom(f, std::max(f.root().lowerBound, f.context().exactAssignment->rootValue),
                     maxLimit);
}

struct AlongSolution {
    unsigned exceeded = 0; ///< positions where the bound exceeds the pushes still to come
    unsigned stronger = 0; ///< positions where it beats the usual bound
};

/// Replays the solution in the context's push history from the root, bringing the bound up to
/// date push by push, and compares it at every position with the pushes still to come.
AlongSolution checkAlongSolution(PuzzleFixture& f, unsigned length) {
    SearchContext& x = f.context();
    const std::vector<PushRecord> pushes(x.pushHistory.begin(), x.pushHistory.begin() + length);
    AlongSolution seen;
    std::function<void(const Position&, unsigned)> step = [&](const Position& p, unsigned i) {
        x.depth = i;
        const std::uint32_t bound = x.exactAssignment->boundAt(p, i);
        seen.exceeded += bound > length - i;
        seen.stronger += bound > p.lowerBound;
        EXPECT_GE(x.exactAssignment->lastValue, p.lowerBound) << "after " << i << " pushes";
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
    return seen;
}

/// The quick fixtures with their proven counts, and small random puzzles with the reference
/// search's: each solved with the bound on, and the bound checked along the solution. Below
/// its OptimizationLevel of unsettled tokens the usual bound is an exact assignment too.
AlongSolution checkPuzzles(std::uint32_t optimizationLevel, unsigned& solved) {
    test::FixtureOptions options = test::smallBudget();
    options.optimizationLevel = optimizationLevel;
    AlongSolution total;
    auto check = [&](PuzzleFixture& f, int truth) {
        enableStrongBound(f.root());
        total.exceeded +=
            f.context().exactAssignment->rootValue > static_cast<std::uint32_t>(truth);
        const int length = solveWithAssignment(f, static_cast<std::uint32_t>(truth));
        // A bound too high can only lose the solution, or make it longer.
        if (length != truth) {
            ++total.exceeded;
            return;
        }
        const AlongSolution seen = checkAlongSolution(f, static_cast<unsigned>(length));
        total.exceeded += seen.exceeded;
        total.stronger += seen.stronger;
        ++solved;
    };
    const auto optimal = support::optimalPushes(fixtureText("optimal.tsv"));
    for (const char* file : {"microban-quick.txt", "boxoban-quick.txt"}) {
        for (const support::FixturePuzzle& puzzle : support::fixturePuzzles(fixtureText(file))) {
            SCOPED_TRACE(puzzle.label);
            const auto known = optimal.find(puzzle.label);
            EXPECT_NE(known, optimal.end());
            if (known == optimal.end())
                continue;
            PuzzleFixture f(test::textOf(test::sealed(puzzle.paddedRows())), options);
            EXPECT_EQ(f.result, 0);
            if (f.result == 0)
                check(f, known->second);
        }
    }
    std::mt19937 rng(2718);
    for (int round = 0; round < 400; ++round) {
        const auto fixture = test::randomFixture(rng);
        PuzzleFixture f(fixture->text, options);
        EXPECT_EQ(f.result, 0);
        const int truth = support::fewestPushes(
            test::rowsOf(f.root(), [](unsigned) { return true; }), 30, 300000);
        if (f.result != 0 || truth < 0)
            continue; // unsolvable within the reach of the reference, or too many states
        SCOPED_TRACE(f.text);
        check(f, truth);
    }
    return total;
}

TEST(ExactAssignment, NeverExceedsThePushesLeft) {
    for (const std::uint32_t level : {8u, 1u}) {
        SCOPED_TRACE("OptimizationLevel " + std::to_string(level));
        unsigned solved = 0;
        const AlongSolution seen = checkPuzzles(level, solved);
        EXPECT_EQ(seen.exceeded, 0u);
        EXPECT_GE(solved, 80u);
        if (level == 1) {
            EXPECT_GT(seen.stronger, 0u);
        }
    }
}

TEST(ExactAssignment, APlantedFaultIsCaught) {
    // Token 0 one push farther from every home: at the end of a solution the bound is 1.
    ExactAssignment::plantedFault = true;
    unsigned solved = 0;
    const AlongSolution seen = checkPuzzles(8, solved);
    ExactAssignment::plantedFault = false;
    EXPECT_GT(seen.exceeded, 0u);
}

} // namespace
} // namespace kravix
