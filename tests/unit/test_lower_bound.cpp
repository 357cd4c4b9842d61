#include "board_helpers.h"
#include "puzzle_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace kravix::test {
namespace {

/// Distance tables made up for a test: D(t, h) = matrix[t][h] for the tokens where they stand,
/// whatever the pusher's cell.
struct MadeUpTables {
    std::vector<std::unique_ptr<DistanceTable>> tables;

    MadeUpTables(PuzzleFixture& f, const std::vector<std::vector<Distance>>& matrix) {
        SearchContext& ctx = f.context();
        ctx.distanceTables.clear();
        for (unsigned h = 0; h < ctx.nhomes; ++h) {
            tables.push_back(std::make_unique<DistanceTable>(ctx.ncells));
            for (unsigned t = 0; t < ctx.ntokens; ++t)
                tables.back()->entries[f.root().tokens[t].cell].dist[0] = matrix[t][h];
            ctx.distanceTables.push_back(tables.back().get());
        }
    }
};

/// Token t with home t, the spare homes after them: the table as the builder leaves it.
void resetAssignment(Position& p) {
    for (unsigned t = 0; t < p.context->ntokens; ++t)
        p.assignment[t] =
            AssignmentEntry{static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(t)};
    p.resetFreeHomes();
    p.refreshSlots();
}

/// Every token in exactly one of the first ntokens entries, slots pointing back, the spare
/// entries empty, the homes a permutation.
void expectConsistentAssignment(const Position& p) {
    const SearchContext& ctx = *p.context;
    std::vector<int> tokenSeen(ctx.ntokens), homeSeen(ctx.nhomes);
    for (unsigned i = 0; i < ctx.nhomes; ++i) {
        const AssignmentEntry& e = p.assignment[i];
        ASSERT_LT(e.home, ctx.nhomes);
        ++homeSeen[e.home];
        if (i < ctx.ntokens) {
            ASSERT_LT(e.token, ctx.ntokens);
            ++tokenSeen[e.token];
            EXPECT_EQ(p.tokens[e.token].slot, i);
        } else {
            EXPECT_EQ(e.token, ctx.ntokens);
        }
    }
    for (int n : tokenSeen)
        EXPECT_EQ(n, 1);
    for (int n : homeSeen)
        EXPECT_EQ(n, 1);
}

const char* const TwoByTwo = "#######\n"
                             "#@$ $ #\n"
                             "# . . #\n"
                             "#######\n";

TEST(LowerBound, AllTokensHomeIsZeroAndSettled) {
    PuzzleFixture f("#######\n"
                    "#@ * *#\n"
                    "#  *  #\n"
                    "#######\n");
    ASSERT_EQ(f.result, 0);
    EXPECT_EQ(f.root().lowerBound, 0u);
    EXPECT_EQ(f.root().settledPairs, 3);
    expectConsistentAssignment(f.root());
}

// (t1, h1) is not dominant since 1 + 1 < 4 + 3; the exchange settles (t2, h1), then (t1, h2).
TEST(LowerBound, ExchangeSettlesTheCheaperPairs) {
    PuzzleFixture f(TwoByTwo);
    ASSERT_EQ(f.result, 0);
    MadeUpTables made(f, {{3, 1}, {1, 4}});
    resetAssignment(f.root());
    f.context().computeLowerBound(f.root());
    EXPECT_EQ(f.root().lowerBound, 2u);
    EXPECT_EQ(f.root().settledPairs, 2);
    EXPECT_EQ(f.root().assignment[0].token, 1);
    EXPECT_EQ(f.root().assignment[0].home, 0);
    EXPECT_EQ(f.root().assignment[1].token, 0);
    EXPECT_EQ(f.root().assignment[1].home, 1);
    expectConsistentAssignment(f.root());
}

TEST(LowerBound, SpareHomesGiveOneEmptySlot) {
    PuzzleFixture f("########\n"
                    "#@ $ . #\n"
                    "# .$ . #\n"
                    "#  $ . #\n"
                    "########\n");
    ASSERT_EQ(f.result, 0);
    const SearchContext& ctx = f.context();
    EXPECT_EQ(ctx.ntokens, 3u);
    EXPECT_EQ(ctx.nhomes, 4u);
    EXPECT_EQ(ctx.tokenSlots, 4u);
    expectConsistentAssignment(f.root());

    PuzzleFixture five("#########\n"
                       "#@ $ . .#\n"
                       "# .$ . .#\n"
                       "#  $    #\n"
                       "#########\n");
    ASSERT_EQ(five.result, 0);
    EXPECT_EQ(five.context().tokenSlots, 4u);
    EXPECT_EQ(five.root().assignment[3].token, 3);
    EXPECT_EQ(five.root().assignment[4].token, 3);
    expectConsistentAssignment(five.root());
}

const char* const ThreeByThree = "########\n"
                                 "#@$ $ $#\n"
                                 "# . . .#\n"
                                 "########\n";
// No pair of this matrix settles, and every token's nearest home is the first.
const std::vector<std::vector<Distance>> Unsettled = {{3, 6, 6}, {1, 3, 2}, {1, 6, 3}};

TEST(LowerBound, NearestHomeEstimateCountsASharedHomeEachTime) {
    FixtureOptions options;
    options.optimizationLevel = 1;
    PuzzleFixture f(ThreeByThree, options);
    ASSERT_EQ(f.result, 0);
    MadeUpTables made(f, Unsettled);
    resetAssignment(f.root());
    f.context().computeLowerBound(f.root());
    EXPECT_EQ(f.root().settledPairs, 0);
    std::uint32_t nearest = 0;
    for (const auto& row : Unsettled)
        nearest += *std::min_element(row.begin(), row.end());
    EXPECT_EQ(nearest, 3u + 1 + 1);
    EXPECT_EQ(f.root().lowerBound, nearest);

    // With the exact matching the three tokens need three different homes.
    f.context().optimizationLevel = 3;
    resetAssignment(f.root());
    f.context().computeLowerBound(f.root());
    EXPECT_EQ(f.root().settledPairs, 3);
    EXPECT_EQ(f.root().lowerBound, 3u + 3 + 3); // the cheapest of the six assignments
    expectConsistentAssignment(f.root());
}

// Random distances (some of them Infinity): whatever the settling leaves, the exact matching
// finds the cheapest assignment of the unsettled tokens to the remaining homes.
TEST(LowerBound, ExactMatchingIsTheCheapestAssignment) {
    std::mt19937 rng(11);
    unsigned matched = 0;
    for (int round = 0; round < 400; ++round) {
        const unsigned n = 2 + rng() % 4, m = n + rng() % 3;
        PuzzleFixture f(randomMaze(rng, 8, 7, n, m, 10));
        ASSERT_EQ(f.result, 0);
        SearchContext& ctx = f.context();
        std::vector<std::vector<Distance>> matrix(n, std::vector<Distance>(m));
        for (auto& row : matrix)
            for (Distance& d : row)
                d = rng() % 8 == 0 ? Infinity : static_cast<Distance>(rng() % 12);
        MadeUpTables made(f, matrix);
        Position& p = f.root();

        ctx.optimizationLevel = 0; // settle only, then estimate
        resetAssignment(p);
        ctx.computeLowerBound(p);
        const unsigned j = p.settledPairs;
        std::vector<AssignmentEntry> settled(p.assignment, p.assignment + m);
        std::uint32_t settledCost = 0;
        for (unsigned i = 0; i < j; ++i)
            settledCost += matrix[settled[i].token][settled[i].home];

        std::vector<unsigned> homes;
        for (unsigned i = j; i < m; ++i)
            homes.push_back(settled[i].home);
        std::sort(homes.begin(), homes.end());
        std::uint32_t best = 0xFFFFFFFFu;
        do {
            std::uint32_t cost = 0;
            for (unsigned i = j; i < n; ++i)
                cost += matrix[settled[i].token][homes[i - j]];
            best = std::min(best, cost);
        } while (std::next_permutation(homes.begin(), homes.end()));

        ctx.optimizationLevel = 255;
        resetAssignment(p);
        ctx.computeLowerBound(p);
        EXPECT_EQ(p.settledPairs, n);
        EXPECT_EQ(p.lowerBound, settledCost + best);
        std::uint32_t cost = 0;
        for (unsigned i = 0; i < n; ++i) {
            cost += matrix[p.assignment[i].token][p.assignment[i].home];
            if (i < j) {
                EXPECT_EQ(p.assignment[i].token, settled[i].token);
                EXPECT_EQ(p.assignment[i].home, settled[i].home);
            }
        }
        EXPECT_EQ(cost, p.lowerBound);
        expectConsistentAssignment(p);
        matched += j < n;
    }
    EXPECT_GT(matched, 100u);
}

/// The bound as the plain loops compute it: every candidate pair of a level tested against
/// every exchange, then every assignment of the rest tried in turn. The yardstick for the
/// shortcuts that computeLowerBound takes.
struct PlainBound {
    const std::vector<std::vector<Distance>>& matrix; ///< by token and home; none costs 0
    unsigned n, m, slots;
    std::uint32_t maxPushes;
    std::vector<AssignmentEntry> a;
    std::uint32_t best = 0xFFFFFFFFu, current = 0;
    std::vector<std::uint8_t> bestHomes;

    std::uint32_t d(unsigned t, unsigned h) const { return t < n ? matrix[t][h] : 0; }
    bool dominant(unsigned j) const {
        const unsigned t = a[j].token, h = a[j].home;
        for (unsigned i = j + 1; i < m; ++i)
            for (unsigned k = j + 1; k < slots; ++k) {
                const std::uint32_t swapped = d(a[k].token, h) + d(t, a[i].home);
                if (swapped <= maxPushes && swapped < d(a[k].token, a[i].home) + d(t, h))
                    return false;
            }
        return true;
    }
    void match(unsigned k, unsigned first) {
        if (k == n) {
            best = current;
            for (unsigned i = first; i < m; ++i)
                bestHomes[i] = a[i].home;
            return;
        }
        for (unsigned i = k; i < m; ++i) {
            const std::uint32_t cost = d(a[k].token, a[i].home);
            if (current + cost >= best)
                continue;
            std::swap(a[k].home, a[i].home);
            current += cost;
            match(k + 1, first);
            current -= cost;
            std::swap(a[k].home, a[i].home);
        }
    }
    /// Settled pairs and bound; `keys` orders the tokens before the matching.
    std::pair<unsigned, std::uint32_t> run(unsigned level, const std::vector<Distance>& keys) {
        std::uint32_t sum = 0;
        unsigned j = 0;
        for (; j < n; ++j) {
            bool settled = false;
            for (unsigned i = j; i < m && !settled; ++i) {
                std::swap(a[j].home, a[i].home);
                for (unsigned k = j; k < n; ++k) {
                    std::swap(a[j].token, a[k].token);
                    if (dominant(j)) {
                        sum += d(a[j].token, a[j].home);
                        settled = true;
                        break;
                    }
                    std::swap(a[j].token, a[k].token);
                }
                if (!settled)
                    std::swap(a[j].home, a[i].home);
            }
            if (!settled)
                break;
        }
        if (j == n)
            return {j, sum};
        if (n - j > level) {
            for (unsigned k = j; k < n; ++k) {
                std::uint32_t nearest = 0xFFFFFFFFu;
                for (unsigned i = j; i < m; ++i)
                    nearest = std::min(nearest, d(a[k].token, a[i].home));
                sum += nearest;
            }
            return {j, sum};
        }
        std::stable_sort(a.begin() + j, a.begin() + n,
                         [&](const AssignmentEntry& x, const AssignmentEntry& y) {
                             return keys[x.token] > keys[y.token];
                         });
        bestHomes.assign(m, 0);
        match(j, j);
        for (unsigned i = j; i < m; ++i)
            a[i].home = bestHomes[i];
        return {n, sum + best};
    }
};

// Random distances with many ties and some Infinity, random starting assignments, push
// maxima that do and do not leave room for every sum: the settled pairs, the whole
// assignment and the bound are exactly those of the plain loops.
TEST(LowerBound, ShortcutsChooseAsThePlainLoopsDo) {
    std::mt19937 rng(29);
    unsigned unsettled = 0, cappedSums = 0;
    for (int round = 0; round < 1500; ++round) {
        const unsigned n = 2 + rng() % 8, m = n + rng() % 3;
        FixtureOptions options;
        options.optimizationLevel = std::vector<unsigned>{1, 3, 255}[rng() % 3];
        PuzzleFixture f(randomMaze(rng, 9, 9, n, m, 8), options);
        ASSERT_EQ(f.result, 0);
        SearchContext& ctx = f.context();
        const unsigned spread = 2 + rng() % 10;
        std::vector<std::vector<Distance>> matrix(n, std::vector<Distance>(m));
        for (auto& row : matrix)
            for (Distance& d : row)
                d = rng() % 9 == 0 ? Infinity : static_cast<Distance>(rng() % spread);
        MadeUpTables made(f, matrix);
        if (rng() % 3 == 0) {
            ctx.maxPushes = spread; // some sums of two distances exceed it
            ++cappedSums;
        }
        Position& p = f.root();
        std::vector<unsigned> tokenOrder(n), homeOrder(m);
        std::iota(tokenOrder.begin(), tokenOrder.end(), 0u);
        std::iota(homeOrder.begin(), homeOrder.end(), 0u);
        std::shuffle(tokenOrder.begin(), tokenOrder.end(), rng);
        std::shuffle(homeOrder.begin(), homeOrder.end(), rng);
        for (unsigned i = 0; i < m; ++i)
            p.assignment[i] = AssignmentEntry{static_cast<std::uint8_t>(i < n ? tokenOrder[i] : n),
                                              static_cast<std::uint8_t>(homeOrder[i])};
        p.refreshSlots();

        PlainBound plain{matrix,
                         n,
                         m,
                         ctx.tokenSlots,
                         ctx.maxPushes,
                         std::vector<AssignmentEntry>(p.assignment, p.assignment + m),
                         0xFFFFFFFFu,
                         0,
                         {}};
        std::vector<Distance> keys(n);
        for (unsigned t = 0; t < n; ++t)
            keys[t] = ctx.totalDistance->at(p.pusherCell, p.tokens[t].cell);
        const auto [settled, bound] = plain.run(ctx.optimizationLevel, keys);

        ctx.computeLowerBound(p);
        ASSERT_EQ(p.settledPairs, settled) << "round " << round;
        ASSERT_EQ(p.lowerBound, bound) << "round " << round;
        for (unsigned i = 0; i < m; ++i) {
            ASSERT_EQ(p.assignment[i].token, plain.a[i].token) << "round " << round;
            ASSERT_EQ(p.assignment[i].home, plain.a[i].home) << "round " << round;
        }
        expectConsistentAssignment(p);
        unsettled += plain.a[0].token != p.assignment[0].token || settled < n;
    }
    EXPECT_GT(unsettled, 300u);
    EXPECT_GT(cappedSums, 300u);
}

/// The distances of position p, looked up table by table: matrix[t][h].
std::vector<std::vector<Distance>> lookedUp(const Position& p) {
    const SearchContext& ctx = *p.context;
    std::vector<std::vector<Distance>> matrix(ctx.ntokens, std::vector<Distance>(ctx.nhomes));
    for (unsigned t = 0; t < ctx.ntokens; ++t)
        for (unsigned h = 0; h < ctx.nhomes; ++h)
            matrix[t][h] = ctx.distanceTables[h]->lookup(p.tokens[t].cell, p.pusherCell);
    return matrix;
}

/// What updateLowerBound does after a push, by the plain loops: the pushed token's pair kept
/// when it still beats every exchange, the bound settled again otherwise.
struct PlainUpdate {
    unsigned settled = 0;
    std::uint32_t bound = 0;
    std::vector<AssignmentEntry> assignment;
    bool settledAgain = false;
};

PlainUpdate plainUpdate(const Position& q, unsigned slot, unsigned oldCell,
                        std::uint32_t parentBound) {
    const SearchContext& ctx = *q.context;
    const auto matrix = lookedUp(q);
    const unsigned n = ctx.ntokens, m = ctx.nhomes;
    PlainBound plain{matrix,
                     n,
                     m,
                     ctx.tokenSlots,
                     ctx.maxPushes,
                     std::vector<AssignmentEntry>(q.assignment, q.assignment + m),
                     0xFFFFFFFFu,
                     0,
                     {}};
    auto settle = [&] {
        std::vector<Distance> keys(n);
        for (unsigned t = 0; t < n; ++t)
            keys[t] = ctx.totalDistance->at(q.pusherCell, q.tokens[t].cell);
        const auto [settled, bound] = plain.run(ctx.optimizationLevel, keys);
        return PlainUpdate{settled, bound, plain.a, true};
    };
    if (slot >= q.settledPairs)
        return settle();
    const unsigned t = q.assignment[slot].token, h = q.assignment[slot].home;
    const DistanceTable& home = *ctx.distanceTables[h];
    const unsigned cell = q.tokens[t].cell;
    const std::uint32_t now = home.lookup(cell, q.pusherCell);
    const std::uint32_t before = home.lookup(oldCell, 2 * oldCell - cell);
    const PlainUpdate kept{q.settledPairs, 0, plain.a, false};
    if (now < before)
        return PlainUpdate{kept.settled, parentBound - 1, kept.assignment, false};
    // Every other entry's token (and the missing one) against every other entry's home.
    bool dominant = true;
    for (unsigned i = 0; i < m && dominant; ++i)
        for (unsigned k = 0; k < ctx.tokenSlots && dominant; ++k) {
            if (i == slot || k == slot)
                continue;
            const std::uint32_t across = plain.d(t, plain.a[i].home);
            const std::uint32_t swapped = plain.d(plain.a[k].token, h) + across;
            if (across <= ctx.maxPushes && swapped <= ctx.maxPushes &&
                swapped < plain.d(plain.a[k].token, plain.a[i].home) + plain.d(t, h))
                dominant = false;
        }
    if (dominant)
        return PlainUpdate{kept.settled, parentBound + now - before, kept.assignment, false};
    return settle();
}

// Random walks down and back up a search tree of random puzzles, with push maxima that do
// and do not leave room for every sum: after every push the bound, the settled pairs and
// the whole assignment are those of the plain loops on distances looked up afresh, however
// the distances kept from earlier positions and the earlier settlings are reused.
TEST(LowerBound, AfterEveryPushAsThePlainLoopsDo) {
    std::mt19937 rng(14);
    unsigned recomputed = 0, pushes = 0;
    for (int round = 0; round < 60; ++round) {
        const unsigned n = 4 + rng() % 11, m = n + rng() % 3;
        FixtureOptions options;
        options.optimizationLevel = std::vector<unsigned>{0, 1, 4, 8}[rng() % 4];
        options.maxPushes = rng() % 3 == 0 ? 6 + rng() % 6 : PushMaximum;
        options.dynamicOptimization = 0;
        PuzzleFixture f(randomMaze(rng, 11, 10, n, m, 12), options);
        ASSERT_EQ(f.result, 0);
        SearchContext& ctx = f.context();
        std::vector<std::unique_ptr<Position>> path;
        Position* p = &f.root();
        for (int step = 0; step < 400; ++step) {
            std::vector<std::pair<unsigned, int>> moves;
            for (unsigned t = 0; t < n; ++t)
                for (int d = 0; d < 4; ++d)
                    if (canPush(*p, t, d))
                        moves.emplace_back(t, d);
            if (moves.empty() || (!path.empty() && rng() % 3 == 0)) {
                if (path.empty())
                    break;
                path.pop_back(); // back up to the parent, as the search does
                ctx.depth = static_cast<std::uint32_t>(path.size());
                p = path.empty() ? &f.root() : path.back().get();
                continue;
            }
            const auto [token, d] = moves[rng() % moves.size()];
            auto child = std::make_unique<Position>(*p, Position::ChildOf{});
            const unsigned old = child->tokens[token].cell;
            const unsigned slot = child->tokens[token].slot;
            applyPush(*child, token, d);
            child->recomputeReach();
            ctx.depth = static_cast<std::uint32_t>(path.size() + 1);
            const PlainUpdate expected = plainUpdate(*child, slot, old, p->lowerBound);
            ctx.updateLowerBound(*child, slot, old);
            ASSERT_EQ(child->lowerBound, expected.bound) << "round " << round << " step " << step;
            ASSERT_EQ(child->settledPairs, expected.settled) << "round " << round;
            for (unsigned i = 0; i < m; ++i) {
                ASSERT_EQ(child->assignment[i].token, expected.assignment[i].token);
                ASSERT_EQ(child->assignment[i].home, expected.assignment[i].home);
            }
            expectConsistentAssignment(*child);
            recomputed += expected.settledAgain;
            ++pushes;
            path.push_back(std::move(child));
            p = path.back().get();
        }
        ctx.depth = 0;
    }
    EXPECT_GT(pushes, 10000u);
    EXPECT_GT(recomputed, 2000u);
}

/// A child of the root after one push, with exact reach bytes.
std::unique_ptr<Position> pushed(Position& root, unsigned token, int d) {
    auto child = std::make_unique<Position>(root, Position::ChildOf{});
    applyPush(*child, token, d);
    child->recomputeReach();
    return child;
}

struct UpdateCase {
    const char* grid;
    unsigned token;
    int direction;
    int change; ///< expected change of the bound
};

class IncrementalUpdate : public testing::TestWithParam<UpdateCase> {};

// A settled token pushed one step closer costs one less; pushed away while its pair stays
// dominant, its distance grows by what the table says.
TEST_P(IncrementalUpdate, CorrectsTheBoundInPlace) {
    const UpdateCase uc = GetParam();
    PuzzleFixture f(uc.grid);
    ASSERT_EQ(f.result, 0);
    Position& root = f.root();
    ASSERT_EQ(root.settledPairs, f.context().ntokens);
    const unsigned old = root.tokens[uc.token].cell;
    const unsigned slot = root.tokens[uc.token].slot;
    std::vector<AssignmentEntry> before(root.assignment, root.assignment + f.context().nhomes);
    ASSERT_TRUE(canPush(root, uc.token, uc.direction));
    auto child = pushed(root, uc.token, uc.direction);
    f.context().updateLowerBound(*child, slot, old);
    EXPECT_EQ(static_cast<long>(child->lowerBound), static_cast<long>(root.lowerBound) + uc.change);
    for (unsigned i = 0; i < f.context().nhomes; ++i) {
        EXPECT_EQ(child->assignment[i].token, before[i].token);
        EXPECT_EQ(child->assignment[i].home, before[i].home);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IncrementalUpdate,
    testing::Values(UpdateCase{"########\n#@$  . #\n#      #\n# $  . #\n########\n", 0, 2, -1},
                    UpdateCase{"#########\n#  $@  .#\n#       #\n# $ .   #\n#########\n", 0, 0,
                               1}));

TEST(LowerBound, PushOfAnUnsettledTokenRecomputes) {
    FixtureOptions options;
    options.optimizationLevel = 1;
    PuzzleFixture f(ThreeByThree, options);
    ASSERT_EQ(f.result, 0);
    MadeUpTables made(f, Unsettled);
    Position& root = f.root();
    resetAssignment(root);
    f.context().computeLowerBound(root);
    ASSERT_EQ(root.settledPairs, 0);
    const unsigned old = root.tokens[0].cell;
    ASSERT_TRUE(canPush(root, 0, 2));
    auto child = pushed(root, 0, 2); // onto a cell that the made-up tables leave Infinity
    Position fresh(*child, Position::ChildOf{});
    f.context().computeLowerBound(fresh);
    child->lowerBound = 12345;
    f.context().updateLowerBound(*child, root.tokens[0].slot, old);
    EXPECT_EQ(child->lowerBound, fresh.lowerBound);
    EXPECT_EQ(child->settledPairs, fresh.settledPairs);
}

} // namespace
} // namespace kravix::test
