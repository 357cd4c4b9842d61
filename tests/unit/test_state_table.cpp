/*
 * Tests a table of fixed-size state records against expected sizes, a separately written ordering
 * and a std::set. Records are identified by their token cells and representative, while pushes and
 * limit are payload that inserting an equal record leaves alone. The table starts out on a hash
 * index and switches to a tree at the first ordered call, so several tests run in both modes, and
 * the helper inOrder() itself causes the switch. Handles number the records in order of insertion
 * from 0, and several tests rely on that.
 */
#include "puzzle/state_record.h"
#include "tables/state_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <set>
#include <vector>

namespace kravix {
namespace {

constexpr bool Wide = sizeof(Cell) == 2;

// A state record built field by field, so the tests never depend on the table's own layout.
std::vector<std::uint8_t> makeRecord(const std::vector<unsigned>& cells, unsigned rep,
                                     unsigned pushes = 0, unsigned limit = 0) {
    std::vector<std::uint8_t> r(stateRecordSize(cells.size()));
    record::setPushes(r.data(), static_cast<Pushes>(pushes));
    record::setLimit(r.data(), static_cast<Pushes>(limit));
    // The count has to be in place before setRepresentative, which is given no index and must find
    // the slot after the last token cell from it.
    r[record::CountOffset] = static_cast<std::uint8_t>(cells.size());
    for (unsigned i = 0; i < cells.size(); ++i)
        record::setCell(r.data(), i, static_cast<Cell>(cells[i]));
    record::setRepresentative(r.data(), static_cast<Cell>(rep));
    return r;
}

std::vector<unsigned> cellsOf(const std::uint8_t* r) {
    std::vector<unsigned> cells;
    // Index count(r) is the representative, so the inclusive bound returns the key form used in
    // these tests: token cells, then representative.
    for (unsigned i = 0; i <= record::count(r); ++i)
        cells.push_back(record::cell(r, i));
    return cells;
}

// The order written out independently of the table: the first cell as a number, then the
// other cells and the representative as bytes, low byte first.
struct ReferenceLess {
    // In the wide build 256 becomes the bytes 0, 1 and 2 becomes 2, 0, so 256 sorts before 2 here.
    // Index 0 is skipped because operator() has already compared it as a number.
    static std::vector<unsigned> bytes(const std::vector<unsigned>& key) {
        std::vector<unsigned> out;
        for (std::size_t i = 1; i < key.size(); ++i) {
            out.push_back(key[i] & 0xFF);
            if (Wide)
                out.push_back(key[i] >> 8);
        }
        return out;
    }
    bool operator()(const std::vector<unsigned>& a, const std::vector<unsigned>& b) const {
        if (a[0] != b[0])
            return a[0] < b[0];
        return bytes(a) < bytes(b);
    }
};

// The table is const here, yet first() can still build its tree, so calling this helper changes
// which code later inserts and lookups go through.
std::vector<std::vector<unsigned>> inOrder(const StateTable& table) {
    std::vector<std::vector<unsigned>> keys;
    for (auto h = table.first(); h != StateTable::End; h = table.next(h))
        keys.push_back(cellsOf(table.record(h)));
    return keys;
}

TEST(StateTableTest, NodeAndRecordSizesFollowTheCellWidth) {
    for (unsigned n : {1u, 2u, 6u, 10u, 20u, 255u}) {
        // Both widths charge 13 bytes on top of the record: for n = 6 that is 32 against 19 bytes
        // wide, and 23 against 10 narrow.
        EXPECT_EQ(StateTable::nodeSize(n), Wide ? 2 * n + 20 : n + 17) << n;
        EXPECT_EQ(stateRecordSize(n), Wide ? 2 * n + 7 : n + 4) << n;
    }
}

TEST(StateTableTest, BlocksHoldAsManyRecordsAsFitIn65520Bytes) {
    for (unsigned n : {1u, 6u, 13u, 20u, 255u}) {
        StateTable table(n);
        const std::size_t bytes = table.blockRecords() * stateRecordSize(n);
        EXPECT_LE(bytes, 65520u) << n;
        // Twice as many records must not fit, so a block uses more than half of the allowance. A
        // 19-byte record, n = 6 in the wide build, admits 1725 to 3448 records per block.
        EXPECT_GT(2 * bytes, 65520u) << n;
    }
}

struct OrderCase {
    const char* name;
    std::vector<unsigned> lower; ///< token cells, then the representative
    std::vector<unsigned> higher;
    bool wideOnly;
};

void PrintTo(const OrderCase& c, std::ostream* out) {
    *out << c.name;
}

class StateTableOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(StateTableOrderTest, IterationPutsTheLowerRecordFirst) {
    const OrderCase& c = GetParam();
    if (c.wideOnly && !Wide)
        GTEST_SKIP() << "cells above 255 exist only in the 16-bit build";
    const unsigned n = static_cast<unsigned>(c.lower.size()) - 1;
    auto split = [n](const std::vector<unsigned>& key) {
        return makeRecord(std::vector<unsigned>(key.begin(), key.begin() + n), key[n]);
    };
    // Both insertion orders, so the result cannot come from the order of arrival.
    for (bool lowerFirst : {true, false}) {
        StateTable table(n);
        table.insert(split(lowerFirst ? c.lower : c.higher).data());
        table.insert(split(lowerFirst ? c.higher : c.lower).data());
        auto keys = inOrder(table);
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_EQ(keys[0], c.lower);
        EXPECT_EQ(keys[1], c.higher);
    }
}

// The wide cases separate the two comparison rules. 513 has the low byte 1 but still follows 2 as
// a first cell, since that one compares as a number; as a representative, 512 precedes 3 because
// its low byte 0 is compared first.
INSTANTIATE_TEST_SUITE_P(
    Cases, StateTableOrderTest,
    testing::Values(OrderCase{"FirstCellNumeric", {255, 1, 1}, {256, 0, 0}, true},
                    OrderCase{"FirstCellHighByte", {2, 9, 9}, {513, 0, 0}, true},
                    OrderCase{"LaterCellsLowByteFirst", {5, 256, 7}, {5, 2, 7}, true},
                    OrderCase{"RepresentativeLowByteFirst", {5, 6, 512}, {5, 6, 3}, true},
                    OrderCase{"FirstCellDecides", {3, 200, 200}, {4, 0, 0}, false},
                    OrderCase{"SecondCellDecides", {3, 7, 200}, {3, 8, 0}, false},
                    OrderCase{"RepresentativeDecides", {3, 7, 10}, {3, 7, 11}, false},
                    OrderCase{"SingleToken", {9, 4}, {9, 5}, false}),
    [](const testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

TEST(StateTableTest, EqualRecordKeepsStoredPayload) {
    // Once through the index and once through the tree, which the first ordered call builds.
    for (bool ordered : {false, true}) {
        StateTable table(3);
        auto stored = makeRecord({4, 9, 12}, 2, 7, 20);
        auto [h, inserted] = table.insert(stored.data());
        ASSERT_TRUE(inserted);
        if (ordered) {
            ASSERT_EQ(table.first(), h);
        }
        // This record is cheaper, 3 pushes against 7, and still nothing is overwritten: insert
        // only hands back the existing handle, and updating the payload is left to the caller.
        auto again = makeRecord({4, 9, 12}, 2, 3, 22);
        auto [h2, inserted2] = table.insert(again.data());
        EXPECT_FALSE(inserted2);
        EXPECT_EQ(h2, h);
        EXPECT_EQ(table.size(), 1u);
        EXPECT_EQ(record::pushes(table.record(h)), 7);
        EXPECT_EQ(record::limit(table.record(h)), 20);
        EXPECT_EQ(table.find(again.data()), h);
    }
}

TEST(StateTableTest, PusherRegionIsPartOfTheIdentity) {
    StateTable table(2);
    EXPECT_TRUE(table.insert(makeRecord({10, 11}, 3).data()).second);
    EXPECT_TRUE(table.insert(makeRecord({10, 11}, 4).data()).second);
    EXPECT_FALSE(table.insert(makeRecord({10, 11}, 3, 5, 5).data()).second);
    EXPECT_EQ(table.size(), 2u);
}

TEST(StateTableTest, EmptyTable) {
    StateTable table(4);
    auto r = makeRecord({1, 2, 3, 4}, 5);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.find(r.data()), StateTable::End);
    EXPECT_EQ(table.first(), StateTable::End);
    EXPECT_EQ(table.next(StateTable::End), StateTable::End);
    // Repeats the lookup because first() has meanwhile put the empty table on its tree, a
    // different search path.
    EXPECT_EQ(table.find(r.data()), StateTable::End);
    EXPECT_TRUE(table.isConsistent());
}

TEST(StateTableTest, AClearedTableBehavesAsANewOne) {
    // Small and large tables, hashed and ordered: whatever clear() keeps must not show.
    struct Case {
        unsigned before;
        bool orderedBefore;
    };
    for (const Case c : {Case{10, false}, Case{5000, false}, Case{300, true}}) {
        SCOPED_TRACE(std::to_string(c.before) + (c.orderedBefore ? " ordered" : " hashed"));
        StateTable cleared(3);
        // i % 97 and i / 97 together are unique for each i, so before is also the number of
        // records; at 4999 the second cell is 151, which still fits one byte.
        for (unsigned i = 0; i < c.before; ++i)
            cleared.insert(makeRecord({i % 97, i / 97 + 100, 250}, 7).data());
        if (c.orderedBefore)
            cleared.first();
        cleared.clear();
        EXPECT_EQ(cleared.size(), 0u);
        // The ordered call leaves the cleared table on its tree while the fresh one stays on its
        // index, so the loop below also compares the two insertion paths.
        EXPECT_EQ(cleared.first(), StateTable::End);
        StateTable fresh(3);
        for (unsigned i = 0; i < 700; ++i) {
            const auto r = makeRecord({(i * 7) % 50, i % 13 + 60, 240}, i % 3 + 1);
            EXPECT_EQ(cleared.find(r.data()), fresh.find(r.data()));
            // Comparing the whole pair demands equal handles too, so clear() must restart the
            // numbering at 0.
            EXPECT_EQ(cleared.insert(r.data()), fresh.insert(r.data()));
        }
        EXPECT_EQ(cleared.find(makeRecord({0, 100, 250}, 7).data()), StateTable::End);
        EXPECT_TRUE(cleared.isConsistent());
        auto h = cleared.first();
        for (auto g = fresh.first(); g != StateTable::End; g = fresh.next(g), h = cleared.next(h))
            ASSERT_EQ(h, g);
        EXPECT_EQ(h, StateTable::End);
    }
}

TEST(StateTableTest, PayloadWritesLandInTheStoredRecord) {
    StateTable table(2);
    auto [h, inserted] = table.insert(makeRecord({1, 2}, 3, 9, 9).data());
    ASSERT_TRUE(inserted);
    record::setPushes(table.record(h), 4);
    record::setLimit(table.record(h), 11);
    auto found = table.find(makeRecord({1, 2}, 3).data());
    ASSERT_EQ(found, h);
    EXPECT_EQ(record::pushes(table.record(found)), 4);
    EXPECT_EQ(record::limit(table.record(found)), 11);
}

struct RandomCase {
    unsigned tokens;
    unsigned cellRange; ///< small ranges make equal first cells and duplicates common
    unsigned records;
};

void PrintTo(const RandomCase& c, std::ostream* out) {
    *out << c.tokens << " tokens, cells below " << c.cellRange << ", " << c.records << " records";
}

class StateTableRandomTest : public testing::TestWithParam<RandomCase> {};

TEST_P(StateTableRandomTest, AgreesWithAnOrderedReferenceSet) {
    const RandomCase& c = GetParam();
    // Keeps random cells within Cell, since the cast in makeRecord would otherwise fold different
    // keys into one record and disagree with the reference set.
    const unsigned range = std::min<unsigned>(c.cellRange, CellLimit + 1);
    std::mt19937 random(c.tokens * 7919 + range);
    std::uniform_int_distribution<unsigned> cellDist(0, range - 1);
    std::set<std::vector<unsigned>, ReferenceLess> reference;
    StateTable table(c.tokens);
    // A second table switched to its tree while empty, so every record goes through the
    // red-black insertion.
    StateTable treeFromStart(c.tokens);
    ASSERT_EQ(treeFromStart.first(), StateTable::End);
    // The position in this vector equals the handle, because just new records are added and
    // handles count up from 0.
    std::vector<const std::uint8_t*> pointers;

    auto addRandom = [&](unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            std::vector<unsigned> key(c.tokens + 1);
            for (auto& x : key)
                x = cellDist(random);
            std::vector<unsigned> cells(key.begin(), key.end() - 1);
            auto r = makeRecord(cells, key.back(), i % 50, 1);
            bool isNew = reference.insert(key).second;
            auto [h, inserted] = table.insert(r.data());
            // A failed ASSERT in this lambda returns from the lambda only, and the test body then
            // carries on.
            ASSERT_EQ(inserted, isNew);
            ASSERT_EQ(cellsOf(table.record(h)), key);
            ASSERT_EQ(treeFromStart.insert(r.data()).second, isNew);
            if (inserted)
                pointers.push_back(table.record(h));
        }
    };

    addRandom(c.records);
    ASSERT_EQ(table.size(), reference.size());
    EXPECT_TRUE(table.isConsistent());
    // Records never move: the first one stored is where it was.
    ASSERT_FALSE(pointers.empty());
    EXPECT_EQ(table.find(pointers.front()), 0u);
    EXPECT_EQ(table.record(0), pointers.front());

    // The first ordered access switches the table to its tree; it must go on growing there.
    std::vector<std::vector<unsigned>> expected(reference.begin(), reference.end());
    EXPECT_EQ(inOrder(table), expected);
    addRandom(c.records / 2);
    ASSERT_EQ(table.size(), reference.size());
    EXPECT_TRUE(table.isConsistent());
    expected.assign(reference.begin(), reference.end());
    EXPECT_EQ(inOrder(table), expected);
    EXPECT_TRUE(treeFromStart.isConsistent());
    EXPECT_EQ(inOrder(treeFromStart), expected);
    for (std::size_t i = 0; i < pointers.size(); ++i)
        ASSERT_EQ(table.find(pointers[i]), i);
    // Uses the first value the distribution cannot produce, so the record is absent for sure. When
    // range is already CellLimit + 1 that value does not fit a cell, and the lookup is skipped.
    auto absent = makeRecord(std::vector<unsigned>(c.tokens, range), 0);
    if (range <= CellLimit) {
        EXPECT_EQ(table.find(absent.data()), StateTable::End);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, StateTableRandomTest,
                         testing::Values(RandomCase{1, 40, 3000}, RandomCase{2, 600, 10000},
                                         RandomCase{3, 12, 4000}, RandomCase{10, 700, 8000},
                                         RandomCase{20, 300, 6000}, RandomCase{7, 65536, 20000}));

// Enough records for the index and the record blocks to move to the platform's large-table
// memory: every record is still found where it was stored, copies included.
TEST(StateTableTest, LargeTablesFindEveryRecord) {
    constexpr unsigned Count = 600000;
    // Splits i into digits of base 250, so each i gives a different record: 12345 becomes 95, 49,
    // 0. The third digit stays below 10 for all 600000 records, which makes 200 an absent value.
    auto recordOf = [](unsigned i, unsigned third) {
        return makeRecord({i % 250, (i / 250) % 250, third}, 7, i % 9, 3);
    };
    StateTable table(3);
    for (unsigned i = 0; i < Count; ++i) {
        const auto [h, inserted] = table.insert(recordOf(i, i / 62500).data());
        ASSERT_TRUE(inserted);
        ASSERT_EQ(h, i);
    }
    EXPECT_GT(table.memoryBytes(), std::size_t{8} << 20);
    const StateTable copy(table);
    for (const StateTable* t : {static_cast<const StateTable*>(&table), &copy}) {
        for (unsigned i = 0; i < Count; i += 7) {
            const auto r = recordOf(i, i / 62500);
            ASSERT_EQ(t->find(r.data()), i);
            ASSERT_EQ(record::pushes(t->record(i)), i % 9);
            ASSERT_EQ(t->find(recordOf(i, 200).data()), StateTable::End);
        }
    }
    EXPECT_FALSE(table.insert(recordOf(12345, 0).data()).second);
    EXPECT_TRUE(table.isConsistent());
    EXPECT_TRUE(copy.isConsistent());
}

TEST(StateTableTest, CopiesGrowIndependently) {
    for (bool ordered : {false, true}) {
        StateTable original(3);
        // 300 - i wraps once i passes 300 and is then cut to the cell width; the first two cells
        // alone keep the keys distinct.
        for (unsigned i = 0; i < 500; ++i)
            original.insert(makeRecord({i % 17, i / 17, 300 - i}, i % 5, 8, 8).data());
        // Decides whether the copy is taken from an indexed or a tree-backed table; the inOrder
        // calls after the copy put both on trees.
        if (ordered)
            original.first();
        StateTable copy(original);
        EXPECT_EQ(inOrder(copy), inOrder(original));
        EXPECT_TRUE(copy.isConsistent());

        // In an 8-bit cell 1000 and 1001 are cut to 232 and 233, still above the first cells 0 to
        // 16 in use, so both are new.
        auto onlyCopy = makeRecord({1000, 1, 1}, 0);
        auto onlyOriginal = makeRecord({1001, 1, 1}, 0);
        EXPECT_TRUE(copy.insert(onlyCopy.data()).second);
        EXPECT_TRUE(original.insert(onlyOriginal.data()).second);
        EXPECT_EQ(copy.find(onlyOriginal.data()), StateTable::End);
        EXPECT_EQ(original.find(onlyCopy.data()), StateTable::End);

        // The record from i = 3. Its pushes become 2 in the copy and must stay 8 in the original,
        // which would fail if the two shared record storage.
        auto shared = makeRecord({3, 0, 297}, 3);
        auto h = copy.find(shared.data());
        ASSERT_NE(h, StateTable::End);
        record::setPushes(copy.record(h), 2);
        EXPECT_EQ(record::pushes(original.record(original.find(shared.data()))), 8);
        EXPECT_EQ(copy.size(), 501u);
        EXPECT_EQ(original.size(), 501u);
        EXPECT_TRUE(copy.isConsistent());
        EXPECT_TRUE(original.isConsistent());
    }
}

TEST(StateTableTest, StoredRecordCostsNoMoreThanTheAccountingCharges) {
    for (unsigned n : {2u, 6u, 12u, 20u}) {
        StateTable table(n);
        std::mt19937 random(n);
        std::uniform_int_distribution<unsigned> cellDist(0, CellLimit);
        std::vector<unsigned> cells(n);
        // Sizes around the index's growth steps, where it is emptiest.
        for (std::uint32_t target : {3072u + 1, 49152u + 1, 200000u}) {
            while (table.size() < target) {
                for (auto& x : cells)
                    x = cellDist(random);
                table.insert(makeRecord(cells, cellDist(random)).data());
            }
            // The last block may be almost empty, so the bound allows one whole block and 4096
            // bytes beyond the charge per record.
            const std::size_t slack = table.blockRecords() * stateRecordSize(n) + 4096;
            EXPECT_LE(table.memoryBytes(), table.size() * StateTable::nodeSize(n) + slack)
                << "n=" << n << " size=" << table.size();
        }
        table.first();
        // With the tree built, the allowance for the open block rises by 12 bytes a record, while
        // the charge per stored record stays nodeSize(n).
        const std::size_t slack = table.blockRecords() * (stateRecordSize(n) + 12) + 4096;
        EXPECT_LE(table.memoryBytes(), table.size() * StateTable::nodeSize(n) + slack)
            << "ordered, n=" << n;
    }
}

} // namespace
} // namespace kravix
