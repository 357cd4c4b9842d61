// Push distances of a lone token to one home cell, by pusher region.
#pragma once

#include "types.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace kravix {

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
};

using TableList = std::vector<const DistanceTable*>;

/// Table sets of the dynamic optimisation, keyed by the cells of the frozen tokens.
struct TableCache {
    std::map<std::vector<Cell>, TableList> sets;
    std::vector<std::unique_ptr<DistanceTable>> owned; ///< every table of every set
};

/// Sum over all homes of the base distances, by pusher cell and token cell. Indexed by floor
/// cell only, since neither a token nor the pusher ever stands anywhere else.
class TotalDistance {
public:
    TotalDistance(std::uint32_t ncells, const std::vector<Cell>& floorCells);
    Distance at(unsigned pusher, unsigned token) const {
        return values[static_cast<std::size_t>(floorIndex[pusher]) * floorCount +
                      floorIndex[token]];
    }
    Distance& at(unsigned pusher, unsigned token) {
        return values[static_cast<std::size_t>(floorIndex[pusher]) * floorCount +
                      floorIndex[token]];
    }

private:
    std::vector<std::uint32_t> floorIndex; ///< by cell; cells off the floor map to 0
    std::uint32_t floorCount;
    std::vector<Distance> values;
};

} // namespace kravix
