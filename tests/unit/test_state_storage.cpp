/*
 * Checks how a search context remembers visited states: when a revisit is explored or pruned, what
 * a full table does with a new record, and what is reported then. The fixture's helpers all go
 * through the context's one key buffer, which they fill before storeState or a table lookup reads
 * it. Expectations then compare the answer, the stored record, the counters and the text caught in
 * two string streams. The last test turns to the dead-end pattern check of a separate context.
 */
#include "puzzle/state_record.h"
#include "report/reporter.h"
#include "tables/pattern_store.h"
#include "tables/position.h"
#include "tables/search_context.h"
#include "tables/shared_state_table.h"
#include "text/puzzle_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <vector>

namespace kravix {
namespace {

constexpr unsigned Tokens = 3;

class StateStorageTest : public testing::Test {
protected:
    // Every test starts with the switch on. A test that calls make again gets a new context with
    // new counters, but the streams and the reporter stay, with whatever was written to them.
    void SetUp() override { make(true); }

    PuzzleLayout layoutFor(bool dynamicOptimization) {
        PuzzleLayout layout;
        layout.memoryBytes = 1u << 20;
        layout.progressInterval = 1000;
        layout.deadEndGroupSize = 3;
        layout.optimizationLevel = 8;
        layout.storagePeriod = 1;
        layout.maxPushes = 200;
        layout.columns = 10;
        layout.rows = 10;
        layout.homeCount = Tokens;
        layout.tokenCount = Tokens;
        layout.dynamicOptimization = dynamicOptimization ? 1 : 0;
        layout.reporter = &reporter;
        return layout;
    }
    void make(bool dynamicOptimization) {
        x = std::make_unique<SearchContext>(layoutFor(dynamicOptimization));
    }

    /// Writes a state into the key buffer as buildStateRecord would.
    void key(unsigned first, unsigned pushes, unsigned limit, unsigned rep = 44) {
        std::uint8_t* r = x->keyBuffer.data();
        // Pushes and limit travel in the record but do not identify the state: stored() writes
        // zeros here and still finds the record.
        record::setPushes(r, static_cast<Pushes>(pushes));
        record::setLimit(r, static_cast<Pushes>(limit));
        record::setCell(r, 0, static_cast<Cell>(first));
        // Offsets of 10 keep the cells ascending and the test states disjoint: first 7 gives 7, 17
        // and 27, and no first from 1 to 7 shares a cell with another.
        record::setCell(r, 1, static_cast<Cell>(first + 10));
        record::setCell(r, 2, static_cast<Cell>(first + 20));
        record::setRepresentative(r, static_cast<Cell>(rep));
    }
    bool store(unsigned first, unsigned pushes, unsigned limit) {
        key(first, pushes, limit);
        return x->storeState();
    }
    // Returns the table's own record, or nullptr if the state is absent. The lookup overwrites the
    // key buffer, so it must not come between filling the buffer and storeState; store() refills
    // it each time.
    const std::uint8_t* stored(unsigned first) {
        key(first, 0, 0);
        auto h = x->states->find(x->keyBuffer.data());
        return h == StateTable::End ? nullptr : x->states->record(h);
    }

    // The order of these members matters: the reporter is bound to both streams and the context
    // holds a pointer to the reporter, so the context must be declared last to be destroyed first.
    std::ostringstream screen;
    std::ostringstream log;
    Reporter reporter{screen, log};
    std::unique_ptr<SearchContext> x;
};

TEST_F(StateStorageTest, ContextStartsWithAnEmptyTableSizedByItsBudget) {
    EXPECT_EQ(x->states->size(), 0u);
    // Integer division: only whole nodes count, and a remainder of the budget is left unused.
    EXPECT_EQ(x->stateCapacity, (1u << 20) / StateTable::nodeSize(Tokens));
    EXPECT_EQ(x->lastRecord, nullptr);
}

// One call of storeState for the state and what must hold right after it. The pruned count is the
// context's running total, not this visit's share.
struct Visit {
    unsigned pushes;
    unsigned limit;
    bool explore;       ///< what storeState answers
    unsigned nowPushes; ///< the stored record afterwards
    unsigned nowLimit;
    unsigned nowPruned;
};

struct PolicyCase {
    const char* name;
    std::vector<Visit> visits; ///< all of one state, in this order
};

// GoogleTest finds this by argument lookup and prints the case's name in messages instead of the
// bytes of the struct.
void PrintTo(const PolicyCase& c, std::ostream* out) {
    *out << c.name;
}

class StatePolicyTest : public StateStorageTest, public testing::WithParamInterface<PolicyCase> {};

// A revisit is explored if it has fewer pushes, or equal pushes under a different limit; then the
// record takes both new values. Otherwise it is pruned and the record stays as it was: against a
// stored 7 pushes at limit 20, a visit with 9 at limit 24 answers false and leaves 7 and 20.
TEST_P(StatePolicyTest, RevisitIsExploredOnlyWhenCheaperOrInANewIteration) {
    // Another state in the table, which no visit may change.
    ASSERT_TRUE(store(2, 4, 20));
    unsigned step = 0;
    for (const Visit& v : GetParam().visits) {
        SCOPED_TRACE(testing::Message() << "visit " << step++);
        EXPECT_EQ(store(7, v.pushes, v.limit), v.explore);
        const std::uint8_t* r = stored(7);
        ASSERT_NE(r, nullptr);
        // Holds for pruned visits too: lastRecord points at the record in the table, not at the
        // key buffer.
        EXPECT_EQ(x->lastRecord, r);
        EXPECT_EQ(record::pushes(r), v.nowPushes);
        EXPECT_EQ(record::limit(r), v.nowLimit);
        EXPECT_EQ(x->prunedCount, v.nowPruned);
    }
    // The other state and the visited one: revisits rewrite their record in place and never add a
    // second.
    EXPECT_EQ(x->states->size(), 2u);
    EXPECT_EQ(record::pushes(stored(2)), 4);
    EXPECT_EQ(record::limit(stored(2)), 20);
    EXPECT_EQ(x->overflowCount, 0u);
    EXPECT_EQ(screen.str(), "");
}

// The last case shows that limits are compared for being different, not for being higher: after
// 22, the lower 20 is explored again at equal pushes.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatePolicyTest,
    testing::Values(
        PolicyCase{"FewerPushesSameIteration", {{7, 20, true, 7, 20, 0}, {5, 20, true, 5, 20, 0}}},
        PolicyCase{"FewerPushesTakeTheNewLimit",
                   {{7, 20, true, 7, 20, 0}, {6, 22, true, 6, 22, 0}}},
        PolicyCase{"SamePushesNewLimitThenPruned",
                   {{7, 20, true, 7, 20, 0}, {7, 22, true, 7, 22, 0}, {7, 22, false, 7, 22, 1}}},
        PolicyCase{"SamePushesSameIteration", {{7, 20, true, 7, 20, 0}, {7, 20, false, 7, 20, 1}}},
        PolicyCase{"MorePushesPrunedInEveryIteration",
                   {{7, 20, true, 7, 20, 0},
                    {9, 20, false, 7, 20, 1},
                    {9, 22, false, 7, 20, 2},
                    {9, 24, false, 7, 20, 3}}},
        PolicyCase{"SamePushesOlderLimitCountsAsNew",
                   {{7, 22, true, 7, 22, 0}, {7, 20, true, 7, 20, 0}}}),
    [](const testing::TestParamInfo<PolicyCase>& info) { return info.param.name; });

TEST_F(StateStorageTest, FullTableIsDiscardedForTheNewRecord) {
    // The capacity is read when a state is stored, so lowering it on a finished context takes
    // effect at once.
    x->stateCapacity = 3;
    for (unsigned s = 1; s <= 3; ++s)
        ASSERT_TRUE(store(s, 5, 20));
    // A stored state is still found at the capacity: nothing is discarded for it.
    EXPECT_FALSE(store(2, 5, 20));
    EXPECT_EQ(x->overflowCount, 0u);
    EXPECT_EQ(screen.str(), "");

    // The fourth state finds three records at capacity 3: all three go, and the new one is then
    // stored alone.
    EXPECT_TRUE(store(4, 6, 20));
    const std::string firstLine =
        "\nMaximum states reached: discarding all; DynamicOptimization turned off\n";
    EXPECT_EQ(screen.str(), firstLine);
    EXPECT_EQ(log.str(), firstLine);
    EXPECT_EQ(x->overflowCount, 1u);
    ASSERT_EQ(x->states->size(), 1u);
    ASSERT_NE(stored(4), nullptr);
    EXPECT_EQ(x->lastRecord, stored(4));
    EXPECT_EQ(record::pushes(stored(4)), 6);
    EXPECT_EQ(stored(1), nullptr);
    // The one pruned visit, of state 2 above, is still counted: a discard empties the table but
    // does not reset the counters.
    EXPECT_EQ(x->prunedCount, 1u);

    // Later overflows leave the DynamicOptimization part out.
    ASSERT_TRUE(store(5, 5, 20));
    // The table holds state 4 from the first overflow, so 5 and 6 fill it to three again and 7
    // causes the second.
    ASSERT_TRUE(store(6, 5, 20));
    EXPECT_TRUE(store(7, 5, 20));
    EXPECT_EQ(screen.str(), firstLine + "\nMaximum states reached: discarding all\n");
    EXPECT_EQ(x->overflowCount, 2u);
    EXPECT_EQ(x->states->size(), 1u);
    // The flag itself stays set after the overflow; only the first message mentions the option.
    EXPECT_TRUE(x->dynamicOptimization);
}

TEST_F(StateStorageTest, TheSharedTableOfOneThreadStoresAsTheSingleOneDownToNoCapacity) {
    // The same visits through the single table and through a shared one of one thread, on
    // the smallest capacities: a new record past the capacity drops the table and is kept,
    // even where the capacity holds none.
    struct Store {
        unsigned first, pushes, limit;
    };
    // At capacity 2, states 1 and 2 fit, the repeat of 2 is pruned, its cheaper visit explored and
    // the repeat of 1 pruned. State 3 then drops both, its repeat is pruned, and 1 comes back as
    // new beside it: one overflow, three pruned, two records left.
    const std::vector<Store> visits = {{1, 5, 20}, {2, 5, 20}, {2, 5, 20}, {2, 4, 20},
                                       {1, 5, 20}, {3, 5, 22}, {3, 5, 22}, {1, 6, 22}};
    for (std::uint32_t capacity : {0u, 1u, 2u}) {
        SCOPED_TRACE(testing::Message() << "capacity " << capacity);
        struct Run {
            std::vector<bool> answers;
            std::uint32_t size = 0, overflows = 0, pruned = 0;
            std::string screen;
        } single, shared;
        make(true);
        // The stream outlives the context, so text from the previous run would otherwise be
        // counted in this one.
        screen.str("");
        x->stateCapacity = capacity;
        x->depth = 3;
        for (const Store& v : visits)
            single.answers.push_back(store(v.first, v.pushes, v.limit));
        single = {single.answers, x->storedStates(), x->overflowCount, x->prunedCount,
                  screen.str()};

        make(true);
        screen.str("");
        SharedStateTable table(Tokens, 1, capacity, 0);
        x->sharedStates = &table;
        x->depth = 3;
        for (const Store& v : visits)
            shared.answers.push_back(store(v.first, v.pushes, v.limit));
        // Size and overflows now come from the shared table, while pruned visits are still counted
        // by the context.
        shared = {shared.answers, table.size(), table.overflows(), x->prunedCount, screen.str()};
        // The table dies at the end of this pass but the context lives on, so the pointer must not
        // be left behind.
        x->sharedStates = nullptr;

        EXPECT_EQ(shared.answers, single.answers);
        EXPECT_EQ(shared.size, single.size);
        EXPECT_EQ(shared.overflows, single.overflows);
        EXPECT_EQ(shared.pruned, single.pruned);
        EXPECT_EQ(shared.screen, single.screen);
        // A table of no capacity holds the last new record alone, and drops for every one:
        // the first, the second, 1 after 2, 3 and 1 after 3.
        if (capacity == 0) {
            EXPECT_EQ(single.size, 1u);
            EXPECT_EQ(single.overflows, 5u);
        }
        // The maximum with 1 covers capacity 0, where the newest record is kept all the same.
        EXPECT_LE(single.size, std::max(capacity, 1u));
    }
}

TEST_F(StateStorageTest, WithoutDynamicOptimizationTheLineNeverMentionsIt) {
    make(false);
    x->stateCapacity = 1;
    ASSERT_TRUE(store(1, 5, 20));
    EXPECT_TRUE(store(2, 5, 20));
    EXPECT_TRUE(store(3, 5, 20));
    const std::string line = "\nMaximum states reached: discarding all\n";
    EXPECT_EQ(screen.str(), line + line);
    EXPECT_EQ(x->overflowCount, 2u);
}

TEST_F(StateStorageTest, OverflowLineGoesOnlyToEnabledStreams) {
    // Set after the context was built and still effective, since the context reaches this same
    // reporter through its pointer.
    reporter.logEnabled = false;
    x->stateCapacity = 1;
    ASSERT_TRUE(store(1, 5, 20));
    EXPECT_TRUE(store(2, 5, 20));
    EXPECT_EQ(log.str(), "");
    EXPECT_NE(screen.str(), "");
}

TEST_F(StateStorageTest, SubContextStartsWithTheParentsOverflowCount) {
    // A sub-context's first overflow is not the puzzle's first with the switch on.
    x->overflowCount = 2;
    SearchContext sub(*x, 2);
    sub.stateCapacity = 1;
    // Pushes and limit are left unset: both states are new to the table, and a new state is
    // explored at any cost.
    auto subKey = [&](unsigned first) {
        std::uint8_t* r = sub.keyBuffer.data();
        record::setCell(r, 0, static_cast<Cell>(first));
        record::setCell(r, 1, static_cast<Cell>(first + 1));
        record::setRepresentative(r, 0);
        return sub.storeState();
    };
    ASSERT_TRUE(subKey(1));
    EXPECT_TRUE(subKey(5));
    EXPECT_EQ(screen.str(), "\nMaximum states reached: discarding all\n");
    // The count was copied at construction: the sub-context goes from 2 to 3 and the parent keeps
    // its 2.
    EXPECT_EQ(sub.overflowCount, 3u);
    EXPECT_EQ(x->overflowCount, 2u);
}

TEST_F(StateStorageTest, DiscardStatesLeavesAnEmptyTableOfTheSameWidth) {
    ASSERT_TRUE(store(1, 5, 20));
    ASSERT_TRUE(store(2, 5, 20));
    x->discardStates();
    EXPECT_EQ(x->states->size(), 0u);
    EXPECT_EQ(stored(1), nullptr);
    // With 9 pushes against the earlier 5 this visit would be pruned if the old record had
    // survived.
    EXPECT_TRUE(store(1, 9, 30)); // new again, at any cost
    EXPECT_EQ(record::pushes(stored(1)), 9);
    // An explicit discard is not an overflow, so neither the count nor the choice of message is
    // affected by it.
    EXPECT_EQ(x->overflowCount, 0u);
}

TEST_F(StateStorageTest, PatternCheckConsultsTheContextsStore) {
    Position root(layoutFor(true));
    SearchContext& c = *root.context;
    for (unsigned i = 0; i < c.ncells; ++i)
        root.cells[i] = CellEntry{CellFloor, ReachNone};
    root.cells[11].flags |= CellToken;
    root.cells[12].flags |= CellToken;
    root.cells[13].flags |= CellToken;
    // Without a store the check has nothing to match and lets the position pass; true means that
    // no pattern was found.
    ASSERT_EQ(c.deadEndPatterns, nullptr);
    EXPECT_TRUE(c.checkDeadEndPatterns(root, 11, 2));

    c.ownDeadEndPatterns = std::make_unique<DeadEndPatternStore>(c.patternSizeCount, c.ncells);
    // The check goes through this plain pointer, while the unique pointer keeps the store alive;
    // setting only the owner would leave the check without patterns.
    c.deadEndPatterns = c.ownDeadEndPatterns.get();
    const Cell pair[2] = {12, 13};
    c.deadEndPatterns->append(11, 2, 3, pair);
    // Tokens on 12 and 13 complete the pattern filed under 11 and 2. Asking with 0 instead of 2,
    // or taking the token off 13, makes the check pass again.
    EXPECT_FALSE(c.checkDeadEndPatterns(root, 11, 2));
    EXPECT_TRUE(c.checkDeadEndPatterns(root, 11, 0));
    // The complement is computed as an int, so the cast brings it back to the width of the flags.
    root.cells[13].flags &= static_cast<std::uint8_t>(~CellToken);
    EXPECT_TRUE(c.checkDeadEndPatterns(root, 11, 2));
    // Lists beyond the context's own pattern sizes are not consulted.
    root.cells[13].flags |= CellToken;
    c.patternSizeCount = 1;
    EXPECT_TRUE(c.checkDeadEndPatterns(root, 11, 2));
}

} // namespace
} // namespace kravix
