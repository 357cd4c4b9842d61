/*
 * Checks that a position keeps its reach bytes, token ranks and pooled buffer right as tokens are
 * pushed. Two random walks build chains of child positions, push one token in each child, and
 * compare the cheap updates with a full recomputation and, in the second walk, with a separate
 * flood fill. In both, the order is to copy the parent, apply the push, bring the reach bytes up
 * to date and then resort the token. The fixed cases cover the pool, the buffer layout,
 * sub-positions with a context of their own, rank changes and the state record.
 */
#include "board_helpers.h"
#include "puzzle/state_record.h"
#include "puzzle_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

namespace kravix::test {
namespace {

std::vector<std::uint8_t> reachBytes(const Position& p) {
    std::vector<std::uint8_t> r(p.context->ncells);
    for (std::uint32_t c = 0; c < p.context->ncells; ++c)
        r[c] = p.cells[c].reach;
    return r;
}

// The reach bytes from first principles: the free floor cells connected to the pusher's cell
// are the pusher's, the other free floor cells ReachOther, every other cell as it was.
std::vector<std::uint8_t> referenceReach(const Position& p) {
    // Starts as a copy, so cells that are not free match p by construction; only the free cells
    // are worked out independently.
    std::vector<std::uint8_t> r = reachBytes(p);
    const std::uint32_t ncells = p.context->ncells;
    auto free = [&](std::uint32_t c) {
        return (p.cells[c].flags & CellFloor) && !(p.cells[c].flags & CellBlocked);
    };
    for (std::uint32_t c = 0; c < ncells; ++c)
        if (free(c))
            r[c] = ReachOther;
    std::vector<std::uint32_t> queue{p.pusherCell};
    r[p.pusherCell] = ReachPusher;
    // The queue is walked by index because push_back may reallocate it on the way. A cell is
    // marked when it is queued, so it enters once and the loop ends.
    for (std::size_t i = 0; i < queue.size(); ++i)
        for (const int o : p.context->directionOffset) {
            const auto n = static_cast<std::uint32_t>(static_cast<int>(queue[i]) + o);
            if (n < ncells && free(n) && r[n] != ReachPusher) {
                r[n] = ReachPusher;
                queue.push_back(n);
            }
        }
    return r;
}

// The array has two readings: entry r names the token at rank r, while entry t holds the cell and
// rank of token t. The two must be inverse to each other, and the strict comparison also rules out
// two tokens on one cell. A failed assertion leaves just this helper, not the calling test.
void expectRanksSorted(const Position& p) {
    const unsigned n = p.context->ntokens;
    for (unsigned r = 0; r < n; ++r) {
        const unsigned t = p.tokens[r].tokenAtRank;
        ASSERT_LT(t, n);
        EXPECT_EQ(p.tokens[t].rank, r);
        if (r + 1 < n) {
            EXPECT_LT(p.tokens[t].cell, p.tokens[p.tokens[r + 1].tokenAtRank].cell);
        }
    }
}

// Random legal pushes on random mazes, backing up now and then: the reach bytes that the
// incremental rule keeps are those of a full recomputation, the ranks stay in cell order, and
// the pool hands every depth the same buffer.
TEST(PositionRandomWalk, IncrementalReachRanksAndPool) {
    // The fixed seed repeats the walk within one build. The standard leaves the distributions'
    // algorithm to the library, so the mazes can differ between toolchains; the closing checks on
    // the counts are lower bounds, not exact values.
    std::mt19937 rng(20240611);
    unsigned kept = 0, recomputed = 0;
    for (int maze = 0; maze < 400; ++maze) {
        std::uniform_int_distribution<unsigned> size(5, 9), tokens(2, 5), walls(10, 35);
        const unsigned n = tokens(rng);
        PuzzleFixture f(randomMaze(rng, size(rng), size(rng), n, n, walls(rng)));
        ASSERT_EQ(f.result, 0) << f.text;
        // Owns the path from the root down to the current position. Entries may go only from the
        // deep end, since the pool takes its buffers back in reverse order of taking.
        std::vector<std::unique_ptr<Position>> chain;
        std::map<std::size_t, const void*> bufferAtDepth{{0, f.root().cells}};
        std::size_t deepest = 0;
        for (int step = 0; step < 60; ++step) {
            const Position& p = chain.empty() ? f.root() : *chain.back();
            std::vector<std::pair<unsigned, int>> moves;
            for (unsigned a = 0; a < n; ++a)
                for (int d = 0; d < 4; ++d)
                    if (canPush(p, a, d))
                        moves.push_back({a, d});
            // Besides a position without moves, about one draw in eight backs up. At the root
            // there is nothing to back up to, so either cause ends this maze early.
            if (moves.empty() || rng() % 8 == 0) {
                if (chain.empty())
                    break;
                const std::size_t back = 1 + rng() % chain.size();
                chain.resize(chain.size() - back);
                continue;
            }
            const auto [a, d] = moves[rng() % moves.size()];
            auto child = std::make_unique<Position>(p, Position::ChildOf{});
            const std::size_t depth = chain.size() + 1;
            if (bufferAtDepth.count(depth)) {
                EXPECT_EQ(bufferAtDepth[depth], static_cast<const void*>(child->cells));
            }
            bufferAtDepth[depth] = child->cells;
            deepest = std::max(deepest, depth);
            // One buffer for the root and one for each depth reached so far. Backing up returns
            // buffers without lowering the count: once depth 4 has been reached, it stays at 5 or
            // more.
            EXPECT_EQ(f.root().pool->bufferCount(), deepest + 1);
            EXPECT_EQ(child->level, p.level + 1);

            const unsigned from = child->tokens[a].cell;
            applyPush(*child, a, d);
            const unsigned to = child->tokens[a].cell;
            if (child->reachStillExact(from, to, d)) {
                // The rule claims that the bytes are right without an update, so they are saved
                // first and must come out of the recomputation unchanged.
                const auto before = reachBytes(*child);
                child->recomputeReach();
                EXPECT_EQ(before, reachBytes(*child)) << f.text << "push " << from << "->" << to;
                ++kept;
            } else {
                child->recomputeReach();
                ++recomputed;
            }
            child->resortToken(a);
            expectRanksSorted(*child);
            chain.push_back(std::move(child));
        }
    }
    // Both outcomes of the rule must have been exercised.
    EXPECT_GT(kept, 1000u);
    EXPECT_GT(recomputed, 1000u);
}

// The same kind of walk for the update that the search makes after each push: its bytes are
// always those of a full recomputation, and both those of a plain flood, whether the push
// splits a region, joins one or neither.
TEST(PositionRandomWalk, UpdatedReachEqualsAFullRecomputation) {
    std::mt19937 rng(20240917);
    unsigned changed = 0, pushes = 0;
    for (int maze = 0; maze < 400; ++maze) {
        std::uniform_int_distribution<unsigned> size(5, 9), tokens(2, 6), walls(10, 35);
        const unsigned n = tokens(rng);
        PuzzleFixture f(randomMaze(rng, size(rng), size(rng), n, n, walls(rng)));
        ASSERT_EQ(f.result, 0) << f.text;
        std::vector<std::unique_ptr<Position>> chain;
        for (int step = 0; step < 60; ++step) {
            const Position& p = chain.empty() ? f.root() : *chain.back();
            std::vector<std::pair<unsigned, int>> moves;
            for (unsigned a = 0; a < n; ++a)
                for (int d = 0; d < 4; ++d)
                    if (canPush(p, a, d))
                        moves.push_back({a, d});
            if (moves.empty() || rng() % 8 == 0) {
                if (chain.empty())
                    break;
                chain.resize(chain.size() - (1 + rng() % chain.size()));
                continue;
            }
            const auto [a, d] = moves[rng() % moves.size()];
            auto child = std::make_unique<Position>(p, Position::ChildOf{});
            const unsigned from = child->tokens[a].cell;
            // A negative offset wraps in unsigned arithmetic and still lands on the right cell: 20
            // with -9 gives 11.
            const unsigned to = from + child->context->directionOffset[d];
            // Read before applyPush, since the push puts a token on this cell and the update needs
            // to know whether it was in the pusher's region.
            const bool toWasReachable = child->cells[to].reach == ReachPusher;
            const auto parentBytes = reachBytes(*child);
            applyPush(*child, a, d);
            child->updateReachAfterPush(to, d, toWasReachable);
            const auto updated = reachBytes(*child);
            child->recomputeReach();
            ASSERT_EQ(updated, reachBytes(*child)) << f.text << "push " << from << "->" << to;
            ASSERT_EQ(updated, referenceReach(*child)) << f.text << "push " << from << "->" << to;
            ++pushes;
            unsigned others = 0;
            // The two cells of the push are left out, so what counts is a push whose effect
            // reaches further, and it counts once however many bytes differ.
            for (std::uint32_t c = 0; c < updated.size(); ++c)
                if (c != from && c != to && updated[c] != parentBytes[c])
                    ++others;
            if (others > 0)
                ++changed;
            child->resortToken(a);
            chain.push_back(std::move(child));
        }
    }
    // Pushes that change reach bytes beyond the two cells of the push must have been met.
    EXPECT_GT(pushes, 5000u);
    EXPECT_GT(changed, 500u);
}

TEST(PositionPool, ReleasedBufferIsTheNextOneTaken) {
    PositionPool pool(64);
    std::uint8_t* a = pool.takeBuffer();
    std::uint8_t* b = pool.takeBuffer();
    EXPECT_NE(a, b);
    pool.releaseBuffer();
    // The pool works as a stack: a release names no buffer and gives back the latest one, so b
    // returns after one release, and a, then b, after two. The five takes up to the first count
    // need just two buffers; a third is made when both are out.
    EXPECT_EQ(pool.takeBuffer(), b);
    pool.releaseBuffer();
    pool.releaseBuffer();
    EXPECT_EQ(pool.takeBuffer(), a);
    EXPECT_EQ(pool.takeBuffer(), b);
    EXPECT_EQ(pool.bufferCount(), 2u);
    EXPECT_NE(pool.takeBuffer(), nullptr);
    EXPECT_EQ(pool.bufferCount(), 3u);
}

const char* const Row = "#########\n"
                        "#@ $ $  #\n"
                        "# $ . . #\n"
                        "#   .   #\n"
                        "#########\n";

TEST(Position, ChildCopiesTheParentAndSharesItsContext) {
    PuzzleFixture f(Row);
    ASSERT_EQ(f.result, 0);
    Position& root = f.root();
    const void* firstChildBuffer;
    {
        Position child(root, Position::ChildOf{});
        firstChildBuffer = child.cells;
        EXPECT_EQ(child.context, root.context);
        EXPECT_EQ(child.pool, root.pool);
        EXPECT_EQ(child.level, 2);
        EXPECT_EQ(child.lowerBound, root.lowerBound);
        EXPECT_EQ(child.pusherCell, root.pusherCell);
        EXPECT_EQ(0, std::memcmp(child.cells, root.cells, root.pool->bufferSize));
        EXPECT_NE(static_cast<const void*>(child.tokens), static_cast<const void*>(root.tokens));
    }
    // The context survives the child, and the next child gets the same buffer.
    EXPECT_EQ(root.context->ntokens, 3u);
    Position again(root, Position::ChildOf{});
    EXPECT_EQ(static_cast<const void*>(again.cells), firstChildBuffer);
    EXPECT_EQ(root.pool->bufferCount(), 2u);
}

TEST(Position, BufferLayoutFollowsTheSizes) {
    PuzzleFixture f(Row);
    const SearchContext& ctx = f.context();
    const Position& p = f.root();
    const auto* base = reinterpret_cast<const std::uint8_t*>(p.cells);
    // One buffer holds three tables in a row: two bytes for each cell, the tokens with one extra
    // sentinel entry, and two bytes for each home. For the three tokens and three homes of Row
    // that is four token entries and 6 assignment bytes.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(p.tokens) - base, 2 * ctx.ncells);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(p.assignment) -
                  reinterpret_cast<const std::uint8_t*>(p.tokens),
              static_cast<long>(sizeof(TokenEntry) * (ctx.ntokens + 1)));
    EXPECT_EQ(p.pool->bufferSize,
              2 * ctx.ncells + sizeof(TokenEntry) * (ctx.ntokens + 1) + 2 * ctx.nhomes);
    const TokenEntry& sentinel = p.tokens[ctx.ntokens];
    EXPECT_EQ(sentinel.cell, 0);
    EXPECT_EQ(sentinel.slot, ctx.ntokens);
    EXPECT_EQ(sentinel.rank, ctx.ntokens);
    EXPECT_EQ(sentinel.tokenAtRank, ctx.ntokens);
}

struct SubCase {
    unsigned k;
    bool copyBoard;
};

class SubPosition : public testing::TestWithParam<SubCase> {};

TEST_P(SubPosition, KeepsTheBoardAndOwnsItsContext) {
    PuzzleFixture f(Row);
    ASSERT_EQ(f.result, 0);
    Position& root = f.root();
    const SubCase sc = GetParam();
    {
        Position sub(root, sc.k, sc.copyBoard);
        EXPECT_NE(sub.context, root.context);
        EXPECT_NE(sub.pool, root.pool);
        EXPECT_EQ(sub.context->ntokens, sc.k);
        EXPECT_EQ(sub.level, 1);
        EXPECT_EQ(sub.pusherCell, root.pusherCell);
        if (sc.copyBoard) {
            // Comparing whole buffers needs k to equal the root's token count, because the layout
            // and size depend on it; the copying case passes 3, which is the count in Row.
            EXPECT_EQ(0, std::memcmp(sub.cells, root.cells, root.pool->bufferSize));
            EXPECT_EQ(sub.lowerBound, root.lowerBound);
        } else {
            EXPECT_EQ(sub.lowerBound, 0u);
            EXPECT_EQ(sub.settledPairs, 0);
            for (std::uint32_t c = 0; c < root.context->ncells; ++c) {
                EXPECT_EQ(sub.cells[c].flags, root.cells[c].flags & ~CellToken) << c;
                EXPECT_EQ(sub.cells[c].reach, (root.cells[c].flags & CellFloor) ? 2 : 0) << c;
            }
            for (unsigned t = 0; t < sc.k; ++t)
                EXPECT_EQ(sub.tokens[t].cell, 0);
            EXPECT_EQ(sub.tokens[sc.k].slot, sc.k);
        }
        // Declared after sub and so destroyed before it, which matters because the child uses
        // sub's context.
        Position child(sub, Position::ChildOf{});
        EXPECT_EQ(child.context, sub.context);
    }
    // Neither sub nor its child drew on the root's pool, so the root's own buffer is still the
    // only one there.
    EXPECT_EQ(root.pool->bufferCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SubPosition,
                         testing::Values(SubCase{2, false}, SubCase{1, false}, SubCase{3, true}));

struct ResortCase {
    const char* grid;
    unsigned token; ///< token index, in reading order
    int direction;
};

class Resort : public testing::TestWithParam<ResortCase> {};

// A push moves one token; its rank passes exactly the tokens whose cells lie in between.
TEST_P(Resort, PassesTheTokensInBetween) {
    const ResortCase rc = GetParam();
    PuzzleFixture f(rc.grid);
    ASSERT_EQ(f.result, 0);
    Position child(f.root(), Position::ChildOf{});
    const unsigned n = f.context().ntokens;
    std::vector<unsigned> before(n);
    for (unsigned t = 0; t < n; ++t)
        before[t] = child.tokens[t].rank;
    const unsigned from = child.tokens[rc.token].cell;
    applyPush(child, rc.token, rc.direction);
    const unsigned to = child.tokens[rc.token].cell;
    child.resortToken(rc.token);
    expectRanksSorted(child);
    unsigned passed = 0;
    for (unsigned t = 0; t < n; ++t) {
        if (t == rc.token)
            continue;
        const unsigned c = child.tokens[t].cell;
        const bool between = (c > from && c < to) || (c < from && c > to);
        passed += between;
        // A token moving to a higher cell lowers the rank of each token it passes by one; moving
        // to a lower cell raises it by one.
        const int shift = between ? (to > from ? -1 : 1) : 0;
        EXPECT_EQ(child.tokens[t].rank, before[t] + shift) << "token " << t;
    }
    // The negated count is unsigned and wraps, but the sum wraps back: rank 3 with two tokens
    // passed on the way up gives 1.
    EXPECT_EQ(child.tokens[rc.token].rank, before[rc.token] + (to > from ? passed : -passed));
}

// In the downward case token 0 passes tokens 1 and 2, so the ranks 0, 1, 2 become 2, 0, 1. In the
// upward case token 3 passes tokens 1 and 2 but not 0, so the ranks 0, 1, 2, 3 become 0, 2, 3, 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Resort,
    testing::Values(
        // Horizontal pushes never change the order.
        ResortCase{"#######\n#@$ $.#\n#  . $#\n#   . #\n#######\n", 0, 2},
        // Down past the token to its right on the same row and the one below-left.
        ResortCase{"#######\n# @   #\n# $$  #\n#$  ..#\n#    .#\n#######\n", 0, 3},
        // Up past the two tokens between its old and its new cell.
        ResortCase{"#######\n#  .  #\n#. $ .#\n# . .$#\n#$ $  #\n#  @  #\n#######\n", 3, 1}));

struct RecordCase {
    const char* grid;
    int representative[2]; ///< column, row; -1 for none
};

class StateRecordFromPosition : public testing::TestWithParam<RecordCase> {};

TEST_P(StateRecordFromPosition, CellsByRankAndThePusherRepresentative) {
    const RecordCase rc = GetParam();
    PuzzleFixture f(rc.grid);
    ASSERT_EQ(f.result, 0);
    SearchContext& ctx = f.context();
    ctx.depth = 7;
    ctx.pushLimit = 11;
    f.root().buildStateRecord();
    const std::uint8_t* r = ctx.keyBuffer.data();
    EXPECT_EQ(record::pushes(r), 7);
    EXPECT_EQ(record::limit(r), 11);
    ASSERT_EQ(record::count(r), ctx.ntokens);
    for (unsigned i = 0; i < ctx.ntokens; ++i)
        EXPECT_EQ(record::cell(r, i), f.root().tokens[f.root().tokens[i].tokenAtRank].cell);
    // Cell 0 stands for having no representative; a negative column selects it.
    const unsigned expected =
        rc.representative[0] < 0 ? 0 : f.cell(rc.representative[0], rc.representative[1]);
    EXPECT_EQ(record::representative(r), expected);
}

// The representative comes from the lowest-ranked token that touches the pusher's region: its
// first neighbour in that region, tried up, right, down, left. In the first grid the token at
// column 2, row 2 has free cells both above and to its right, and the one above wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, StateRecordFromPosition,
    testing::Values(
        // The first token (rank 0) touches the pusher's region above it.
        RecordCase{"######\n#  @ #\n# $  #\n#  . #\n######\n", {2, 1}},
        // Rank 0 is walled off from the pusher; rank 1 decides, by its right neighbour.
        RecordCase{"#######\n#$#####\n###$ @#\n#..   #\n#######\n", {4, 2}},
        // Up and right are walls or tokens: down comes next, before left.
        RecordCase{"######\n#@####\n# $$.#\n#  ..#\n######\n", {2, 3}},
        // Only the left neighbour is free.
        RecordCase{"######\n#@ $##\n####.#\n######\n", {2, 1}},
        // The pusher touches no token.
        RecordCase{"#######\n#@#$ .#\n#######\n", {-1, -1}}));

} // namespace
} // namespace kravix::test
