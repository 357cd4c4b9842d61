// Push distances of a lone token to one home cell, by pusher region.
#pragma once

#include "tables/floor_components.h"
#include "types.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace kravix {

struct CellEntry;

struct CellDistances {
    Distance dist[4];       ///< by pusher region; Infinity when unreachable
    std::int32_t regionMap; ///< index into DistanceTable::regionMaps, or -1 for none
};

class DistanceTable {
public:
    /// Every entry Infinity with no region map, except dist[0] of entry 0, which is 0.
    explicit DistanceTable(std::uint32_t ncells);

    /// D_h(c, p): the distance of a token on c with the pusher on p.
    Distance lookup(unsigned c, unsigned p) const {
        const CellDistances& e = entries[c];
        return e.regionMap < 0 ? e.dist[0] : e.dist[regionMaps[e.regionMap][p]];
    }

    std::vector<CellDistances> entries;                ///< one per cell
    std::vector<std::vector<std::uint8_t>> regionMaps; ///< per map: region index of each cell
    /// The rows of the set the table belongs to; null for a table made by other means.
    class DistanceRows* rows = nullptr;
};

using TableList = std::vector<const DistanceTable*>;

/// The distances of one set of tables by cell: for a token on c, its distance to every home
/// side by side, one row for each part of the floor around c that the pusher may stand in.
/// Built on the floor the tables were built on, where a lookup D(c, p) depends on p only
/// through floor.partOf(c, p), and not at all where the floor does not split at c. A cell's
/// rows are looked up the first time they are asked for.
class DistanceRows {
public:
    DistanceRows(std::unique_ptr<FloorComponents> floor, TableList tables, std::uint32_t ncells);

    const FloorComponents& floor() const { return *parts; }
    const TableList& tableList() const { return tables; }
    /// The part of the floor around c that decides the distances of a token there.
    unsigned partOf(unsigned c, unsigned pusher) const {
        return splitCell[c] ? parts->partOf(c, pusher) : 0;
    }
    /// Looks up now the rows of the cells listed, up to a 0, and of cell 0, which stands for the
    /// token missing where there are more homes: threads that share the rows then only read
    /// them.
    void fillAll(const Cell* cells) {
        if (first[0] == 0)
            fill(0);
        for (; *cells != 0; ++cells)
            if (first[*cells] == 0)
                fill(*cells);
    }
    /// D_h(c, pusher) for every home h, where part = partOf(c, pusher).
    const Distance* row(unsigned c, unsigned part) {
        if (first[c] == 0)
            fill(c);
        return values.data() + static_cast<std::size_t>(first[c] - 1 + part) * tables.size();
    }

private:
    void fill(unsigned c);

    std::unique_ptr<FloorComponents> parts;
    const std::uint8_t* splitCell;
    TableList tables;
    std::vector<std::uint32_t> first; ///< per cell: its first row plus one; 0 until filled
    std::vector<Distance> values;
};

/// Lists of cells compared cell by cell as unsigned numbers, a prefix first.
struct CellListLess {
    bool operator()(const std::vector<Cell>& a, const std::vector<Cell>& b) const {
        const std::size_t n = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return a[i] < b[i];
        return a.size() < b.size();
    }
};

/// Table sets of the dynamic optimisation, keyed by the cells of the frozen tokens.
struct TableCache {
    std::map<std::vector<Cell>, TableList, CellListLess> sets;
    std::vector<std::unique_ptr<DistanceTable>> owned; ///< every table of every set
    std::vector<std::unique_ptr<DistanceRows>> rows;   ///< the rows of every built set
};

/// What one table build reads: the floor the pusher may cross (without the fixed tokens), the
/// pushes a lone token can make at all, and the depth bound.
struct TableBuild {
    const FloorComponents& floor;
    const std::vector<std::uint8_t>& pushMask;
    const int (&offset)[4];
    std::uint32_t ncells;
    std::uint32_t maxPushes;
};

/// Fills `table` for the home cell h by pulling a lone token away from h; answers the bytes of
/// the region maps it created. A home that is not open floor keeps only the fixed entries.
std::uint64_t buildDistanceTable(const TableBuild& build, unsigned h, DistanceTable& table);

/// Sum over all homes of the base distances, by pusher cell and token cell. A token cell keeps
/// one value for each part of the floor that the token cuts the pusher's space into (one for
/// most cells), so the memory grows with the floor cells, not with their square. Every answer
/// equals the saturated sum of the base tables' own lookups.
class TotalDistance {
public:
    TotalDistance(FloorComponents floor, const TableList& tables, std::uint32_t ncells);
    Distance at(unsigned pusher, unsigned token) const {
        const std::uint32_t first = start[token];
        return floor.splits(token) ? values[first + floor.partOf(token, pusher)] : values[first];
    }
    std::size_t valueCount() const { return values.size(); }

private:
    FloorComponents floor;
    std::vector<std::uint32_t> start; ///< by token cell: its first value
    std::vector<Distance> values;
};

/// The state capacity once a table set of `used` bytes is charged against it, with per-state
/// size s: lowered by used / s, but never below what 4 MiB hold.
std::uint32_t capacityAfterTables(std::uint32_t capacity, std::uint64_t used, std::uint32_t s);

/// The floor that the pusher of a lone token may cross: every floor cell not listed in `fixed`.
std::vector<std::uint8_t> openFloor(const CellEntry* cells, std::uint32_t ncells,
                                    const std::vector<Cell>& fixed);

} // namespace kravix
