// The static tables of a puzzle: home and floor lists, the pushes a lone token can make, the
// per-home push distances and their sums.
//
// Both searches here (the single-token exploration and the reverse pull search) look at one
// lone token on an otherwise fixed floor. Whether the pusher can get from one cell to another
// around the token only depends on which part of the floor the token's cell cuts them into,
// which FloorComponents answers directly; so neither search copies a board or floods reach
// bytes, and neither recurses.
#include "tables/distance_tables.h"

#include "tables/position.h"
#include "tables/search_context.h"

#include <algorithm>

namespace kravix {

namespace {

/// A lone token and its pusher; `next` is the next direction to try in a depth-first walk.
struct Frame {
    std::uint32_t token;
    std::uint32_t pusher;
    unsigned next;
};

unsigned step(unsigned cell, int offset) {
    return static_cast<unsigned>(static_cast<int>(cell) + offset);
}

/// Bit j for every open neighbour c - offset[j] in the pusher's part, 16 when some open
/// neighbour lies in another part.
std::uint8_t regionMask(const TableBuild& b, unsigned c, unsigned pusher) {
    const unsigned part = b.floor.partOf(c, pusher);
    std::uint8_t mask = 0;
    bool other = false;
    for (unsigned j = 0; j < 4; ++j) {
        const unsigned n = step(c, -b.offset[j]);
        if (!b.floor.isOpen(n))
            continue;
        if (b.floor.partOf(c, n) == part)
            mask |= static_cast<std::uint8_t>(1u << j);
        else
            other = true;
    }
    return other ? static_cast<std::uint8_t>(mask | 16) : mask;
}

/// Marks in `pushMask` every push that a lone token on tokenCell, its pusher on pusherCell,
/// can ever make. A push leaves the token on the next cell and the pusher behind it whatever
/// region the pusher came from, so each (cell, direction) pair needs expanding only once.
void exploreSingleToken(const FloorComponents& floor, const int (&offset)[4],
                        std::vector<std::uint8_t>& pushMask, unsigned tokenCell,
                        unsigned pusherCell) {
    std::vector<Frame> frames{{tokenCell, pusherCell, 0}};
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (f.next == 4) {
            frames.pop_back();
            continue;
        }
        const unsigned d = f.next++;
        const unsigned c = f.token;
        if ((pushMask[c] >> d) & 1)
            continue;
        const unsigned behind = step(c, -offset[d]);
        const unsigned ahead = step(c, offset[d]);
        if (!floor.isOpen(behind) || !floor.isOpen(ahead) ||
            floor.partOf(c, behind) != floor.partOf(c, f.pusher))
            continue;
        pushMask[c] |= static_cast<std::uint8_t>(1u << d);
        frames.push_back({ahead, c, 0});
    }
}

Distance saturatedSum(const TableList& tables, unsigned token, unsigned pusher) {
    std::uint32_t sum = 0;
    for (const DistanceTable* t : tables) {
        const std::uint32_t d = t->lookup(token, pusher);
        if (sum + d >= Infinity)
            return Infinity;
        sum += d;
    }
    return static_cast<Distance>(sum);
}

} // namespace

DistanceTable::DistanceTable(std::uint32_t ncells)
    : entries(ncells, CellDistances{{Infinity, Infinity, Infinity, Infinity}, -1}) {
    if (ncells > 0)
        entries[0].dist[0] = 0;
}

std::vector<std::uint8_t> openFloor(const CellEntry* cells, std::uint32_t ncells,
                                    const std::vector<Cell>& fixed) {
    std::vector<std::uint8_t> open(ncells);
    for (std::uint32_t c = 0; c < ncells; ++c)
        open[c] = (cells[c].flags & CellFloor) ? 1 : 0;
    for (Cell c : fixed)
        open[c] = 0;
    return open;
}

std::uint64_t buildDistanceTable(const TableBuild& b, unsigned h, DistanceTable& table) {
    table.entries[h].dist[0] = 0;
    if (!b.floor.isOpen(h))
        return 0;
    std::uint64_t extra = 0;
    std::vector<std::uint8_t> masks(4 * static_cast<std::size_t>(b.ncells), 0);
    // Breadth first, one level of pulls after the other: every cell and region is entered
    // once, with its fewest pulls, which is where a depth-first walk that re-enters on every
    // improvement ends up too.
    std::vector<Frame> level, next;
    for (unsigned d = 0; d < 4; ++d) {
        // The pusher's cell just after a last push into h in direction d.
        const unsigned start = step(h, -b.offset[d]);
        if (b.floor.isOpen(start))
            level.push_back({h, start, 0});
    }
    for (std::uint32_t w = 1; !level.empty(); ++w) {
        next.clear();
        for (const Frame& f : level) {
            const unsigned t = f.token;
            const unsigned pusherPart = b.floor.partOf(t, f.pusher);
            for (unsigned e = 0; e < 4; ++e) {
                const unsigned p = step(t, -b.offset[e]);
                if (!((b.pushMask[p] >> e) & 1) || !b.floor.isOpen(p))
                    continue;
                const unsigned q = step(p, -b.offset[e]);
                if (!b.floor.isOpen(q) || b.floor.partOf(t, q) != pusherPart)
                    continue;
                std::uint8_t* mask = &masks[4 * static_cast<std::size_t>(p)];
                unsigned r = 0;
                while (r < 4 && mask[r] != 0 && !((mask[r] >> e) & 1))
                    ++r;
                CellDistances& entry = table.entries[p];
                if (r == 4 || entry.dist[r] <= w)
                    continue;
                if (mask[r] == 0) {
                    mask[r] = regionMask(b, p, q);
                    if (mask[r] & 16) {
                        if (entry.regionMap < 0) {
                            entry.regionMap = static_cast<std::int32_t>(table.regionMaps.size());
                            table.regionMaps.emplace_back(b.ncells, 3);
                            extra += b.ncells;
                        }
                        std::vector<std::uint8_t>& map = table.regionMaps[entry.regionMap];
                        b.floor.forEachInPart(p, b.floor.partOf(p, q), [&](unsigned c) {
                            map[c] = static_cast<std::uint8_t>(r);
                        });
                    }
                }
                entry.dist[r] = static_cast<Distance>(w);
                if (w < b.maxPushes)
                    next.push_back({p, q, 0});
            }
        }
        level.swap(next);
    }
    return extra;
}

DistanceRows::DistanceRows(std::unique_ptr<FloorComponents> floor, TableList list,
                           std::uint32_t ncells)
    : parts(std::move(floor)), splitCell(parts->splitFlags()), tables(std::move(list)),
      first(ncells, 0) {}

void DistanceRows::fill(unsigned c) {
    // One row per part: the part's representative stands for every pusher cell in it.
    const bool split = splitCell[c] != 0;
    const unsigned count = split ? parts->partCount(c) : 1;
    first[c] = static_cast<std::uint32_t>(values.size() / tables.size()) + 1;
    for (unsigned k = 0; k < count; ++k) {
        const unsigned pusher = split ? parts->representative(c, k) : c;
        for (const DistanceTable* t : tables)
            values.push_back(t->lookup(c, pusher));
    }
}

TotalDistance::TotalDistance(FloorComponents parts, const TableList& tables, std::uint32_t ncells)
    : floor(std::move(parts)), start(ncells) {
    for (std::uint32_t c = 0; c < ncells; ++c) {
        start[c] = static_cast<std::uint32_t>(values.size());
        if (!floor.splits(c)) {
            values.push_back(saturatedSum(tables, c, c));
            continue;
        }
        for (unsigned k = 0; k < floor.partCount(c); ++k)
            values.push_back(saturatedSum(tables, c, floor.representative(c, k)));
    }
}

void SearchContext::buildStaticTables(Position& root) {
    std::vector<Cell>& homes = *ownHomeCells;
    std::vector<Cell>& floors = *ownFloorCells;
    homes.clear();
    floors.clear();
    for (std::uint32_t c = 0; c < ncells; ++c) {
        if (root.cells[c].flags & CellHome)
            homes.push_back(static_cast<Cell>(c));
        if (root.cells[c].flags & CellFloor)
            floors.push_back(static_cast<Cell>(c));
    }
    floors.push_back(0);

    // Every token explores alone, all into one mask.
    pushMask.assign(ncells, 0);
    FloorComponents floor(openFloor(root.cells, ncells, {}), directionOffset, floors);
    for (unsigned a = 0; a < ntokens; ++a)
        exploreSingleToken(floor, directionOffset, pushMask, root.tokens[a].cell, root.pusherCell);

    if (ntokens == 1) {
        // A lone token has no rivals: one push anywhere stands for every distance.
        distanceTables.clear();
        for (Cell h : homes) {
            auto table = std::make_unique<DistanceTable>(ncells);
            for (std::uint32_t c = 0; c < ncells; ++c)
                table->entries[c].dist[0] = (c == h || c == 0)                  ? 0
                                            : (root.cells[c].flags & CellFloor) ? 1
                                                                                : Infinity;
            distanceTables.push_back(table.get());
            tableCache->owned.push_back(std::move(table));
        }
        return;
    }

    refreshTables(root);
    ownTotalDistance = std::make_unique<TotalDistance>(std::move(floor), distanceTables, ncells);
    totalDistance = ownTotalDistance.get();
}

Distance SearchContext::minDistance(unsigned cell) const {
    Distance best = Infinity;
    for (const DistanceTable* t : distanceTables) {
        const CellDistances& e = t->entries[cell];
        for (Distance d : e.dist) {
            if (d == Infinity)
                break;
            best = std::min(best, d);
        }
    }
    return best;
}

} // namespace kravix
