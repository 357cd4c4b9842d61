// The group search of the group bound, and the table of the costs it found. Group costs come
// from a best-first search over the group's own states (its token cells and the pusher's region
// on a board without the other tokens), guided by the lone-token distances, which never
// overestimate and change by at most one per push; so the first time the queue gives a set of
// homes, the group reached it with the fewest pushes.
#include "tables/group_bound.h"

#include "tables/search_context.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace kravix {

namespace {

/// What one stored group cost is charged: the key, the value and the table's own links.
constexpr std::uint64_t CostEntryBytes = 48;

std::uint64_t costKey(const Cell* cells, unsigned k, unsigned region) {
    std::uint64_t key = static_cast<std::uint64_t>(region) << 48;
    for (unsigned i = 0; i < k; ++i)
        key |= static_cast<std::uint64_t>(cells[i]) << (16 * i);
    return key;
}

} // namespace

unsigned GroupBound::normalize(const Cell* cells, unsigned k, unsigned pusher) {
    if (++stampClock == 0) {
        std::fill(stamp.begin(), stamp.end(), 0);
        stampClock = 1;
    }
    auto blocked = [&](unsigned c) {
        if (!open[c] || stamp[c] == stampClock)
            return true;
        for (unsigned i = 0; i < k; ++i)
            if (cells[i] == c)
                return true;
        return false;
    };
    unsigned lowest = pusher;
    stack.clear();
    stack.push_back(static_cast<Cell>(pusher));
    stamp[pusher] = stampClock;
    while (!stack.empty()) {
        const unsigned c = stack.back();
        stack.pop_back();
        lowest = std::min(lowest, c);
        for (int o : x.directionOffset) {
            const unsigned n = c + o;
            if (!blocked(n)) {
                stamp[n] = stampClock;
                stack.push_back(static_cast<Cell>(n));
            }
        }
    }
    return lowest;
}

std::uint32_t GroupBound::separateCost(const Cell* cells, unsigned k, unsigned pusher) const {
    // An assignment of least cost gives each token one of its three nearest homes: a token
    // placed farther has one of those free, since the others hold at most two.
    struct Near {
        std::uint32_t cost[3];
        unsigned home[3];
    } nearest[3];
    const unsigned nh = x.nhomes;
    for (unsigned i = 0; i < k; ++i) {
        Near& n = nearest[i];
        for (unsigned j = 0; j < 3; ++j) {
            n.cost[j] = Unreachable;
            n.home[j] = nh;
        }
        for (unsigned h = 0; h < nh; ++h) {
            const Distance d = distance(h, cells[i], pusher);
            const std::uint32_t c = d == Infinity ? Unreachable : d;
            if (c >= n.cost[2])
                continue;
            unsigned j = 2;
            while (j > 0 && c < n.cost[j - 1]) {
                n.cost[j] = n.cost[j - 1];
                n.home[j] = n.home[j - 1];
                --j;
            }
            n.cost[j] = c;
            n.home[j] = h;
        }
    }
    if (k == 1)
        return nearest[0].cost[0];
    std::uint32_t best = Unreachable;
    const unsigned choices = std::min(3u, nh);
    for (unsigned a = 0; a < choices; ++a)
        for (unsigned b = 0; b < choices; ++b) {
            if (nearest[0].home[a] == nearest[1].home[b])
                continue;
            const std::uint32_t two = nearest[0].cost[a] + nearest[1].cost[b];
            if (k == 2) {
                best = std::min(best, two);
                continue;
            }
            for (unsigned c = 0; c < choices; ++c)
                if (nearest[2].home[c] != nearest[0].home[a] &&
                    nearest[2].home[c] != nearest[1].home[b])
                    best = std::min(best, two + nearest[2].cost[c]);
        }
    return std::min(best, Unreachable);
}

std::uint32_t GroupBound::ownCost(const Cell* cells, unsigned k, unsigned pusher,
                                  const std::uint8_t* homes) const {
    std::uint32_t d[3][3];
    for (unsigned i = 0; i < k; ++i)
        for (unsigned j = 0; j < k; ++j) {
            const Distance e = distance(homes[j], cells[i], pusher);
            d[i][j] = e == Infinity ? Unreachable : e;
        }
    if (k == 2)
        return std::min({d[0][0] + d[1][1], d[0][1] + d[1][0], Unreachable});
    return std::min({d[0][0] + d[1][1] + d[2][2], d[0][0] + d[1][2] + d[2][1],
                     d[0][1] + d[1][0] + d[2][2], d[0][1] + d[1][2] + d[2][0],
                     d[0][2] + d[1][0] + d[2][1], d[0][2] + d[1][1] + d[2][0], Unreachable});
}

std::uint32_t GroupBound::search(const Cell* start, unsigned k, unsigned pusher,
                                 std::uint32_t& floor) {
    found.clear();
    floor = Unreachable;
    struct Node {
        Cell cell[3];
        Cell pusher;
        std::uint32_t pushes;
    };
    std::vector<std::vector<Node>> queue; // by pushes made plus the estimate still to come
    std::unordered_set<std::uint64_t> done;
    Node first{{0, 0, 0}, static_cast<Cell>(pusher), 0};
    std::copy(start, start + k, first.cell);
    const std::uint32_t estimate = separateCost(first.cell, k, pusher);
    if (estimate >= Unreachable)
        return Unreachable;
    queue.resize(estimate + 1);
    queue[estimate].push_back(first);
    std::uint32_t expanded = 0;
    for (std::uint32_t f = estimate; f < queue.size(); ++f) {
        while (!queue[f].empty()) {
            const Node node = queue[f].back();
            queue[f].pop_back();
            const unsigned region = normalize(node.cell, k, node.pusher);
            if (!done.insert(costKey(node.cell, k, region)).second)
                continue;
            bool solved = true;
            for (unsigned i = 0; i < k; ++i)
                solved = solved && home[node.cell[i]];
            if (solved) {
                // The first time the group stands on these homes is the cheapest; the search
                // goes on for other homes, which the bound may need rather than these.
                HomeSet set{{0, 0, 0}, node.pushes};
                for (unsigned i = 0; i < k; ++i)
                    set.home[i] = static_cast<std::uint8_t>(homeIndex[node.cell[i]]);
                sortGroup(set.home, k);
                const bool seen = std::any_of(found.begin(), found.end(), [&](const HomeSet& h) {
                    return std::equal(h.home, h.home + k, set.home);
                });
                if (!seen)
                    found.push_back(set);
                if (found.size() >= MaxHomeSets) {
                    floor = f;
                    return found.front().cost;
                }
            }
            if (++expanded > allowance || node.pushes + 1 >= x.maxPushes) {
                // Every cheaper arrangement has been expanded.
                floor = f;
                return found.empty() ? f : found.front().cost;
            }
            for (unsigned i = 0; i < k; ++i)
                for (int o : x.directionOffset) {
                    const unsigned from = node.cell[i];
                    const unsigned to = from + o;
                    const unsigned behind = from - o;
                    if (stamp[behind] != stampClock || !open[to] || dead[to])
                        continue;
                    if (std::find(node.cell, node.cell + k, static_cast<Cell>(to)) != node.cell + k)
                        continue;
                    Node next = node;
                    next.cell[i] = static_cast<Cell>(to);
                    next.pusher = static_cast<Cell>(from);
                    next.pushes = node.pushes + 1;
                    sortGroup(next.cell, k);
                    const std::uint32_t rest = separateCost(next.cell, k, from);
                    if (rest >= Unreachable)
                        continue;
                    const std::uint32_t g = next.pushes + rest;
                    if (g >= queue.size())
                        queue.resize(g + 1);
                    queue[g].push_back(next);
                }
        }
    }
    // Every reachable arrangement was met: homes not found cannot be reached at all.
    return found.empty() ? Unreachable : found.front().cost;
}

GroupBound::StoredCost GroupBound::lookUp(const Cell* cells, unsigned k, unsigned pusher) {
    Cell sorted[3] = {0, 0, 0};
    std::copy(cells, cells + k, sorted);
    sortGroup(sorted, k);
    // The pusher reaches at least as much here as among all the tokens, so the region on
    // this board, not the position's, identifies the group's state. Any cell of the region
    // names it as well as its lowest: the pusher's own cell is tried first, which spares the
    // flood whenever the group was met before with the pusher there.
    const std::uint64_t own = costKey(sorted, k, pusher);
    if (auto it = costs.find(own); it != costs.end())
        return it->second;
    const std::uint64_t key = costKey(sorted, k, normalize(sorted, k, pusher));
    StoredCost cost;
    bool searched = false;
    if (auto it = costs.find(key); it != costs.end()) {
        cost = it->second;
    } else {
        cost.cost = search(sorted, k, pusher, cost.floor);
        // A group conflicts where it costs more than its tokens alone, onto any homes or onto
        // homes of its own.
        cost.conflict = cost.cost > separateCost(sorted, k, pusher) || cost.floor > cost.cost ||
                        std::any_of(found.begin(), found.end(), [&](const HomeSet& h) {
                            return h.cost > ownCost(sorted, k, pusher, h.home);
                        });
        searched = true;
    }
    if ((costs.size() + 2) * CostEntryBytes + (homeSets.size() + found.size()) * sizeof(HomeSet) >
        reserve) {
        costs.clear();
        homeSets.clear();
        if (!searched) {
            // The sets of homes went with the table: the group is met anew.
            return lookUp(cells, k, pusher);
        }
    }
    if (searched) {
        cost.first = static_cast<std::uint32_t>(homeSets.size());
        cost.count = static_cast<std::uint32_t>(found.size());
        homeSets.insert(homeSets.end(), found.begin(), found.end());
    }
    costs.emplace(key, cost);
    costs.emplace(own, cost);
    return cost;
}

std::uint32_t GroupBound::homeSetCost(const Cell* cells, unsigned k, unsigned pusher,
                                      const std::uint8_t* homes, bool& exact) {
    const StoredCost stored = lookUp(cells, k, pusher);
    const HomeSet* const begin = homeSets.data() + stored.first;
    const HomeSet* const end = begin + stored.count;
    const HomeSet* at = std::find_if(
        begin, end, [&](const HomeSet& h) { return std::equal(h.home, h.home + k, homes); });
    exact = at != end;
    return exact ? at->cost : std::max(stored.floor, stored.cost);
}

} // namespace kravix
