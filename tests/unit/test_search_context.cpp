/*
 * Checks what a SearchContext holds after it is made from a layout, after it is derived from
 * another context for fewer tokens, and after prepareSearch. Most contexts here come straight from
 * a hand-filled layout without a grid; the test of derived contexts uses the fixture, because it
 * compares tables that a parsed puzzle has filled.
 */
#include "puzzle_fixture.h"

#include "platform/keyboard.h"
#include "puzzle/state_record.h"

#include <gtest/gtest.h>

namespace kravix::test {
namespace {

PuzzleLayout layoutOf(std::uint32_t columns, std::uint32_t rows, std::uint32_t tokens,
                      std::uint32_t homes, std::uint32_t megabytes) {
    PuzzleLayout l;
    // The shift is done in 32 bits, so megabytes must stay below 4096.
    l.memoryBytes = megabytes << 20;
    l.progressInterval = 1000000;
    l.deadEndGroupSize = 3;
    l.optimizationLevel = 8;
    l.storagePeriod = 1;
    l.maxPushes = PushMaximum;
    l.columns = columns;
    l.rows = rows;
    l.tokenCount = tokens;
    l.homeCount = homes;
    l.terminationCell = 7;
    l.dynamicOptimization = 1;
    return l;
}

TEST(SearchContext, MainTakesTheLayout) {
    const PuzzleLayout layout = layoutOf(12, 9, 5, 7, 128);
    const SearchContext ctx(layout);
    EXPECT_EQ(ctx.ncells, 108u);
    EXPECT_EQ(ctx.ntokens, 5u);
    EXPECT_EQ(ctx.nhomes, 7u);
    EXPECT_EQ(ctx.tokenSlots, 6u); // one spare slot however many spare homes
    EXPECT_EQ(ctx.patternSizeCount, 2u);
    EXPECT_EQ(ctx.terminationCell, 7u);
    EXPECT_TRUE(ctx.dynamicOptimization);
    EXPECT_TRUE(ctx.progressEnabled);
    EXPECT_TRUE(ctx.ownsShared);
    EXPECT_FALSE(ctx.buildingTables);
    EXPECT_EQ(ctx.keyboard, &consoleKeyboard());
    EXPECT_EQ(ctx.pushHistory.size(), static_cast<std::size_t>(PushMaximum) + 1);
    EXPECT_EQ(ctx.keyBuffer.size(), stateRecordSize(5));
    EXPECT_EQ(record::count(ctx.keyBuffer.data()), 5u);
    EXPECT_EQ(record::pushes(ctx.keyBuffer.data()), 0);
    EXPECT_EQ(ctx.assignmentScratch.size(), 7u);
    EXPECT_EQ(ctx.states->size(), 0u);
    EXPECT_EQ(ctx.totalDistance, nullptr);
    const int direction[4] = {-1, -12, 1, 12};
    // The ring runs clockwise from the left neighbour. Its even entries are the four directions in
    // their own order, ring[2 * d] == direction[d], and the odd ones are the diagonals between
    // them.
    const int ring[8] = {-1, -13, -12, -11, 1, 13, 12, 11};
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ(ctx.directionOffset[d], direction[d]);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(ctx.neighbourRing[i], ring[i]);
}

TEST(SearchContext, CapacityFollowsThePerStateSize) {
    const SearchContext ctx(layoutOf(12, 9, 10, 10, 128));
    EXPECT_EQ(ctx.perStateSize(), stateNodeSize(10));
    // The 128 MB are 134217728 bytes. At 40 bytes a state, with two-byte cells, that gives 3355443
    // states; at 27 bytes it gives 4971026.
    EXPECT_EQ(ctx.stateCapacity, sizeof(Cell) == 2 ? 3355443u : 4971026u);
    PuzzleLayout one = layoutOf(12, 9, 10, 10, 1);
    one.deadEndGroupSize = 1;
    const SearchContext small(one);
    EXPECT_EQ(small.patternSizeCount, 0u);
    const SearchContext sub(small, 3);
    // A sub-context divides the whole memory of its parent by its own smaller state size: 1048576
    // / 26 = 40329 with two-byte cells.
    EXPECT_EQ(sub.stateCapacity, (1u << 20) / stateNodeSize(3));
    if (sizeof(Cell) == 2) {
        EXPECT_EQ(sub.stateCapacity, 40329u);
    }
}

TEST(SearchContext, SubSharesTablesAndCopiesSettings) {
    PuzzleFixture f("########\n"
                    "#@ $ . #\n"
                    "# $$ . #\n"
                    "#   .. #\n"
                    "########\n");
    ASSERT_EQ(f.result, 0);
    SearchContext& main = f.context();
    // These are set before the sub-context is made, since it takes their values at construction.
    // The depth is the exception and starts again at 0.
    main.pushCount = 42;
    main.pushLimit = 9;
    main.depth = 3;
    main.overflowCount = 2;
    main.requestQuit();
    const SearchContext sub(main, 2);
    EXPECT_EQ(sub.ntokens, 2u);
    EXPECT_EQ(sub.tokenSlots, 3u);
    EXPECT_EQ(sub.nhomes, main.nhomes);
    EXPECT_EQ(sub.pushCount, 42u);
    EXPECT_EQ(sub.pushLimit, 9u);
    EXPECT_EQ(sub.depth, 0u);
    EXPECT_EQ(sub.overflowCount, 2u);
    EXPECT_TRUE(sub.quitRequested());
    EXPECT_FALSE(sub.ownsShared);
    EXPECT_EQ(sub.homeCells, main.homeCells);
    EXPECT_EQ(sub.floorCells, main.floorCells);
    EXPECT_EQ(sub.totalDistance, main.totalDistance);
    EXPECT_EQ(sub.tableCache, main.tableCache);
    EXPECT_EQ(sub.distanceTables, main.distanceTables);
    EXPECT_NE(&sub.distanceTables, &main.distanceTables);
    // Equal contents at different addresses: the sub-context has its own copy of the mask, so a
    // change to one does not reach the other.
    EXPECT_EQ(sub.pushMask, main.pushMask);
    EXPECT_NE(sub.pushMask.data(), main.pushMask.data());
    EXPECT_NE(sub.states.get(), main.states.get());
    EXPECT_EQ(record::count(sub.keyBuffer.data()), 2u);
    EXPECT_EQ(sub.keyboard, main.keyboard);
    EXPECT_EQ(sub.reporter, main.reporter);
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ(sub.directionOffset[d], main.directionOffset[d]);
    // A quit requested later is not seen by a sub-context made before.
    main.progressInterval = 1000000;
    // Setting the interval again has withdrawn the request in main. A context made now sees none,
    // while sub keeps the state it copied earlier.
    const SearchContext later(main, 1);
    EXPECT_FALSE(later.quitRequested());
    EXPECT_TRUE(sub.quitRequested());
}

TEST(SearchContext, ResetEmptiesTheStatesAndCounters) {
    SearchContext ctx(layoutOf(8, 5, 2, 2, 16));
    ctx.keyBuffer[record::CellsOffset] = 9;
    ctx.states->insert(ctx.keyBuffer.data());
    ctx.prunedCount = 4;
    ctx.solutionCount = 1;
    ctx.pushCount = 5;
    // The first argument decides whether stored states and counters are cleared, the second
    // whether progress is reported. Even a clearing call keeps pushCount, so the count of pushes
    // runs on from one search to the next.
    ctx.prepareSearch(false, false);
    EXPECT_FALSE(ctx.progressEnabled);
    EXPECT_EQ(ctx.states->size(), 1u);
    EXPECT_EQ(ctx.prunedCount, 4u);
    ctx.prepareSearch(true, true);
    EXPECT_TRUE(ctx.progressEnabled);
    EXPECT_EQ(ctx.states->size(), 0u);
    EXPECT_EQ(ctx.prunedCount, 0u);
    EXPECT_EQ(ctx.solutionCount, 0u);
    EXPECT_EQ(ctx.pushCount, 5u);
}

} // namespace
} // namespace kravix::test
