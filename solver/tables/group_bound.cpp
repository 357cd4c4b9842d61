// The group bound from the group costs: which tokens form groups, the least-cost assignment of
// every token and what each group adds to it, and when the search tries the bound at all. The
// costs themselves come from the group search (group_search.cpp).
#include "tables/group_bound.h"

#include "tables/position.h"
#include "tables/search_context.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

namespace kravix {

namespace {

/// States a group search may expand before it stops with what it proved so far.
constexpr std::uint32_t ExpansionAllowance = 200;
/// The same for a group first met in the search, where many more are met, most never again.
constexpr std::uint32_t SearchAllowance = 50;
/// Tokens at most this far apart (rows plus columns) are tried as a group.
constexpr int GroupReach = 4;
/// The groups are looked at only where the usual bound leaves fewer pushes than this to spare.
constexpr std::uint32_t GroupSlack = 1;
/// The bound is tried this many times in a row; where fewer than one in RareCut of them cut,
/// it rests for RestWindows times as many positions.
constexpr std::uint32_t TrialWindow = 1024;
constexpr std::uint32_t RareCut = 64;
constexpr std::uint32_t RestWindows = 64;
} // namespace

GroupBound::GroupBound(const Position& root) : x(*root.context) {
    auto base = x.tableCache->sets.find(std::vector<Cell>{});
    tables = base != x.tableCache->sets.end() ? base->second : x.distanceTables;
    open.assign(x.ncells, 0);
    dead.assign(x.ncells, 0);
    home.assign(x.ncells, 0);
    rowOf.assign(x.ncells, 0);
    columnOf.assign(x.ncells, 0);
    stamp.assign(x.ncells, 0);
    for (unsigned c = 0; c < x.ncells; ++c) {
        const std::uint8_t f = root.cells[c].flags;
        open[c] = (f & CellFloor) && !(f & CellWall);
        dead[c] = (f & CellDead) != 0;
        home[c] = (f & CellHome) != 0;
        rowOf[c] = static_cast<int>(c / x.columns);
        columnOf[c] = static_cast<int>(c % x.columns);
    }
    reserve = x.memoryBudget / 8;
    x.stateCapacity = capacityAfterTables(x.stateCapacity, reserve, x.perStateSize());
    parityHolds = x.nhomes == x.ntokens;
    const unsigned w = x.columns;
    unsigned parity = 0;
    for (unsigned t = 0; t < x.ntokens; ++t)
        parity += root.tokens[t].cell / w + root.tokens[t].cell % w;
    for (Cell h : *x.homeCells)
        parity += h / w + h % w;
    rootParity = parity & 1;
    allowance = ExpansionAllowance;
    homeIndex.assign(x.ncells, 0);
    for (unsigned h = 0; h < x.nhomes; ++h)
        homeIndex[(*x.homeCells)[h]] = h;
}

GroupBound::Level& GroupBound::level(std::uint32_t depth) {
    if (depth >= levels.size())
        levels.resize(depth + 1);
    return levels[depth];
}

bool GroupBound::tryGroup(const Position& p, Level& at, const unsigned* tokens, unsigned k) {
    Cell cells[3] = {};
    for (unsigned i = 0; i < k; ++i)
        cells[i] = p.tokens[tokens[i]].cell;
    const StoredCost found = lookUp(cells, k, p.pusherCell);
    if (!found.conflict)
        return false;
    const std::uint32_t cost = found.cost;
    Group g{{0, 0, 0}, static_cast<std::uint8_t>(k), cost};
    for (unsigned i = 0; i < k; ++i)
        g.token[i] = static_cast<std::uint8_t>(tokens[i]);
    unsigned slot = 0;
    while (slot < at.groups.size() && at.groups[slot].size != 0)
        ++slot;
    if (slot == at.groups.size())
        at.groups.push_back(g);
    else
        at.groups[slot] = g;
    for (unsigned i = 0; i < k; ++i)
        at.groupOf[tokens[i]] = static_cast<std::uint8_t>(slot);
    at.groupSum += cost;
    return true;
}

void GroupBound::joinNeighbours(const Position& p, Level& at, unsigned t) {
    auto near = [&](unsigned a, unsigned b) {
        const unsigned ca = p.tokens[a].cell, cb = p.tokens[b].cell;
        return std::abs(rowOf[ca] - rowOf[cb]) + std::abs(columnOf[ca] - columnOf[cb]) <=
               GroupReach;
    };
    for (unsigned u = 0; u < x.ntokens; ++u) {
        if (u == t || at.groupOf[u] != NoGroup || !near(t, u))
            continue;
        const unsigned pair[2] = {t, u};
        if (!tryGroup(p, at, pair, 2))
            continue;
        // A third token close by may cost the pair more than its own distance.
        const unsigned g = at.groupOf[t];
        for (unsigned v = 0; v < x.ntokens; ++v) {
            if (at.groupOf[v] != NoGroup || !(near(t, v) || near(u, v)))
                continue;
            Cell cells[3] = {p.tokens[t].cell, p.tokens[u].cell, p.tokens[v].cell};
            const std::uint32_t three = groupCost(cells, 3, p.pusherCell);
            if (three <= at.groups[g].cost + separateCost(cells + 2, 1, p.pusherCell))
                continue;
            at.groupSum += three - at.groups[g].cost;
            at.groups[g].cost = three;
            at.groups[g].token[2] = static_cast<std::uint8_t>(v);
            at.groups[g].size = 3;
            at.groupOf[v] = static_cast<std::uint8_t>(g);
            break;
        }
        return;
    }
}

void GroupBound::recost(const Position& p, Level& at, unsigned g) {
    Group& group = at.groups[g];
    Cell cells[3] = {};
    for (unsigned i = 0; i < group.size; ++i)
        cells[i] = p.tokens[group.token[i]].cell;
    const StoredCost found = lookUp(cells, group.size, p.pusherCell);
    at.groupSum -= group.cost;
    if (found.conflict) {
        group.cost = found.cost;
        at.groupSum += found.cost;
        return;
    }
    for (unsigned i = 0; i < group.size; ++i)
        at.groupOf[group.token[i]] = NoGroup;
    group.size = 0;
}

void GroupBound::chooseGroups(const Position& p, Level& at) {
    for (unsigned t = 0; t < x.ntokens; ++t)
        if (at.groupOf[t] == NoGroup)
            joinNeighbours(p, at, t);
}

std::uint32_t GroupBound::assign(const Position& p) {
    // The least-cost assignment of every token to a home of its own, by the shortest
    // augmenting paths of the Hungarian method. Its potentials are a feasible dual:
    // potentialRow[t + 1] plus potentialColumn[h + 1] never exceeds the distance of token t to
    // home h, and a home that no token takes keeps the potential 0.
    const unsigned n = x.ntokens;
    const unsigned m = x.nhomes;
    potentialRow.assign(n + 1, 0);
    potentialColumn.assign(m + 1, 0);
    if (n == 0)
        return 0;
    scratchCost.assign(static_cast<std::size_t>(n) * m, 0);
    for (unsigned i = 0; i < n; ++i)
        for (unsigned h = 0; h < m; ++h) {
            const Distance d = distance(h, p.tokens[i].cell, p.pusherCell);
            scratchCost[static_cast<std::size_t>(i) * m + h] = d == Infinity ? Unreachable : d;
        }
    constexpr std::int64_t Large = std::numeric_limits<std::int64_t>::max() / 4;
    matchedRow.assign(m + 1, 0);
    way.assign(m + 1, 0);
    minimum.resize(m + 1);
    used.resize(m + 1);
    // Plain pointers: the loops then keep them in registers rather than reloading the vectors.
    const std::int64_t* const cost = scratchCost.data();
    std::int64_t* const row = potentialRow.data();
    std::int64_t* const column = potentialColumn.data();
    std::int64_t* const least = minimum.data();
    int* const match = matchedRow.data();
    int* const from = way.data();
    std::uint8_t* const seen = used.data();
    for (unsigned i = 1; i <= n; ++i) {
        match[0] = static_cast<int>(i);
        unsigned j0 = 0;
        std::fill(least, least + m + 1, Large);
        std::fill(seen, seen + m + 1, 0);
        do {
            seen[j0] = 1;
            const unsigned i0 = static_cast<unsigned>(match[j0]);
            const std::int64_t* const costs = cost + static_cast<std::size_t>(i0 - 1) * m;
            const std::int64_t ui = row[i0];
            std::int64_t delta = Large;
            unsigned j1 = 0;
            for (unsigned j = 1; j <= m; ++j) {
                if (seen[j])
                    continue;
                const std::int64_t cur = costs[j - 1] - ui - column[j];
                if (cur < least[j]) {
                    least[j] = cur;
                    from[j] = static_cast<int>(j0);
                }
                if (least[j] < delta) {
                    delta = least[j];
                    j1 = j;
                }
            }
            for (unsigned j = 0; j <= m; ++j) {
                if (seen[j]) {
                    row[static_cast<unsigned>(match[j])] += delta;
                    column[j] -= delta;
                } else {
                    least[j] -= delta;
                }
            }
            j0 = j1;
        } while (match[j0] != 0);
        do {
            const unsigned j1 = static_cast<unsigned>(from[j0]);
            match[j0] = match[j1];
            j0 = j1;
        } while (j0 != 0);
    }
    std::int64_t sum = 0;
    for (unsigned j = 1; j <= m; ++j)
        if (matchedRow[j] != 0)
            sum += scratchCost[static_cast<std::size_t>(matchedRow[j] - 1) * m + j - 1];
    return static_cast<std::uint32_t>(std::min<std::int64_t>(sum, Unreachable));
}

std::uint32_t GroupBound::assigned(const Position& p) const {
    std::uint32_t sum = 0;
    for (unsigned i = 0; i < x.ntokens; ++i) {
        const unsigned t = p.assignment[i].token;
        const Distance d = distance(p.assignment[i].home, p.tokens[t].cell, p.pusherCell);
        sum += d == Infinity ? Unreachable : d;
    }
    return std::min(sum, Unreachable);
}

std::uint32_t GroupBound::groupExtra(const Position& p, const Group& g) {
    // In a solution the group's tokens end on some homes H and the others on the rest, so the
    // pushes are at least the group's cost onto H plus an assignment of the others to the
    // homes not in H. By the potentials of the assignment of every token, the latter is at
    // least the whole assignment less the potentials of the group's tokens and of H; what the
    // group adds is the least, over every H, of its cost onto H less those potentials. Its
    // cost onto H is at least its cost onto any homes, and at least its tokens' own distances
    // to H; by the potentials, the second never adds less than nothing.
    const unsigned k = g.size;
    const unsigned m = x.nhomes;
    std::int64_t u = 0;
    std::int64_t* reduced = groupReduced;
    for (unsigned i = 0; i < k; ++i) {
        const unsigned t = g.token[i];
        const std::int64_t ut = potentialRow[t + 1];
        u += ut;
        for (unsigned h = 0; h < m; ++h) {
            const Distance d = distance(h, p.tokens[t].cell, p.pusherCell);
            const std::int64_t c = d == Infinity ? Unreachable : d;
            reduced[i * MaxHomesInExtra + h] = c - ut - potentialColumn[h + 1];
        }
    }
    Cell cells[3] = {};
    for (unsigned i = 0; i < k; ++i)
        cells[i] = p.tokens[g.token[i]].cell;
    const StoredCost stored = lookUp(cells, k, p.pusherCell);
    const HomeSet* exact = homeSets.data() + stored.first;
    const HomeSet* const exactEnd = exact + stored.count;
    // Homes the search did not reach cost at least what it had proved when it stopped.
    const std::int64_t floor = std::max(stored.floor, stored.cost);
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    unsigned set[3] = {0, 0, 0};
    auto consider = [&](std::int64_t homes, std::int64_t own) {
        std::int64_t cost = floor;
        for (const HomeSet* h = exact; h != exactEnd; ++h)
            if (h->home[0] == set[0] && h->home[1] == set[1] && (k == 2 || h->home[2] == set[2]))
                cost = h->cost;
        best = std::min(best, std::max(cost - u - homes, own));
    };
    const std::int64_t* r0 = reduced;
    const std::int64_t* r1 = reduced + MaxHomesInExtra;
    const std::int64_t* r2 = reduced + 2 * MaxHomesInExtra;
    // A set of homes adds at least, for each of its homes, the least reduced distance of a
    // group token to it: the homes are taken by that, smallest first, and the sets passed
    // over once they cannot add less than the least found so far.
    std::int64_t least[MaxHomesInExtra];
    unsigned order[MaxHomesInExtra];
    for (unsigned h = 0; h < m; ++h) {
        least[h] = r0[h];
        for (unsigned i = 1; i < k; ++i)
            least[h] = std::min(least[h], reduced[i * MaxHomesInExtra + h]);
        unsigned j = h;
        while (j > 0 && least[order[j - 1]] > least[h]) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = h;
    }
    for (unsigned ia = 0; ia < m && best > 0; ++ia)
        for (unsigned ib = ia + 1; ib < m && best > 0; ++ib) {
            const unsigned a = order[ia], b = order[ib];
            if (least[a] + least[b] >= best)
                break;
            const std::int64_t vab = potentialColumn[a + 1] + potentialColumn[b + 1];
            if (k == 2) {
                set[0] = std::min(a, b);
                set[1] = std::max(a, b);
                consider(vab, std::min(r0[a] + r1[b], r0[b] + r1[a]));
                continue;
            }
            for (unsigned ic = ib + 1; ic < m && best > 0; ++ic) {
                const unsigned c = order[ic];
                if (least[a] + least[b] + least[c] >= best)
                    break;
                set[0] = a;
                set[1] = b;
                set[2] = c;
                sortGroup(set, 3);
                const std::int64_t own =
                    std::min({r0[a] + r1[b] + r2[c], r0[a] + r1[c] + r2[b], r0[b] + r1[a] + r2[c],
                              r0[b] + r1[c] + r2[a], r0[c] + r1[a] + r2[b], r0[c] + r1[b] + r2[a]});
                consider(vab + potentialColumn[c + 1], own);
            }
        }
    return best <= 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(best, Unreachable));
}

std::uint32_t GroupBound::total(const Position& p, Level& at, std::uint32_t depth,
                                std::uint32_t budget) {
    if (at.groupSum == 0)
        return 0; // no group: the assignment of every token is the current bound already
    if (x.nhomes > MaxHomesInExtra)
        return 0;
    // The whole bound is at most the position's own assignment plus what each group costs
    // beyond its tokens' own distances: where that cannot exceed the budget, the assignment
    // is spared.
    if (budget != WholeBound) {
        std::uint64_t most = assigned(p);
        for (const Group& g : at.groups)
            if (g.size != 0) {
                Cell cells[3] = {};
                for (unsigned i = 0; i < g.size; ++i)
                    cells[i] = p.tokens[g.token[i]].cell;
                const std::uint32_t own = separateCost(cells, g.size, p.pusherCell);
                most += g.cost > own ? g.cost - own : 0;
            }
        if (most <= budget)
            return 0;
    }
    std::uint64_t bound = assign(p);
    if (bound >= Unreachable)
        return Unreachable;
    for (const Group& g : at.groups)
        if (g.size != 0)
            bound += groupExtra(p, g);
    if (bound >= Unreachable)
        return Unreachable;
    std::uint32_t value = static_cast<std::uint32_t>(bound);
    // With as many homes as tokens every push flips the parity of what is still needed.
    if (parityHolds && (value & 1) != (rootParity ^ (depth & 1)))
        ++value;
    return value;
}

std::uint32_t GroupBound::boundAt(const Position& p, std::uint32_t depth, std::uint32_t budget) {
    if (x.overflowCount != overflowsSeen) {
        // The state table was full: the group costs go with it.
        costs.clear();
        homeSets.clear();
        overflowsSeen = x.overflowCount;
    }
    allowance = budget == WholeBound ? ExpansionAllowance : SearchAllowance;
    Level& at = level(depth);
    // Far below the limit the groups cannot cut: they are not kept up to date there, and
    // are chosen afresh once a position comes close to the limit.
    at.valid = false;
    if (budget != WholeBound && budget >= p.lowerBound + GroupSlack)
        return 0;
    if (budget != WholeBound && resting != 0) {
        --resting;
        return 0;
    }
    at.valid = true;
    if (depth == 0 || !levels[depth - 1].valid) {
        at.groupOf.assign(x.ntokens, NoGroup);
        at.groups.clear();
        at.groupSum = 0;
        chooseGroups(p, at);
        return counted(total(p, at, depth, budget), budget);
    }
    const Level& up = levels[depth - 1];
    at.groupOf = up.groupOf;
    at.groups = up.groups;
    at.groupSum = up.groupSum;
    const unsigned token = x.pushHistory[depth - 1].token;
    if (at.groupOf[token] != NoGroup) {
        recost(p, at, at.groupOf[token]);
        if (at.groupOf[token] == NoGroup)
            joinNeighbours(p, at, token);
    } else {
        joinNeighbours(p, at, token);
    }
    return counted(total(p, at, depth, budget), budget);
}

std::uint32_t GroupBound::counted(std::uint32_t bound, std::uint32_t budget) {
    if (budget == WholeBound)
        return bound;
    // Where the bound seldom cuts, it costs more than it spares: it rests for a while before it
    // is tried again. Leaving it out never cuts a position that the search needs.
    ++tried;
    cuts += bound > budget;
    if (tried == TrialWindow) {
        if (cuts * RareCut < TrialWindow)
            resting = RestWindows * TrialWindow;
        tried = 0;
        cuts = 0;
    }
    return bound;
}

void enableGroupBound(Position& root) {
    SearchContext& x = *root.context;
    if (x.ntokens < 2)
        return;
    x.groupBound = std::make_unique<GroupBound>(root);
    x.groupBound->rootValue = x.groupBound->boundAt(root, 0);
}

} // namespace kravix
