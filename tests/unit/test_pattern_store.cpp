/*
 * Exercises a store of token patterns: for a push, named by cell and direction, it holds groups of
 * other cells that make the push refused once all of them hold tokens. Patterns go in through
 * append, are read back through list and count, and are matched against a board of flag bytes by
 * completes. Group sizes include the pushed token, so a pattern of size n lists n - 1 cells. Every
 * test builds its own store, so nothing carries over between them.
 */
#include "tables/pattern_store.h"
#include "tables/position.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace kravix {
namespace {

// Sizes both the stores and the boards, so a valid cell number indexes either; 60 itself is the
// first number out of range.
constexpr std::uint32_t Cells = 60;

// A board of flag bytes with tokens on the given cells.
std::vector<CellEntry> boardWith(std::initializer_list<unsigned> tokens) {
    // Token cells must be below Cells, since the indexing is unchecked. The token bit is or-ed in,
    // which leaves the floor bit set.
    std::vector<CellEntry> cells(Cells, CellEntry{CellFloor, ReachNone});
    for (unsigned c : tokens)
        cells[c].flags |= CellToken;
    return cells;
}

// Passes the group size as one more than the cells given, because the pushed token on c counts
// too: {21, 30} is stored with size 3.
void add(DeadEndPatternStore& store, unsigned c, int d, std::initializer_list<unsigned> others) {
    std::vector<Cell> cells(others.begin(), others.end());
    store.append(c, d, static_cast<unsigned>(cells.size()) + 1, cells.data());
}

TEST(DeadEndPatternStoreTest, ListsKeepPatternsBackToBackInTheOrderFound) {
    DeadEndPatternStore store(3, Cells);
    add(store, 20, 2, {21, 30});
    add(store, 20, 2, {11, 12});
    add(store, 20, 2, {5});
    add(store, 20, 1, {40, 41, 42});
    // The list is flat, with no separators: at size 3 each pattern takes two entries, so {21, 30}
    // and {11, 12} come back as four cells.
    EXPECT_EQ(store.list(20, 2, 3), (std::vector<Cell>{21, 30, 11, 12}));
    EXPECT_EQ(store.list(20, 2, 2), (std::vector<Cell>{5}));
    EXPECT_EQ(store.list(20, 1, 4), (std::vector<Cell>{40, 41, 42}));
    EXPECT_TRUE(store.list(20, 3, 3).empty());
    EXPECT_TRUE(store.list(19, 2, 3).empty());
    EXPECT_EQ(store.sizes(), 3u);
}

TEST(DeadEndPatternStoreTest, CountSumsOverAllListsOfOneSize) {
    DeadEndPatternStore store(3, Cells);
    // Starts at 0 and runs past 4, the largest size of this store, so sizes without lists must
    // count as 0 too.
    for (unsigned s = 0; s <= 6; ++s)
        EXPECT_EQ(store.count(s), 0u) << s;
    add(store, 1, 0, {2});
    add(store, 7, 3, {8});
    add(store, 7, 3, {9});
    add(store, 7, 3, {9, 10});
    add(store, 59, 1, {9, 10, 11});
    add(store, 0, 2, {3, 4, 5});
    EXPECT_EQ(store.count(2), 3u);
    EXPECT_EQ(store.count(3), 1u);
    EXPECT_EQ(store.count(4), 2u);
    EXPECT_EQ(store.count(5), 0u);
    EXPECT_EQ(store.count(1), 0u);
}

TEST(DeadEndPatternStoreTest, AppendsOutsideTheStoreAreIgnored) {
    DeadEndPatternStore store(2, Cells);
    // Three cells, so that even the append of size 4 has as many as its size calls for.
    const Cell cells[3] = {1, 2, 3};
    store.append(Cells, 0, 2, cells); // no such cell
    store.append(5, 4, 2, cells);     // no such direction
    store.append(5, -1, 2, cells);
    store.append(5, 0, 4, cells); // group size above sizeCount + 1
    store.append(5, 0, 1, cells); // a group has at least two tokens
    for (unsigned s = 1; s <= 4; ++s)
        EXPECT_EQ(store.count(s), 0u) << s;
    // Cells 1, 2 and 3 all hold tokens, so a pattern of size 2 or 3 kept by mistake for this push
    // would match.
    EXPECT_FALSE(store.completes(boardWith({1, 2, 3}).data(), 5, 0, 2));
}

struct MatchCase {
    const char* name;
    std::vector<unsigned> tokens; ///< cells holding a token besides the pushed one on 20
    unsigned cell;
    int direction;
    bool refused;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name for a parameter
// instead of its raw bytes.
void PrintTo(const MatchCase& c, std::ostream* out) {
    *out << c.name;
}

class DeadEndPatternMatchTest : public testing::TestWithParam<MatchCase> {};

// Patterns recorded for the push of the token on 20 to the right (d = 2): {x, y} = {21, 31}
// of size 3, {9} of size 2 and {1, 2, 3} of size 4.
TEST_P(DeadEndPatternMatchTest, RefusesExactlyWhenEveryCellHoldsAToken) {
    const MatchCase& c = GetParam();
    DeadEndPatternStore store(3, Cells);
    add(store, 20, 2, {21, 31});
    add(store, 20, 2, {9});
    add(store, 20, 2, {1, 2, 3});
    // The pushed token stands on 20 in every case, even where the query names cell 19.
    std::vector<CellEntry> board = boardWith({20});
    for (unsigned t : c.tokens)
        board[t].flags |= CellToken;
    EXPECT_EQ(store.completes(board.data(), c.cell, c.direction, 3), c.refused);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeadEndPatternMatchTest,
    testing::Values(MatchCase{"BothCellsOfThePair", {21, 31}, 20, 2, true},
                    MatchCase{"OnlyTheFirstCell", {21}, 20, 2, false},
                    MatchCase{"OnlyTheSecondCell", {31, 40}, 20, 2, false},
                    MatchCase{"SizeTwoPattern", {9}, 20, 2, true},
                    MatchCase{"LargestSizeAlone", {1, 2, 3}, 20, 2, true},
                    MatchCase{"LargestSizeIncomplete", {1, 3}, 20, 2, false},
                    MatchCase{"SeveralSizesAtOnce", {9, 21, 31, 1, 2, 3}, 20, 2, true},
                    MatchCase{"OtherDirection", {21, 31, 9}, 20, 0, false},
                    MatchCase{"OtherCell", {21, 31, 9}, 19, 2, false},
                    MatchCase{"NoOtherToken", {}, 20, 2, false}),
    [](const testing::TestParamInfo<MatchCase>& info) { return info.param.name; });

TEST(DeadEndPatternStoreTest, SizeLimitBoundsTheListsTried) {
    DeadEndPatternStore store(3, Cells);
    add(store, 20, 2, {1, 2, 3});
    const auto board = boardWith({1, 2, 3, 20});
    EXPECT_TRUE(store.completes(board.data(), 20, 2, 3));
    // The limit counts sizes from 2 upwards: 2 covers sizes 2 and 3, so the size 4 pattern is
    // reached only from 3 on.
    EXPECT_FALSE(store.completes(board.data(), 20, 2, 2));
    // A limit above the store's own size count tries no list that does not exist.
    EXPECT_TRUE(store.completes(board.data(), 20, 2, 10));
}

TEST(DeadEndPatternStoreTest, StoreWithoutListsAcceptsEveryPush) {
    // DeadEndGroupSize 1: no group size has lists.
    DeadEndPatternStore store(0, Cells);
    const Cell cells[1] = {3};
    // With a size count of 0 the largest size accepted is 0 + 1, so even a pair is dropped.
    store.append(4, 0, 2, cells);
    EXPECT_EQ(store.count(2), 0u);
    const auto board = boardWith({3, 4});
    for (int d = 0; d < 4; ++d)
        EXPECT_FALSE(store.completes(board.data(), 4, d, 0));
}

} // namespace
} // namespace kravix
