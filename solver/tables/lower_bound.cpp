// The lower bound of a position: a cheap assignment of tokens to distinct homes. Pairs that no
// exchange can improve are settled greedily; a few remaining tokens are matched exactly,
// more of them each take their nearest remaining home.
#include "puzzle/position.h"
#include "tables/search_context.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace kravix {

namespace {

/// The distances of one position: cost[t * nhomes + h] for token t (ntokens is the missing
/// token, always 0) and home index h.
struct CostView {
    const std::uint32_t* cost;
    unsigned nhomes;
    std::uint32_t operator()(unsigned t, unsigned h) const { return cost[t * nhomes + h]; }
};

/// Branch and bound over the homes of the entries from `first` on. It keeps the first
/// assignment of least cost in the order in which it tries them: homes in entry order, a new
/// best only when strictly cheaper.
struct Matching {
    Matching(CostView d, AssignmentEntry* a, unsigned ntokens, unsigned nhomes, unsigned first,
             std::uint8_t* bestHomes)
        : d(d), a(a), ntokens(ntokens), nhomes(nhomes), first(first), bestHomes(bestHomes) {}

    CostView d;
    AssignmentEntry* a;
    unsigned ntokens;
    unsigned nhomes;
    unsigned first;
    std::uint8_t* bestHomes;
    std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t current = 0;
    /// rest[m]: what the tokens of entries m and later cost at least, each at its nearest home.
    /// A branch that cannot get below `best` even so holds no assignment that the plain
    /// search would keep, so cutting it leaves the result as it was.
    std::uint32_t rest[257]; // filled by run()

    void run() {
        rest[ntokens] = 0;
        for (unsigned m = ntokens; m-- > first;) {
            const std::uint32_t* row = d.cost + a[m].token * d.nhomes;
            std::uint32_t nearest = std::numeric_limits<std::uint32_t>::max();
            for (unsigned i = first; i < nhomes; ++i)
                nearest = std::min(nearest, row[a[i].home]);
            rest[m] = rest[m + 1] + nearest;
        }
        match(first);
    }

    void match(unsigned m) {
        if (m == ntokens) {
            best = current;
            for (unsigned i = first; i < nhomes; ++i)
                bestHomes[i] = a[i].home;
            return;
        }
        const std::uint32_t* row = d.cost + a[m].token * d.nhomes;
        const std::uint32_t later = rest[m + 1];
        for (unsigned i = m; i < nhomes; ++i) {
            const std::uint32_t cost = row[a[i].home];
            if (current + cost + later >= best)
                continue;
            std::swap(a[m].home, a[i].home);
            current += cost;
            match(m + 1);
            current -= cost;
            std::swap(a[m].home, a[i].home);
        }
    }
};

} // namespace

namespace {

/// No exchange of entry j's token or home with a later entry makes a cheaper pair within
/// the push maximum. rows[m] is the distance row of the token in entry m.
bool dominant(const std::uint32_t* const* rows, const AssignmentEntry* a, unsigned j,
              unsigned nhomes, unsigned tokenSlots, std::uint32_t maxPushes) {
    const std::uint32_t* own = rows[j];
    const unsigned h = a[j].home;
    const std::uint32_t kept0 = own[h];
    for (unsigned i = j + 1; i < nhomes; ++i) {
        const unsigned h2 = a[i].home;
        const std::uint32_t across = own[h2];
        if (across > maxPushes)
            continue; // no exchange through an unreachable home can be within the limit
        for (unsigned m = j + 1; m < tokenSlots; ++m) {
            const std::uint32_t* row = rows[m];
            const std::uint32_t swapped = row[h] + across;
            if (swapped <= maxPushes && swapped < row[h2] + kept0)
                return false;
        }
    }
    return true;
}

} // namespace

void SearchContext::computeLowerBound(Position& p) {
    AssignmentEntry* a = p.assignment;
    for (unsigned t = 0; t <= ntokens; ++t) {
        const unsigned c = p.tokens[t].cell;
        for (unsigned h = 0; h < nhomes; ++h)
            costScratch[t * nhomes + h] = distanceTables[h]->lookup(c, p.pusherCell);
    }
    const CostView d{costScratch.data(), nhomes};

    // Settle entry j: try its own pair first, then other tokens for its home, then other homes.
    // The distance rows of the entries' tokens move with the tokens.
    const std::uint32_t* rows[257];
    for (unsigned m = 0; m < tokenSlots; ++m)
        rows[m] = d.cost + a[m].token * nhomes;
    std::uint32_t sum = 0;
    unsigned j = 0;
    for (; j < ntokens; ++j) {
        bool settled = false;
        for (unsigned i = j; i < nhomes && !settled; ++i) {
            std::swap(a[j].home, a[i].home);
            for (unsigned m = j; m < ntokens; ++m) {
                std::swap(a[j].token, a[m].token);
                std::swap(rows[j], rows[m]);
                if (dominant(rows, a, j, nhomes, tokenSlots, maxPushes)) {
                    sum += d(a[j].token, a[j].home);
                    settled = true;
                    break;
                }
                std::swap(a[j].token, a[m].token);
                std::swap(rows[j], rows[m]);
            }
            if (!settled)
                std::swap(a[j].home, a[i].home);
        }
        if (!settled)
            break;
    }
    p.settledPairs = static_cast<std::uint8_t>(j);

    if (j < ntokens && ntokens - j > optimizationLevel) {
        for (unsigned m = j; m < ntokens; ++m) {
            std::uint32_t nearest = std::numeric_limits<std::uint32_t>::max();
            for (unsigned i = j; i < nhomes; ++i)
                nearest = std::min(nearest, d(a[m].token, a[i].home));
            sum += nearest;
        }
    } else if (j < ntokens) {
        // The farthest tokens first: their homes are the hardest choices, which prunes early.
        // A stable insertion sort: few entries, and no allocation on the search path.
        if (totalDistance != nullptr) {
            Distance keys[256];
            for (unsigned m = j; m < ntokens; ++m) {
                const AssignmentEntry entry = a[m];
                const Distance key = totalDistance->at(p.pusherCell, p.tokens[entry.token].cell);
                unsigned k = m;
                for (; k > j && keys[k - 1] < key; --k) {
                    a[k] = a[k - 1];
                    keys[k] = keys[k - 1];
                }
                a[k] = entry;
                keys[k] = key;
            }
        }
        Matching matching{d, a, ntokens, nhomes, j, assignmentScratch.data()};
        matching.run();
        for (unsigned i = j; i < nhomes; ++i)
            a[i].home = assignmentScratch[i];
        p.settledPairs = static_cast<std::uint8_t>(ntokens);
        sum += matching.best;
    }
    p.lowerBound = sum;
    for (unsigned i = 0; i < ntokens; ++i)
        p.tokens[a[i].token].slot = static_cast<std::uint8_t>(i);
}

void SearchContext::updateLowerBound(Position& q, unsigned slot, unsigned oldCell) {
    if (slot >= q.settledPairs) {
        computeLowerBound(q);
        return;
    }
    const AssignmentEntry* a = q.assignment;
    const unsigned t = a[slot].token;
    const DistanceTable& home = *distanceTables[a[slot].home];
    const unsigned cell = q.tokens[t].cell;
    const std::uint32_t now = home.lookup(cell, q.pusherCell);
    const auto behind =
        static_cast<unsigned>(2 * static_cast<int>(oldCell) - static_cast<int>(cell));
    const std::uint32_t before = home.lookup(oldCell, behind);
    if (now < before) {
        q.lowerBound -= 1;
        return;
    }
    if (dominantAfterPush(q, slot)) {
        q.lowerBound += now - before;
        return;
    }
    computeLowerBound(q);
}

bool SearchContext::dominantAfterPush(const Position& q, unsigned s) const {
    const AssignmentEntry* a = q.assignment;
    const unsigned pusher = q.pusherCell;
    const DistanceTable& home = *distanceTables[a[s].home];
    // What each other token would cost at the pushed token's home: the same for every home
    // it is weighed against, so looked up once.
    std::uint32_t atHome[257];
    unsigned cellOf[257];
    for (unsigned m = 0; m < tokenSlots; ++m) {
        cellOf[m] = q.tokens[a[m].token].cell;
        atHome[m] = home.lookup(cellOf[m], pusher);
    }
    const unsigned cell = cellOf[s];
    const std::uint32_t kept0 = atHome[s];
    for (unsigned i = 0; i < nhomes; ++i) {
        if (i == s)
            continue;
        const DistanceTable& other = *distanceTables[a[i].home];
        const std::uint32_t across = other.lookup(cell, pusher);
        if (across > maxPushes)
            continue; // no exchange through an unreachable home can be within the limit
        for (unsigned m = 0; m < tokenSlots; ++m) {
            if (m == s)
                continue;
            const std::uint32_t swapped = atHome[m] + across;
            if (swapped <= maxPushes && swapped < other.lookup(cellOf[m], pusher) + kept0)
                return false;
        }
    }
    return true;
}

} // namespace kravix
