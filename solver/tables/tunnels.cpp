#include "tables/tunnels.h"

#include "tables/position.h"
#include "tables/search_context.h"

namespace kravix {

TunnelFaults plantedTunnelFaults;

namespace {

class RunFinder {
public:
    RunFinder(const CellEntry* cells, std::uint32_t ncells, const int (&offset)[4])
        : cells(cells), offset(offset), seen(ncells, 0) {}

    bool floor(unsigned c) const { return (cells[c].flags & CellFloor) != 0; }
    /// A floor cell with walls on both sides across `side`. Floor cells have four neighbours
    /// on the board, so the sides of one are always there to read.
    bool walled(unsigned c, int side) const {
        return floor(c) && !floor(c + side) && !floor(c - side);
    }

    /// Whether `from` reaches `to` over the floor without entering the run first..last.
    bool connectedAround(unsigned from, unsigned to, unsigned first, unsigned last, int step) {
        ++stamp;
        for (unsigned c = first;; c += step) {
            seen[c] = stamp;
            if (c == last)
                break;
        }
        stack.clear();
        stack.push_back(from);
        seen[from] = stamp;
        while (!stack.empty()) {
            const unsigned c = stack.back();
            stack.pop_back();
            if (c == to)
                return true;
            for (int d = 0; d < 4; ++d) {
                const unsigned n = c + offset[d];
                if (seen[n] != stamp && floor(n)) {
                    seen[n] = stamp;
                    stack.push_back(n);
                }
            }
        }
        return false;
    }

private:
    const CellEntry* cells;
    const int (&offset)[4];
    std::vector<std::uint32_t> seen;
    std::uint32_t stamp = 0;
    std::vector<unsigned> stack;
};

} // namespace

std::vector<std::uint8_t> findTunnelCells(const CellEntry* cells, std::uint32_t ncells,
                                          const int (&offset)[4]) {
    std::vector<std::uint8_t> mask(ncells, 0);
    RunFinder board(cells, ncells, offset);
    const TunnelFaults& faults = plantedTunnelFaults;
    // Right and down: each axis once, its runs found from their first cell.
    for (int d = 2; d < 4; ++d) {
        const int step = offset[d];
        const int side = offset[d - 1];
        const std::uint8_t bits = static_cast<std::uint8_t>(1u << d | 1u << (d - 2));
        for (unsigned first = 0; first < ncells; ++first) {
            if (!board.walled(first, side) || board.walled(first - step, side))
                continue;
            unsigned last = first;
            bool home = (cells[first].flags & CellHome) != 0;
            while (board.walled(last + step, side)) {
                last += step;
                home = home || (cells[last].flags & CellHome) != 0;
            }
            // A run into a dead end is none: a token pushed in can never come out.
            const unsigned before = first - step;
            const unsigned after = last + step;
            if (!board.floor(before) || !board.floor(after))
                continue;
            // The token might have to stop on the home.
            if (home && !faults.acceptHomes)
                continue;
            // With a way round, the pusher may get ahead of the token and push it back.
            if (!faults.acceptNonBridges && board.connectedAround(before, after, first, last, step))
                continue;
            for (unsigned c = first;; c += step) {
                mask[c] |= bits;
                if (c == last)
                    break;
            }
        }
    }
    return mask;
}

void enableTunnelMacros(Position& root) {
    SearchContext& x = *root.context;
    x.tunnelMask = findTunnelCells(root.cells, x.ncells, x.directionOffset);
    // No tunnel: the pushes test nothing.
    bool any = false;
    for (const std::uint8_t bits : x.tunnelMask)
        any = any || bits != 0;
    if (!any)
        x.tunnelMask.clear();
}

} // namespace kravix
