// Distance tables with the frozen tokens of a search line standing as obstacles. Each set is
// built once per arrangement of frozen cells and kept for the whole puzzle; its memory is taken
// from the budget of the state table.
#include "tables/distance_tables.h"
#include "tables/position.h"
#include "tables/search_context.h"
#include "tables/shared_state_table.h"

namespace kravix {

namespace {

/// Below this many bytes the state table is never squeezed, whatever the tables take.
constexpr std::uint64_t StateMemoryFloor = 4u << 20;

} // namespace

std::uint32_t capacityAfterTables(std::uint32_t capacity, std::uint64_t used, std::uint32_t s) {
    const std::uint64_t stateBytes = static_cast<std::uint64_t>(capacity) * s;
    if (used > stateBytes || stateBytes - used < StateMemoryFloor)
        return static_cast<std::uint32_t>(StateMemoryFloor / s);
    return capacity - static_cast<std::uint32_t>(used / s);
}

bool SearchContext::refreshTables(const Position& q) {
    if (sharedStates != nullptr)
        return sharedStates->refreshTables(*this, q);
    return refreshTablesAlone(q);
}

void SearchContext::fillTableRows(std::size_t first) const {
    for (std::size_t i = first; i < tableCache->rows.size(); ++i)
        tableCache->rows[i]->fillAll(floorCells->data());
}

bool SearchContext::collectFrozenKey(const Position& q) {
    frozenKey.clear();
    for (unsigned t = 0; t < ntokens; ++t) {
        const Cell c = q.tokens[t].cell;
        if (q.cells[c].flags & CellFrozen)
            frozenKey.push_back(c);
    }
    return frozenKey.size() != ntokens;
}

bool SearchContext::refreshTablesAlone(const Position& q) {
    if (!collectFrozenKey(q))
        return false;
    if (auto it = tableCache->sets.find(frozenKey); it != tableCache->sets.end()) {
        distanceTables = it->second;
        return true;
    }
    if (overflowCount > 0) {
        // The state table has overflowed: no memory for new sets, only what is cached.
        auto base = tableCache->sets.find(std::vector<Cell>{});
        if (base == tableCache->sets.end())
            return false;
        distanceTables = base->second;
        return true;
    }

    auto floor = std::make_unique<FloorComponents>(openFloor(q.cells, ncells, frozenKey),
                                                   directionOffset, *floorCells);
    const TableBuild build{*floor, pushMask, directionOffset, ncells, maxPushes};
    std::uint64_t extra = 0;
    distanceTables.clear();
    for (Cell h : *homeCells) {
        auto table = std::make_unique<DistanceTable>(ncells);
        extra += buildDistanceTable(build, h, *table);
        distanceTables.push_back(table.get());
        tableCache->owned.push_back(std::move(table));
    }
    auto rows = std::make_unique<DistanceRows>(std::move(floor), distanceTables, ncells);
    for (const DistanceTable* t : distanceTables)
        const_cast<DistanceTable*>(t)->rows = rows.get();
    tableCache->rows.push_back(std::move(rows));

    const std::uint64_t used =
        extra + static_cast<std::uint64_t>(ncells) * nhomes * TableEntryCharge;
    stateCapacity = capacityAfterTables(stateCapacity, used, perStateSize());

    tableCache->sets.emplace(frozenKey, distanceTables);
    return true;
}

} // namespace kravix
