#include "puzzle_fixture.h"

#include <gtest/gtest.h>

namespace kravix::test {
namespace {

struct CapacityCase {
    std::uint32_t capacity;
    std::uint64_t used;
    std::uint32_t perState;
    std::uint32_t expected;
};

class Capacity : public testing::TestWithParam<CapacityCase> {};

TEST_P(Capacity, ChargesTablesAboveTheFloor) {
    const CapacityCase c = GetParam();
    EXPECT_EQ(capacityAfterTables(c.capacity, c.used, c.perState), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Capacity,
                         testing::Values(
                             // 1000 cells, 10 homes, no region maps, 10 tokens in the 16-bit build.
                             CapacityCase{3355443, 1000 * 10 * 12, 40, 3352443},
                             // Just enough left above 4 MiB, and just not.
                             CapacityCase{110000, 110000u * 40 - (4u << 20), 40,
                                          110000 - (110000u * 40 - (4u << 20)) / 40},
                             CapacityCase{110000, 110000u * 40 - (4u << 20) + 1, 40, 104857},
                             // More than the whole budget.
                             CapacityCase{1000, 50000, 40, 104857},
                             CapacityCase{200000, 0, 27, 200000}));

// Token 1 stands on a home in the corridor; frozen there, it walls off the home behind it.
const char* const Corridor = "########\n"
                             "#@ $ *.#\n"
                             "#      #\n"
                             "########\n";

std::uint64_t tableBytes(const SearchContext& ctx, const TableList& tables) {
    std::uint64_t extra = 0;
    for (const DistanceTable* t : tables)
        extra += t->regionMaps.size() * static_cast<std::uint64_t>(ctx.ncells);
    return extra + static_cast<std::uint64_t>(ctx.ncells) * ctx.nhomes * TableEntryCharge;
}

class BaseSetCharge : public testing::TestWithParam<std::uint8_t> {};

// The base set is built, cached under the empty key and charged at load, whether or not the
// dynamic optimisation runs later.
TEST_P(BaseSetCharge, AtLoad) {
    FixtureOptions options;
    options.dynamicOptimization = GetParam();
    PuzzleFixture f(Corridor, options);
    ASSERT_EQ(f.result, 0);
    const SearchContext& ctx = f.context();
    ASSERT_EQ(ctx.tableCache->sets.size(), 1u);
    EXPECT_EQ(ctx.tableCache->sets.begin()->first, std::vector<Cell>{});
    EXPECT_EQ(ctx.tableCache->sets.begin()->second, ctx.distanceTables);
    const std::uint32_t s = ctx.perStateSize();
    EXPECT_EQ(ctx.stateCapacity, (128u << 20) / s - tableBytes(ctx, ctx.distanceTables) / s);
}

INSTANTIATE_TEST_SUITE_P(Switch, BaseSetCharge, testing::Values(0, 1));

TEST(DynamicTables, SmallBudgetRisesToTheFloor) {
    FixtureOptions options;
    options.memoryMBytes = 1;
    PuzzleFixture f(Corridor, options);
    ASSERT_EQ(f.result, 0);
    EXPECT_EQ(f.context().stateCapacity, (4u << 20) / f.context().perStateSize());
}

TEST(DynamicTables, FrozenTokensGetTheirOwnCachedSet) {
    PuzzleFixture f(Corridor);
    ASSERT_EQ(f.result, 0);
    SearchContext& ctx = f.context();
    const TableList base = ctx.distanceTables;
    const unsigned frozen = f.cell(5, 1), behind = f.cell(6, 1);
    const unsigned token = f.cell(3, 1), pusher = f.cell(2, 1);
    ASSERT_EQ((*ctx.homeCells)[1], behind);
    ASSERT_EQ(base[1]->lookup(token, pusher), 3);

    Position child(f.root(), Position::ChildOf{});
    child.cells[frozen].flags |= CellFrozen;
    TableList saved;
    ctx.saveTables(saved);
    const std::uint32_t capacity = ctx.stateCapacity;
    ASSERT_TRUE(ctx.refreshTables(child));
    const TableList built = ctx.distanceTables;
    EXPECT_NE(built, base);
    EXPECT_EQ(ctx.tableCache->sets.size(), 2u);
    EXPECT_EQ(ctx.tableCache->sets.count(std::vector<Cell>{static_cast<Cell>(frozen)}), 1u);
    EXPECT_EQ(built[1]->lookup(token, pusher), Infinity);
    // The home under the frozen token is out of play: only its fixed entries are 0.
    EXPECT_EQ(built[0]->lookup(token, pusher), Infinity);
    EXPECT_EQ(built[0]->lookup(frozen, pusher), 0);
    EXPECT_EQ(built[0]->lookup(0, pusher), 0);
    EXPECT_EQ(ctx.stateCapacity, capacity - tableBytes(ctx, built) / ctx.perStateSize());

    ctx.restoreTables(saved);
    EXPECT_EQ(ctx.distanceTables, base);

    // The same arrangement again: a lookup, nothing built or charged.
    ASSERT_TRUE(ctx.refreshTables(child));
    EXPECT_EQ(ctx.distanceTables, built);
    EXPECT_EQ(ctx.tableCache->sets.size(), 2u);
    EXPECT_EQ(ctx.stateCapacity, capacity - tableBytes(ctx, built) / ctx.perStateSize());

    // Every token frozen: nothing to do.
    ctx.restoreTables(saved);
    child.cells[child.tokens[0].cell].flags |= CellFrozen;
    EXPECT_FALSE(ctx.refreshTables(child));
    EXPECT_EQ(ctx.distanceTables, base);

    // After an overflow a new arrangement gets the base set.
    child.cells[frozen].flags &= static_cast<std::uint8_t>(~CellFrozen);
    ctx.overflowCount = 1;
    ctx.distanceTables = built;
    ASSERT_TRUE(ctx.refreshTables(child));
    EXPECT_EQ(ctx.distanceTables, base);
    EXPECT_EQ(ctx.tableCache->sets.size(), 2u);
}

} // namespace
} // namespace kravix::test
