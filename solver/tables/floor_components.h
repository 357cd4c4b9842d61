// How the free floor falls apart around a cell: when one cell is taken out of the floor (a lone
// token standing on it), which of the remaining cells still lie together. One depth-first
// search finds the cut cells and, for each, the subtrees it cuts off; a query is then a few
// comparisons, so the reverse searches of the distance tables never flood a board.
#pragma once

#include "types.h"

#include <cstdint>
#include <vector>

namespace kravix {

class FloorComponents {
public:
    /// open[c] is non-zero for the cells the pusher may cross. Every open cell must have four
    /// neighbours on the board (the perimeter is walls). Areas are numbered in the order of
    /// `cells`, the open cells among them in ascending order.
    FloorComponents(const std::vector<std::uint8_t>& open, const int (&offset)[4],
                    const std::vector<Cell>& cells);

    bool isOpen(unsigned c) const { return nodes[c].tin != Unvisited; }
    /// True when taking c out separates some of its open neighbours from the others.
    bool splits(unsigned c) const {
        const Node& n = nodes[c];
        return n.tin != Unvisited && n.sepCount >= (n.isRoot ? 2 : 1);
    }
    /// Per cell: 1 where splits() holds, for callers that test many cells.
    const std::uint8_t* splitFlags() const { return splitting.data(); }
    /// Number of parts that partOf can answer for an open cell c.
    unsigned partCount(unsigned c) const { return nodes[c].sepCount + 2u; }
    /// With c open and taken out: the part of the floor that x lies in. Cut-off subtrees are
    /// 0 .. k-1, the rest of c's area is k, and k + 1 collects everything outside the area,
    /// every closed cell and c itself. Two open cells of c's area answer the same part exactly
    /// when they are connected without passing c.
    unsigned partOf(unsigned c, unsigned x) const {
        const Node& n = nodes[c];
        const Node& m = nodes[x];
        if (m.tin == Unvisited || x == c || m.area != n.area)
            return n.sepCount + 1u;
        for (unsigned i = 0; i < n.sepCount; ++i)
            if (m.tin >= n.sepFirst[i] && m.tin <= n.sepLast[i])
                return i;
        return n.sepCount;
    }
    /// Calls visit(cell) for every cell of part k of c (k < partCount(c) - 1).
    template <typename Visit>
    void forEachInPart(unsigned c, unsigned k, Visit visit) const {
        const Node& n = nodes[c];
        if (k < n.sepCount) {
            for (std::uint32_t i = n.sepFirst[k]; i <= n.sepLast[k]; ++i)
                visit(order[i]);
            return;
        }
        for (std::uint32_t i = areaFirst[n.area]; i <= areaLast[n.area]; ++i)
            if (i != n.tin && partOf(c, order[i]) == k)
                visit(order[i]);
    }
    /// One cell of part k of the open cell c: a neighbour of c for the parts of its area, c
    /// itself for the outside part, the cell 0 for a part that does not exist.
    unsigned representative(unsigned c, unsigned k) const;

private:
    static constexpr std::uint32_t Unvisited = 0xFFFFFFFFu;
    struct Node {
        std::uint32_t tin = Unvisited; ///< preorder number
        std::uint32_t last = 0;        ///< largest preorder number in the subtree
        std::uint32_t low = 0;
        std::uint32_t area = 0;
        std::uint32_t parent = 0;
        std::uint32_t sepFirst[4] = {}; ///< preorder ranges of the subtrees cut off by this cell
        std::uint32_t sepLast[4] = {};
        std::uint8_t sepCount = 0;
        bool isRoot = false;
    };
    std::vector<Node> nodes;
    std::vector<std::uint32_t> order; ///< cells in preorder
    std::vector<std::uint32_t> areaFirst, areaLast;
    std::vector<std::uint8_t> splitting;
};

} // namespace kravix
