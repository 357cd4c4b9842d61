/*
 * Numbers the open cells of each area in depth-first preorder, so that a subtree is one contiguous
 * range of order. A finished cell passes its low value to its parent, which records the child's
 * range when nothing in it reaches higher. The split flags are derived last, once every range is
 * known.
 */
#include "tables/floor_components.h"

#include <algorithm>

namespace kravix {

FloorComponents::FloorComponents(const std::vector<std::uint8_t>& open, const int (&offset)[4],
                                 const std::vector<Cell>& cells)
    : nodes(open.size()) {
    struct Frame {
        std::uint32_t cell;
        unsigned next;
    };
    std::vector<Frame> stack;
    std::uint32_t timer = 0;
    auto enter = [&](std::uint32_t c, std::uint32_t area) {
        Node& n = nodes[c];
        n.tin = n.low = timer++;
        n.area = area;
        order.push_back(c);
        stack.push_back({c, 0});
    };
    for (Cell start : cells) {
        if (!open[start] || nodes[start].tin != Unvisited)
            continue;
        const auto area = static_cast<std::uint32_t>(areaFirst.size());
        areaFirst.push_back(timer);
        nodes[start].isRoot = true;
        enter(start, area);
        while (!stack.empty()) {
            // enter may reallocate the stack and leave f dangling, so v is copied and f.next
            // advanced before that call.
            Frame& f = stack.back();
            const std::uint32_t v = f.cell;
            if (f.next < 4) {
                const auto w = static_cast<std::uint32_t>(static_cast<int>(v) + offset[f.next++]);
                if (!open[w])
                    continue;
                if (nodes[w].tin == Unvisited) {
                    nodes[w].parent = v;
                    enter(w, area);
                } else {
                    // The edge back to the parent counts too, harmlessly: with the parent numbered
                    // 3, low drops to 3, and 3 >= 3 still cuts.
                    nodes[v].low = std::min(nodes[v].low, nodes[w].tin);
                }
                continue;
            }
            stack.pop_back();
            Node& n = nodes[v];
            n.last = timer - 1;
            if (n.isRoot)
                continue;
            Node& p = nodes[n.parent];
            p.low = std::min(p.low, n.low);
            // No edge of v's subtree climbs above the parent: the parent cuts it off.
            if (n.low >= p.tin) {
                // Four slots suffice, as each child is a different neighbour.
                p.sepFirst[p.sepCount] = n.tin;
                p.sepLast[p.sepCount] = n.last;
                ++p.sepCount;
            }
        }
        areaLast.push_back(timer - 1);
    }
    splitting.resize(nodes.size());
    for (std::size_t c = 0; c < nodes.size(); ++c)
        splitting[c] = splits(static_cast<unsigned>(c)) ? 1 : 0;
}

unsigned FloorComponents::representative(unsigned c, unsigned k) const {
    const Node& n = nodes[c];
    // A range starts with the child itself, which is next to c.
    if (k < n.sepCount)
        return order[n.sepFirst[k]];
    // Every child of a root is cut off, so a root has no remaining part.
    if (k == n.sepCount)
        return n.isRoot ? 0u : n.parent;
    return c;
}

} // namespace kravix
