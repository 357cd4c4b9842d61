#include "tables/exact_assignment.h"

#include "tables/position.h"
#include "tables/search_context.h"

#include <algorithm>
#include <limits>

namespace kravix {

namespace {

/// A distance that no assignment may use; far above any sum of finite ones, and far enough
/// from the ends of the range that the potentials never overflow with it.
constexpr std::int64_t Forbidden = std::numeric_limits<std::int64_t>::max() / 4;
constexpr std::uint16_t NoMatch = 0xFFFF;
/// Potentials only ever fall; past this they are shifted back, which changes no reduced
/// distance.
constexpr std::int64_t PotentialDrift = std::int64_t{1} << 50;

} // namespace

ExactAssignment::ExactAssignment(SearchContext& x) : x(x) {
    size = std::max(x.nhomes, x.ntokens);
    tokens = x.ntokens;
    least.assign(size, 0);
    way.assign(size, 0);
    used.assign(size + 1, 0);
    changed.reserve(size);
}

std::int64_t ExactAssignment::cost(unsigned t, unsigned h) const {
    if (h >= x.nhomes)
        return Forbidden;
    if (t >= x.ntokens)
        return 0; // a row of a spare home
    const std::int32_t d = x.costByToken[static_cast<std::size_t>(t) * x.homeStride + h];
    if (d >= static_cast<std::int32_t>(Infinity))
        return Forbidden;
    return d + (fault && t == 0 ? 1 : 0);
}

void ExactAssignment::reserveLevel(std::size_t d) {
    if (d < levels.size())
        return;
    // Grown for every depth at once, like the position pool: a search deeper than before is
    // the only one that allocates.
    const std::size_t count = d + 1;
    levels.resize(count);
    potentials.resize(count * 2 * size);
    matches.resize(count * 2 * size);
    versionStore.resize(count * x.ntokens);
    baseOf.resize(count, NoLevel);
}

bool ExactAssignment::release(std::size_t d, unsigned r, bool& free) {
    std::int64_t* const u = rowPotential(d);
    const std::int64_t* const v = homePotential(d);
    std::uint16_t* const homeOf = homeOfRow(d);
    std::uint16_t* const rowOf = rowOfHome(d);
    std::int64_t best = Forbidden;
    for (unsigned h = 0; h < size; ++h) {
        const std::int64_t c = cost(r, h);
        if (c != Forbidden)
            best = std::min(best, c - v[h]);
    }
    if (best == Forbidden)
        return false;
    u[r] = best;
    const unsigned h = homeOf[r];
    const std::int64_t c = cost(r, h);
    // Its old home among its cheapest: the pair is tight again, and every other one is as it
    // was.
    free = c == Forbidden || c - v[h] != best;
    if (free) {
        rowOf[h] = NoMatch;
        homeOf[r] = NoMatch;
    }
    return true;
}

bool ExactAssignment::augment(std::size_t d, unsigned r) {
    // Dijkstra over the reduced distances from row r, through the homes and the rows matched
    // to them, to a free home; the potentials move so that the path is tight. Index `size`
    // stands for the row's own start.
    std::int64_t* const u = rowPotential(d);
    std::int64_t* const v = homePotential(d);
    std::uint16_t* const homeOf = homeOfRow(d);
    std::uint16_t* const rowOf = rowOfHome(d);
    const unsigned n = size;
    std::fill(least.begin(), least.end(), Forbidden);
    std::fill(used.begin(), used.end(), std::uint8_t{0});
    unsigned j0 = n;
    do {
        used[j0] = 1;
        const unsigned i0 = j0 == n ? r : rowOf[j0];
        const std::int64_t ui = u[i0];
        std::int64_t delta = Forbidden;
        unsigned j1 = n;
        for (unsigned j = 0; j < n; ++j) {
            if (used[j])
                continue;
            const std::int64_t c = cost(i0, j);
            if (c != Forbidden) {
                const std::int64_t cur = c - ui - v[j];
                if (cur < least[j]) {
                    least[j] = cur;
                    way[j] = static_cast<std::uint16_t>(j0);
                }
            }
            if (least[j] < delta) {
                delta = least[j];
                j1 = j;
            }
        }
        if (j1 == n)
            return false; // no free home on finite distances
        u[r] += delta;
        for (unsigned j = 0; j < n; ++j) {
            if (used[j]) {
                u[rowOf[j]] += delta;
                v[j] -= delta;
            } else if (least[j] != Forbidden) {
                least[j] -= delta;
            }
        }
        j0 = j1;
    } while (rowOf[j0] != NoMatch);
    while (j0 != n) {
        const unsigned j1 = way[j0];
        const unsigned row = j1 == n ? r : rowOf[j1];
        rowOf[j0] = static_cast<std::uint16_t>(row);
        homeOf[row] = static_cast<std::uint16_t>(j0);
        j0 = j1;
    }
    if (v[homeOf[r]] < -PotentialDrift) {
        for (unsigned j = 0; j < n; ++j) {
            v[j] += PotentialDrift;
            u[j] -= PotentialDrift;
        }
    }
    return true;
}

std::uint32_t ExactAssignment::solveFresh(std::size_t d) {
    std::fill(rowPotential(d), rowPotential(d) + 2 * size, std::int64_t{0});
    std::fill(homeOfRow(d), homeOfRow(d) + 2 * size, NoMatch);
    levels[d].alive = true;
    for (unsigned r = 0; r < size && levels[d].alive; ++r)
        levels[d].alive = augment(d, r);
    return finish(d);
}

std::uint32_t ExactAssignment::finish(std::size_t d) {
    std::copy(x.columnVersion.begin(), x.columnVersion.begin() + x.ntokens, versions(d));
    validLevels = d + 1;
    baseOf[d] = d;
    Level& level = levels[d];
    lastValue = DeadEnd;
    if (!level.alive)
        return DeadEnd;
    const std::uint16_t* const homeOf = homeOfRow(d);
    std::int64_t sum = 0;
    for (unsigned r = 0; r < x.ntokens; ++r)
        sum += cost(r, homeOf[r]);
    level.sum = sum;
    lastValue = static_cast<std::uint32_t>(std::min<std::int64_t>(sum, DeadEnd));
    return lastValue;
}

std::size_t ExactAssignment::startLevel(std::size_t d) const {
    if (d == 0 || d > validLevels)
        return NoLevel;
    const std::size_t from = baseOf[d - 1];
    return from != NoLevel && levels[from].alive ? from : NoLevel;
}

std::uint32_t ExactAssignment::boundAt(const Position& p, std::uint32_t depth) {
    ++bounds;
    fault = plantedFault.load(std::memory_order_relaxed);
    x.refreshCosts(p, false);
    const std::size_t d = depth;
    reserveLevel(d);
    const std::size_t from = startLevel(d);
    if (from == NoLevel)
        return solveFresh(d);
    // The assignment of the line above, with the rows whose distances changed since repaired.
    // Any level made earlier is a sound start: its versions tell which rows differ now.
    std::copy(rowPotential(from), rowPotential(from) + 2 * size, rowPotential(d));
    std::copy(homeOfRow(from), homeOfRow(from) + 2 * size, homeOfRow(d));
    const std::uint64_t* const before = versions(from);
    Level& level = levels[d];
    level.alive = true;
    changed.clear();
    for (unsigned t = 0; t < x.ntokens && level.alive; ++t) {
        if (before[t] == x.columnVersion[t])
            continue;
        ++repairedRows;
        bool free = false;
        level.alive = release(d, t, free);
        if (free)
            changed.push_back(static_cast<std::uint16_t>(t));
    }
    for (std::size_t k = 0; k < changed.size() && level.alive; ++k)
        level.alive = augment(d, changed[k]);
    return finish(d);
}

std::int64_t ExactAssignment::keptAssignmentCost(const Position& p) const {
    // The entries of the first ntokens slots hold every token once, each with a home of its
    // own: whatever the usual bound settled, this is one assignment, so none costs less.
    const AssignmentEntry* const a = p.assignment;
    std::int64_t sum = 0;
    for (unsigned i = 0; i < x.ntokens; ++i) {
        const std::int32_t c =
            x.costByToken[static_cast<std::size_t>(a[i].token) * x.homeStride + a[i].home];
        if (c >= static_cast<std::int32_t>(Infinity))
            return Forbidden;
        sum += c;
    }
    return sum;
}

std::uint32_t ExactAssignment::boundOver(const Position& p, std::uint32_t depth) {
    // A planted fault raises every assignment above its plain cost; the shortcut would hide it.
    if (x.nhomes >= x.ntokens && !plantedFault.load(std::memory_order_relaxed)) {
        x.refreshCosts(p, false);
        if (keptAssignmentCost(p) <= static_cast<std::int64_t>(p.lowerBound)) {
            ++shortcuts;
            const std::size_t d = depth;
            reserveLevel(d);
            // The last level made on the line above is the nearest start for the positions
            // below; with none, this level's own, made for an earlier position at this depth.
            const std::size_t from = startLevel(d);
            baseOf[d] = from != NoLevel ? from : levels[d].alive ? d : NoLevel;
            validLevels = d + 1;
            return p.lowerBound;
        }
    }
    return std::max(p.lowerBound, boundAt(p, depth));
}

void enableStrongBound(Position& root) {
    SearchContext& x = *root.context;
    x.exactAssignment = std::make_unique<ExactAssignment>(x);
    x.exactAssignment->rootValue = x.exactAssignment->boundAt(root, 0);
}

} // namespace kravix
