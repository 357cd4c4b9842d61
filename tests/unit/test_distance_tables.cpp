/*
 * Compares the floor partition, the push-distance tables and the compact total distance with
 * answers worked out the slow way on random mazes, then pins edge cases on small hand-drawn rooms.
 * In the random tests a fixture loads the maze, while flood fills, LoneTokenGame or a plain sum
 * supply the expected values. The game must first be explored forwards from the starting tokens,
 * which collects states and pushes; only then can toHome search backwards over them for one home.
 * Each test builds its own fixtures, so the tests share no state and can run in any order.
 */
#include "board_helpers.h"
#include "puzzle_fixture.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace kravix::test {
namespace {

// An all-false mask with one entry per cell, for floods that should treat no cell as an extra
// obstacle.
std::vector<bool> noBlock(const Position& p) {
    return std::vector<bool>(p.context->ncells);
}

// partOf must say exactly which cells stay connected once one cell is taken out.
TEST(FloorComponents, PartsMatchFloodingAroundEveryCell) {
    // The fixed seed repeats the same mazes on each run of one build. Another standard library or
    // compiler may draw different ones, since distributions and the evaluation order of arguments
    // are not fixed by the language.
    std::mt19937 rng(7);
    for (int maze = 0; maze < 60; ++maze) {
        std::uniform_int_distribution<unsigned> size(4, 10), walls(0, 45);
        PuzzleFixture f(randomMaze(rng, size(rng), size(rng), 1, 1, walls(rng)));
        ASSERT_EQ(f.result, 0);
        const Position& p = f.root();
        const SearchContext& ctx = f.context();
        const std::uint32_t n = ctx.ncells;
        const FloorComponents parts(openFloor(p.cells, n, {}), ctx.directionOffset,
                                    *ctx.floorCells);
        for (std::uint32_t c = 0; c < n; ++c) {
            if (!(p.cells[c].flags & CellFloor)) {
                EXPECT_FALSE(parts.isOpen(c));
                continue;
            }
            ASSERT_TRUE(parts.isOpen(c));
            std::vector<bool> without = noBlock(p);
            without[c] = true;
            std::set<unsigned> neighbourParts;
            // The floor connected to c while c is still open. Floor beyond it was never joined to
            // c, so removing c cannot split it.
            const auto area = floodFloor(p, c, noBlock(p));
            // The last part number is a catch-all for walls, c itself and floor not connected to
            // c. With floor on two separate sides of c, partCount is 3: parts 0 and 1 are the
            // sides and 2 is the outside.
            const unsigned outside = parts.partCount(c) - 1;
            for (std::uint32_t x = 0; x < n; ++x) {
                const unsigned k = parts.partOf(c, x);
                ASSERT_LT(k, parts.partCount(c));
                if (!(p.cells[x].flags & CellFloor) || x == c || !area[x]) {
                    EXPECT_EQ(k, outside);
                    continue;
                }
                const auto reach = floodFloor(p, x, without);
                for (std::uint32_t y = 0; y < n; ++y)
                    if (area[y] && y != c) {
                        // Checks both directions at once: cells still joined without c must share
                        // a part number, and cells cut off from each other must not.
                        EXPECT_EQ(reach[y], parts.partOf(c, y) == k)
                            << f.text << c << " " << x << " " << y;
                    }
            }
            for (int d = 0; d < 4; ++d) {
                const unsigned nb = c + ctx.directionOffset[d];
                if (p.cells[nb].flags & CellFloor)
                    neighbourParts.insert(parts.partOf(c, nb));
            }
            // Counting the distinct parts next to c is enough, because each piece left after
            // removing c touches it. A dead end has one such part and an isolated cell none, so
            // neither splits.
            EXPECT_EQ(parts.splits(c), neighbourParts.size() > 1) << f.text << c;
            // Stops before the catch-all part, so only real pieces are enumerated and compared
            // with partOf.
            for (unsigned k = 0; k + 1 < parts.partCount(c); ++k) {
                std::vector<bool> seen(n);
                parts.forEachInPart(c, k, [&](unsigned x) { seen[x] = true; });
                for (std::uint32_t x = 0; x < n; ++x)
                    EXPECT_EQ(seen[x],
                              x != c && (p.cells[x].flags & CellFloor) && parts.partOf(c, x) == k);
            }
        }
    }
}

/// The lone-token game by brute force: states (token cell, canonical pusher cell), pushes
/// between them, and the fewest pushes from each state to each home.
struct LoneTokenGame {
    // Held by reference, so the position must outlive the game.
    const Position& board;
    std::map<std::pair<unsigned, unsigned>, unsigned> index;
    // Indexed by state number, as is pushesTo; index is the reverse lookup.
    std::vector<std::pair<unsigned, unsigned>> states;
    std::vector<std::vector<unsigned>> pushesTo; ///< successors
    std::set<std::pair<unsigned, int>> pushes;   ///< (cell, direction) made somewhere

    explicit LoneTokenGame(const Position& p) : board(p) {}

    // The cells the pusher can walk to with the token as the only extra obstacle.
    std::vector<bool> region(unsigned token, unsigned pusher) const {
        std::vector<bool> blocked(board.context->ncells);
        blocked[token] = true;
        return floodFloor(board, pusher, blocked);
    }
    // Names a region by its lowest cell, so pusher positions that can walk to each other share one
    // state. A region of cells 12, 13 and 20 gives 12 from any of them.
    unsigned canonical(unsigned token, unsigned pusher) const {
        const auto r = region(token, pusher);
        for (unsigned c = 0; c < r.size(); ++c)
            if (r[c])
                return c;
        return pusher;
    }
    // Returns the number of an existing state or appends a new one. states and pushesTo must grow
    // together, or the numbers would stop matching.
    unsigned add(unsigned token, unsigned pusher) {
        const std::pair<unsigned, unsigned> key{token, canonical(token, pusher)};
        auto it = index.find(key);
        if (it != index.end())
            return it->second;
        const auto id = static_cast<unsigned>(states.size());
        index[key] = id;
        states.push_back(key);
        pushesTo.emplace_back();
        return id;
    }
    // Follows every possible push, with no limit on their number. Calls accumulate in the same
    // game; since done is local, a later call expands known states again and repeats their
    // successors, which toHome tolerates because it sets each distance once.
    void explore(unsigned token, unsigned pusher) {
        std::deque<unsigned> todo{add(token, pusher)};
        std::set<unsigned> done;
        while (!todo.empty()) {
            const unsigned s = todo.front();
            todo.pop_front();
            if (!done.insert(s).second)
                continue;
            // A copy, not a reference: add appends to states below and may move its storage.
            const auto [c, z] = states[s];
            const auto r = region(c, z);
            for (int d = 0; d < 4; ++d) {
                // To push in direction d the pusher must reach the cell behind the token, and the
                // cell ahead must be floor.
                const unsigned b = c - board.context->directionOffset[d];
                const unsigned n = c + board.context->directionOffset[d];
                if (!r[b] || !(board.cells[n].flags & CellFloor))
                    continue;
                pushes.insert({c, d});
                // After the push the pusher stands where the token was. The number is taken before
                // pushesTo[s] is indexed, because add may reallocate that vector.
                const unsigned next = add(n, c);
                pushesTo[s].push_back(next);
                todo.push_back(next);
            }
        }
    }
    /// Fewest pushes from every state to put the token on h, or -1.
    std::vector<long> toHome(unsigned h) const {
        // Breadth-first search over reversed pushes, started from every state with the token on h.
        // Each edge is one push, so the first distance a state gets is its smallest; -1 marks both
        // unvisited and unreachable states.
        std::vector<long> dist(states.size(), -1);
        std::vector<std::vector<unsigned>> from(states.size());
        std::deque<unsigned> todo;
        for (unsigned s = 0; s < states.size(); ++s) {
            for (unsigned t : pushesTo[s])
                from[t].push_back(s);
            if (states[s].first == h) {
                dist[s] = 0;
                todo.push_back(s);
            }
        }
        while (!todo.empty()) {
            const unsigned s = todo.front();
            todo.pop_front();
            for (unsigned u : from[s])
                if (dist[u] < 0) {
                    dist[u] = dist[s] + 1;
                    todo.push_back(u);
                }
        }
        return dist;
    }
};

// For every arrangement a lone token of the start can reach, D_h(c, p) is the fewest pushes
// to home h (within MaxPushes), and pushMask holds exactly the pushes made on the way.
TEST(DistanceTables, MatchALoneTokenSearch) {
    std::mt19937 rng(99);
    unsigned compared = 0, finite = 0;
    for (int maze = 0; maze < 250; ++maze) {
        std::uniform_int_distribution<unsigned> size(5, 9), tokens(2, 4), walls(5, 40);
        const unsigned n = tokens(rng);
        // Every third maze gets a limit of 1 to 4 pushes, so that reachable homes also fall beyond
        // the limit.
        FixtureOptions options;
        if (maze % 3 == 0)
            options.maxPushes = 1 + rng() % 4;
        PuzzleFixture f(randomMaze(rng, size(rng), size(rng), n, n + rng() % 2, walls(rng)),
                        options);
        ASSERT_EQ(f.result, 0);
        const Position& root = f.root();
        const SearchContext& ctx = f.context();
        // One game serves all tokens, so its states and pushes are the union over their starting
        // cells.
        LoneTokenGame game(root);
        for (unsigned a = 0; a < n; ++a)
            game.explore(root.tokens[a].cell, root.pusherCell);
        // The mask is checked on mazes with a small push limit too, although explore ignores the
        // limit: the limit cuts distances, not the mask.
        for (std::uint32_t c = 0; c < ctx.ncells; ++c)
            for (int d = 0; d < 4; ++d)
                EXPECT_EQ(((ctx.pushMask[c] >> d) & 1) != 0, game.pushes.count({c, d}) == 1)
                    << f.text << "cell " << c << " direction " << d;
        for (unsigned h = 0; h < ctx.nhomes; ++h) {
            const auto dist = game.toHome((*ctx.homeCells)[h]);
            const DistanceTable& table = *ctx.distanceTables[h];
            for (unsigned s = 0; s < game.states.size(); ++s) {
                const auto [c, z] = game.states[s];
                const auto r = game.region(c, z);
                // With a limit of 3, a distance of 3 stays 3, while 4 or -1 becomes Infinity.
                const Distance expected =
                    dist[s] >= 0 && dist[s] <= static_cast<long>(ctx.maxPushes)
                        ? static_cast<Distance>(dist[s])
                        : Infinity;
                // Every pusher cell of the region must give the same answer, not just the
                // canonical one.
                for (unsigned p = 0; p < r.size(); ++p) {
                    if (!r[p])
                        continue;
                    ASSERT_EQ(table.lookup(c, p), expected)
                        << f.text << "home " << (*ctx.homeCells)[h] << " token " << c << " pusher "
                        << p;
                    ++compared;
                    finite += expected != Infinity;
                }
            }
        }
    }
    // Guards against a vacuous pass: both finite and infinite answers must turn up in quantity.
    EXPECT_GT(finite, 10000u);
    EXPECT_GT(compared - finite, 10000u);
}

// The compact total distance answers what the full pusher-by-token table would hold.
TEST(TotalDistance, EqualsTheSaturatedSumForEveryPair) {
    std::mt19937 rng(3);
    for (int maze = 0; maze < 120; ++maze) {
        std::uniform_int_distribution<unsigned> size(5, 10), tokens(2, 5), walls(5, 45);
        const unsigned n = tokens(rng);
        PuzzleFixture f(randomMaze(rng, size(rng), size(rng), n, n, walls(rng)));
        ASSERT_EQ(f.result, 0);
        const SearchContext& ctx = f.context();
        ASSERT_NE(ctx.totalDistance, nullptr);
        for (std::uint32_t p = 0; p < ctx.ncells; ++p)
            for (std::uint32_t c = 0; c < ctx.ncells; ++c) {
                // Clamped after each table, so one infinite distance keeps the whole sum at
                // Infinity. The loops include walls and p equal to c, so lookup must answer for
                // those pairs too.
                std::uint32_t sum = 0;
                for (const DistanceTable* t : ctx.distanceTables)
                    sum = sum + t->lookup(c, p) >= Infinity ? Infinity : sum + t->lookup(c, p);
                // The argument order differs: at takes the pusher first, lookup the token first.
                ASSERT_EQ(ctx.totalDistance->at(p, c), sum) << f.text << p << " " << c;
            }
        // Bounds the storage: 100 cells may hold at most 600 values, against 10000 pusher and
        // token pairs.
        EXPECT_LE(ctx.totalDistance->valueCount(), 6u * ctx.ncells);
    }
}

// A token five pushes from its home under MaxPushes = 5 gets that distance, so its cell is
// not dead and the start needs exactly five pushes; one push less and it is out of reach.
TEST(DistanceTables, DistanceOfExactlyMaxPushesIsRecorded) {
    // The second token already stands on its home. It adds nothing to the bound, but keeps the
    // board from being a single-token one, whose tables are trivial.
    const char* room = "#########\n"
                       "#@$    .#\n"
                       "#*      #\n"
                       "#########\n";
    struct Case {
        std::uint32_t maxPushes;
        Distance distance;
    };
    for (const Case c : {Case{5, 5}, Case{6, 5}, Case{4, Infinity}}) {
        FixtureOptions options;
        options.maxPushes = c.maxPushes;
        PuzzleFixture f(room, options);
        ASSERT_EQ(f.result, 0);
        const SearchContext& ctx = f.context();
        // Coordinates are column, then row, from zero, so the token has 7 - 2 = 5 pushes to go.
        const unsigned token = f.cell(2, 1), home = f.cell(7, 1);
        ASSERT_EQ((*ctx.homeCells)[0], home);
        EXPECT_EQ(ctx.distanceTables[0]->lookup(token, f.cell(1, 1)), c.distance);
        // The token lies against the top wall and cannot be pushed down to the other home, so this
        // distance alone decides whether its cell is dead.
        EXPECT_EQ((f.root().cells[token].flags & CellDead) != 0, c.distance == Infinity);
        if (c.distance != Infinity) {
            EXPECT_EQ(f.root().lowerBound, c.distance);
        }
    }
}

// The pusher loop covers walls and the home itself, so the zero must not depend on which region
// the pusher is in.
TEST(DistanceTables, TokenOnItsHomeIsZeroFromEverywhere) {
    PuzzleFixture f("#######\n"
                    "#@  $ #\n"
                    "# #.  #\n"
                    "#  .$ #\n"
                    "#######\n");
    ASSERT_EQ(f.result, 0);
    const SearchContext& ctx = f.context();
    for (unsigned h = 0; h < ctx.nhomes; ++h)
        for (std::uint32_t p = 0; p < ctx.ncells; ++p)
            EXPECT_EQ(ctx.distanceTables[h]->lookup((*ctx.homeCells)[h], p), 0);
}

TEST(DistanceTables, OpenFloorHasOneDistanceAndACorridorDependsOnTheSide) {
    PuzzleFixture open("#######\n"
                       "#     #\n"
                       "# $ . #\n"
                       "#  @  #\n"
                       "# $ . #\n"
                       "#     #\n"
                       "#######\n");
    ASSERT_EQ(open.result, 0);
    // Taking out the centre leaves the floor in one piece, so a negative regionMap says that
    // dist[0] holds for every pusher cell.
    const CellDistances& centre = open.context().distanceTables[0]->entries[open.cell(3, 3)];
    EXPECT_LT(centre.regionMap, 0);
    EXPECT_NE(centre.dist[0], Infinity);

    PuzzleFixture corridor("#########\n"
                           "#@ $   .#\n"
                           "###### ##\n"
                           "#     *##\n"
                           "#########\n");
    ASSERT_EQ(corridor.result, 0);
    const SearchContext& ctx = corridor.context();
    // Removing this cell separates the left end of the corridor from the rest, so the entry needs
    // a region map. From the left the token needs 7 - 4 = 3 pushes.
    const unsigned cell = corridor.cell(4, 1);
    const DistanceTable& table = *ctx.distanceTables[0];
    ASSERT_EQ((*ctx.homeCells)[0], corridor.cell(7, 1));
    EXPECT_GE(table.entries[cell].regionMap, 0);
    EXPECT_EQ(table.lookup(cell, corridor.cell(2, 1)), 3);
    // The pusher can never get to the right of the token: that region is never recorded.
    EXPECT_EQ(table.lookup(cell, corridor.cell(5, 1)), Infinity);
    // The lower row joins the corridor through the gap at column 6, so it belongs to the same
    // unrecorded region to the right of the token.
    EXPECT_EQ(table.lookup(cell, corridor.cell(1, 3)), Infinity);
    EXPECT_EQ(ctx.totalDistance->at(corridor.cell(5, 1), cell), Infinity);
}

TEST(DistanceTables, SingleTokenTablesAreTrivial) {
    PuzzleFixture f("#######\n"
                    "#@ $  #\n"
                    "###  .#\n"
                    "#.    #\n"
                    "#######\n");
    ASSERT_EQ(f.result, 0);
    const SearchContext& ctx = f.context();
    EXPECT_EQ(ctx.totalDistance, nullptr);
    ASSERT_EQ(ctx.distanceTables.size(), 2u);
    for (unsigned h = 0; h < 2; ++h)
        for (std::uint32_t c = 0; c < ctx.ncells; ++c) {
            const CellDistances& e = ctx.distanceTables[h]->entries[c];
            // Cell 0 and the home are tested first because cell 0 is a wall and the home is floor;
            // either would otherwise get another value. Other floor gets 1 however far away it is.
            const Distance expected = (c == 0 || c == (*ctx.homeCells)[h])    ? 0
                                      : (f.root().cells[c].flags & CellFloor) ? 1
                                                                              : Infinity;
            EXPECT_EQ(e.dist[0], expected) << c;
            EXPECT_EQ(e.regionMap, -1);
            EXPECT_FALSE(f.root().cells[c].flags & CellDead) << c;
        }
}

TEST(DistanceTables, MinDistanceStopsAtTheFirstInfiniteRegion) {
    PuzzleFixture f("######\n#@$ .#\n#$ . #\n######\n");
    ASSERT_EQ(f.result, 0);
    SearchContext& ctx = f.context();
    DistanceTable a(ctx.ncells), b(ctx.ncells);
    // The 2 here stands behind an Infinity and must stay unread. In b the first value is Infinity,
    // which hides its 1, so the first answer is 5.
    a.entries[8] = CellDistances{{5, Infinity, 2, Infinity}, -1};
    b.entries[8] = CellDistances{{Infinity, 1, Infinity, Infinity}, -1};
    // The context only points at these local tables, so they must stay alive while minDistance is
    // called.
    ctx.distanceTables = {&a, &b};
    EXPECT_EQ(ctx.minDistance(8), 5);
    // With a finite first value the scan of b goes on to its 1, so the minimum drops from 5 to 1.
    // Cell 9 was never filled in and stays at Infinity.
    b.entries[8].dist[0] = 4;
    EXPECT_EQ(ctx.minDistance(8), 1);
    EXPECT_EQ(ctx.minDistance(9), Infinity);
}

} // namespace
} // namespace kravix::test
