// The lower bound of a position: a cheap assignment of tokens to distinct homes. Pairs that no
// exchange can improve are settled greedily; a few remaining tokens are matched exactly,
// more of them each take their nearest remaining home.
#include "tables/position.h"
#include "tables/search_context.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace kravix {

namespace {

/// The distances of one position by home: (t, h) is token t's distance to home index h
/// (ntokens is the missing token, always 0).
struct CostView {
    const std::int32_t* cost;
    unsigned stride;
    std::uint32_t operator()(unsigned t, unsigned h) const {
        return static_cast<std::uint32_t>(cost[h * stride + t]);
    }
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
            const unsigned t = a[m].token;
            std::uint32_t nearest = std::numeric_limits<std::uint32_t>::max();
            for (unsigned i = first; i < nhomes; ++i)
                nearest = std::min(nearest, d(t, a[i].home));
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
        const unsigned t = a[m].token;
        const std::uint32_t later = rest[m + 1];
        for (unsigned i = m; i < nhomes; ++i) {
            const std::uint32_t cost = d(t, a[i].home);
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

// The exchange tests below are whole passes over columns in blocks of eight, with no early
// exit inside a pass, which the compiler turns into vector compares; where the machine has
// AVX2 a second copy uses it. Integer compares either way: the answers are the same. Not
// under the thread sanitizer, whose instrumented resolver would run before the sanitizer has.
#if defined(__x86_64__) && defined(__ELF__) && (defined(__GNUC__) || defined(__clang__)) &&        \
    !defined(__SANITIZE_THREAD__)
#define KRAVIX_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KRAVIX_VECTOR_CLONES
#endif

/// The first entry from `first` on (but `skip`) through whose home h2 some rival (rival[k]
/// = -1) would rather have home h, leaving h2 to token t: the exchange costs the rival's
/// distance to h plus t's to h2, within the push maximum, against the rival's distance to
/// h2 plus t's to h now. `homes` when there is none.
KRAVIX_VECTOR_CLONES
unsigned firstCheaperExchange(const std::int32_t* cost, unsigned stride, const AssignmentEntry* a,
                              unsigned first, unsigned homes, unsigned skip, unsigned t, unsigned h,
                              const std::int32_t* rival, std::int32_t maxPushes) {
    const std::int32_t* atHome = cost + h * stride;
    const std::int32_t kept = atHome[t];
    for (unsigned i = first; i < homes; ++i) {
        if (i == skip)
            continue;
        const std::int32_t* atOther = cost + a[i].home * stride;
        const std::int32_t across = atOther[t];
        if (across > maxPushes)
            continue; // no exchange through an unreachable home can be within the limit
        std::int32_t any = 0;
        for (unsigned k = 0; k < stride; ++k) {
            const std::int32_t swapped = atHome[k] + across;
            const std::int32_t now = atOther[k] + kept;
            const auto cheaper = static_cast<std::int32_t>(swapped <= maxPushes) &
                                 static_cast<std::int32_t>(swapped < now);
            any |= rival[k] & -cheaper;
        }
        if (any != 0)
            return i;
    }
    return homes;
}

/// The first of the listed rivals (those with rival[r] = -1) that would rather have home h,
/// leaving to token t one of the open homes (open[k] = -1): t's distance to that home plus
/// the rival's to h, within the push maximum, against the rival's distance to it plus t's
/// to h now. Rows by token, `stride` homes each. `count` when there is none.
KRAVIX_VECTOR_CLONES
unsigned firstCheaperRival(const std::int32_t* byToken, unsigned stride, const std::uint8_t* list,
                           unsigned count, const std::int32_t* rival, const std::int32_t* open,
                           unsigned t, unsigned h, std::int32_t maxPushes) {
    const std::int32_t* own = byToken + t * stride;
    const std::int32_t kept = own[h];
    for (unsigned n = 0; n < count; ++n) {
        const unsigned r = list[n];
        if (rival[r] == 0)
            continue;
        const std::int32_t* theirs = byToken + r * stride;
        const std::int32_t atHome = theirs[h];
        std::int32_t any = 0;
        for (unsigned k = 0; k < stride; ++k) {
            const std::int32_t swapped = atHome + own[k];
            const std::int32_t now = theirs[k] + kept;
            const auto cheaper = static_cast<std::int32_t>(swapped <= maxPushes) &
                                 static_cast<std::int32_t>(swapped < now);
            any |= open[k] & -cheaper;
        }
        if (any != 0)
            return n;
    }
    return count;
}

} // namespace

bool SearchContext::exchangeBeats(unsigned t, unsigned h, unsigned r, unsigned h2) const {
    const std::int32_t* cost = costByHome.data();
    const auto limit = static_cast<std::int32_t>(maxPushes);
    const std::int32_t across = cost[h2 * costStride + t];
    if (across > limit)
        return false;
    const std::int32_t swapped = cost[h * costStride + r] + across;
    return swapped <= limit && swapped < cost[h2 * costStride + r] + cost[h * costStride + t];
}

void SearchContext::swapCostsWith(ParkedCosts& parked) {
    std::swap(costTables, parked.tables);
    std::swap(costRows, parked.rows);
    costByHome.swap(parked.byHome);
    costByToken.swap(parked.byToken);
    costCell.swap(parked.cell);
    costPart.swap(parked.part);
    costValid.swap(parked.valid);
    columnVersion.swap(parked.version);
}

void SearchContext::switchCosts() {
    // The columns of the tables left are parked, and those of the tables returned to, if
    // parked, come back with their versions: a settling made with those tables still agrees
    // with them. A column's version is unique to its content, so any columns and any record
    // can be compared.
    ParkedCosts* left = nullptr;
    ParkedCosts* back = nullptr;
    for (ParkedCosts& slot : parkedCosts) {
        if (!slot.tables.empty() && slot.tables == costTables)
            left = &slot;
        else if (!slot.tables.empty() && slot.tables == distanceTables)
            back = &slot;
    }
    if (left == nullptr)
        for (ParkedCosts& slot : parkedCosts)
            if (&slot != back && (left == nullptr || slot.used < left->used))
                left = &slot;
    left->used = ++parkClock;
    swapCostsWith(*left);
    if (costByHome.empty()) {
        // A slot never used before: zero columns, as at the start, with version 0.
        costByHome.assign(left->byHome.size(), 0);
        costByToken.assign(left->byToken.size(), 0);
        costCell.assign(left->cell.size(), 0);
        costPart.assign(left->part.size(), 0);
        costValid.assign(left->valid.size(), 0);
        columnVersion.assign(left->version.size(), 0);
    }
    if (back != nullptr) {
        swapCostsWith(*back);
        back->tables.clear();
    } else {
        costTables = distanceTables;
        costRows = distanceTables.empty() ? nullptr : distanceTables[0]->rows;
        if (costRows != nullptr && costRows->tableList() != distanceTables)
            costRows = nullptr;
        std::fill(costValid.begin(), costValid.end(), std::uint8_t{0});
    }
}

void SearchContext::refreshCosts(const Position& p, bool afresh) {
    if (costTables != distanceTables)
        switchCosts();
    if (afresh || costMaxPushes != maxPushes) {
        // Every column is looked up again and compared with what it held, so the changed ones
        // are known even now.
        costMaxPushes = maxPushes;
        std::fill(costValid.begin(), costValid.end(), std::uint8_t{0});
    }
    // Locals: the byte stores below may alias any member, and most columns are passed by
    // after a few loads, which member accesses would double.
    const unsigned pusher = p.pusherCell;
    DistanceRows* const rows = costRows;
    const TokenEntry* const tokens = p.tokens;
    Cell* const cellOf = costCell.data();
    std::uint8_t* const partOf = costPart.data();
    std::uint8_t* const valid = costValid.data();
    const unsigned columns = ntokens;
    const std::uint8_t* const splits = rows != nullptr ? rows->floor().splitFlags() : nullptr;
    // A column stays right while its token keeps its cell and the pusher stays in the same
    // part of the floor around it: a distance depends on nothing else. The part is kept plus
    // one, and 0 where the floor does not split at the cell, so most columns are passed by
    // without a look at the floor.
    for (unsigned t = 0; t <= columns; ++t) {
        const unsigned c = tokens[t].cell;
        unsigned part = 0;
        const Distance* fresh = nullptr;
        if (rows != nullptr) {
            const bool kept = valid[t] && cellOf[t] == c;
            if (kept && partOf[t] == 0)
                continue;
            part = rows->partOf(c, pusher);
            if (kept && partOf[t] == part + 1)
                continue;
        }
        if (rows != nullptr && !afresh) {
            fresh = rows->row(c, part);
        } else {
            Distance* scratch = lookupScratch.data();
            for (unsigned h = 0; h < nhomes; ++h)
                scratch[h] = distanceTables[h]->lookup(c, pusher);
            fresh = scratch;
        }
        // Locals: stores into the columns could otherwise alias the sizes.
        const unsigned homes = nhomes;
        const unsigned stride = costStride;
        std::int32_t* const row = costByToken.data() + t * homeStride;
        std::int32_t differ = 0;
        for (unsigned h = 0; h < homes; ++h)
            differ |= row[h] ^ static_cast<std::int32_t>(fresh[h]);
        if (differ != 0) {
            std::int32_t* const column = costByHome.data() + t;
            for (unsigned h = 0; h < homes; ++h) {
                row[h] = fresh[h];
                column[h * stride] = fresh[h];
            }
            columnVersion[t] = ++versionClock;
        }
        cellOf[t] = static_cast<Cell>(c);
        partOf[t] = static_cast<std::uint8_t>(splits != nullptr && splits[c] ? part + 1 : 0);
        valid[t] = rows != nullptr;
    }
}

bool SearchContext::dominantWithin(unsigned t, unsigned h, const AssignmentEntry* a, unsigned first,
                                   unsigned skip, ExchangeWitness& w) {
    // The exchange that beat this pair last time is the likeliest to beat it again.
    if (w.token != NoWitness && rivalMask[w.token] != 0 && homeOpen[w.home] != 0 &&
        exchangeBeats(t, h, w.token, w.home))
        return false;
    const unsigned i =
        firstCheaperExchange(costByHome.data(), costStride, a, first, nhomes, skip, t, h,
                             rivalMask.data(), static_cast<std::int32_t>(maxPushes));
    if (i == nhomes)
        return true;
    const unsigned h2 = a[i].home;
    for (unsigned r = 0; r < costStride; ++r)
        if (rivalMask[r] != 0 && exchangeBeats(t, h, r, h2)) {
            w = ExchangeWitness{static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(h2)};
            break;
        }
    return false;
}

bool SearchContext::stillDominant(unsigned t, unsigned h, const AssignmentEntry* a, unsigned first,
                                  ExchangeWitness& w) {
    // A changed rival costs a pass over the homes, a full test a pass over the rivals for
    // each home left: whichever is less work gives the same answer.
    if (columnChanged[t] || changedColumns.size() > nhomes - first)
        return dominantWithin(t, h, a, first, nhomes, w);
    // The pair beat every exchange with these rivals and homes at the settling followed; only
    // a rival whose distances have changed since can beat it now.
    const auto count = static_cast<unsigned>(changedColumns.size());
    const unsigned n = firstCheaperRival(costByToken.data(), homeStride, changedColumns.data(),
                                         count, rivalMask.data(), homeOpen.data(), t, h,
                                         static_cast<std::int32_t>(maxPushes));
    if (n == count)
        return true;
    const unsigned r = changedColumns[n];
    for (unsigned i = first; i < nhomes; ++i)
        if (exchangeBeats(t, h, r, a[i].home)) {
            w = ExchangeWitness{static_cast<std::uint16_t>(r),
                                static_cast<std::uint16_t>(a[i].home)};
            break;
        }
    return false;
}

void SearchContext::computeLowerBound(Position& p) {
    refreshCosts(p, true);
    boundFromCosts(p);
}

void SearchContext::boundAfterPush(Position& p) {
    refreshCosts(p, false);
    boundFromCosts(p);
}

void SearchContext::boundFromCosts(Position& p) {
    AssignmentEntry* a = p.assignment;
    const CostView d{costByHome.data(), costStride};

    // Settle entry j: try its own pair first, then other tokens for its home, then other homes.
    // The rivals of entry j are the tokens of the later entries (and the missing token, when
    // there are spare homes): every token not yet settled but the one tried; the homes open
    // to an exchange are those of the later entries.
    std::int32_t* rival = rivalMask.data();
    std::fill(rivalMask.begin(), rivalMask.end(), 0);
    for (unsigned t = 0; t < ntokens; ++t)
        rival[t] = -1;
    if (tokenSlots > ntokens)
        rival[ntokens] = -1;
    std::fill(homeOpen.begin(), homeOpen.begin() + nhomes, -1);
    // While the entries are those that the last settling settled, in the same order, each has
    // the same rivals and homes to beat as then, and only changed distances can make it fail.
    // The settling to follow: the parent's, at the depth before, whose assignment this
    // position took over, or the last one, whose witnesses are still those it recorded where
    // it stopped; whichever agrees with more of the entries. The columns that changed since
    // are those whose version moved on.
    const SettleRecord* before = nullptr;
    unsigned agreed = 0;
    std::size_t from = 0;
    for (const std::size_t k : {lastSettled, depth > 0 ? depth - 1 : std::size_t{0}}) {
        if (k >= settleRecords.size() || !settleRecords[k].valid)
            continue;
        const SettleRecord& r = settleRecords[k];
        const AssignmentEntry* pairs = recordPairs(k);
        unsigned n = 0;
        while (n < r.count && a[n].token == pairs[n].token && a[n].home == pairs[n].home)
            ++n;
        if (before == nullptr || n > agreed) {
            before = &r;
            agreed = n;
            from = k;
        }
    }
    std::uint64_t* changedBits = changedColumnBits.data();
    changedColumns.clear();
    if (before != nullptr) {
        for (unsigned t = 0; t <= ntokens; ++t)
            if (columnVersion[t] != recordVersions(from)[t]) {
                columnChanged[t] = 1;
                changedBits[t / 64] |= std::uint64_t{1} << (t % 64);
                changedColumns.push_back(static_cast<std::uint8_t>(t));
            }
    }
    bool following = before != nullptr && before->maxPushes == maxPushes;
    const unsigned settledBeforeCount = following ? before->count : 0;
    const AssignmentEntry* settledBefore = following ? recordPairs(from) : nullptr;
    // The witnesses of the pairs where a settling stopped are those of the last settling.
    const bool stoppedBefore = following && before->stopped && from == lastSettled;
    std::uint32_t sum = 0;
    unsigned j = 0;
    for (; j < ntokens; ++j) {
        bool firstFails = false;
        if (following && j < settledBeforeCount && a[j].token == settledBefore[j].token &&
            a[j].home == settledBefore[j].home) {
            const unsigned t = a[j].token;
            const unsigned h = a[j].home;
            rival[t] = 0;
            homeOpen[h] = 0;
            if (stillDominant(t, h, a, j + 1, pairWitness(t, h))) {
                sum += d(t, h);
                continue;
            }
            rival[t] = -1;
            homeOpen[h] = -1;
            firstFails = true;
        }
        // Where the last settling stopped, with the same rivals and homes left, every pair
        // failed against an exchange it recorded; a pair can only hold now if its own
        // distances, or those of the rival of that exchange, have changed since.
        const bool again = following && j == settledBeforeCount && stoppedBefore;
        following = false;
        bool settled = false;
        // There, the entries of the unsettled tokens whose distances changed, in entry order:
        // at a home no recorded rival of which has changed, only they can hold.
        unsigned changedEntries[256];
        unsigned changedCount = 0;
        if (again) {
            for (unsigned m = j; m < ntokens; ++m)
                if (columnChanged[a[m].token])
                    changedEntries[changedCount++] = m;
        }
        for (unsigned i = j; i < nhomes && !settled; ++i) {
            std::swap(a[j].home, a[i].home);
            const unsigned h = a[j].home;
            homeOpen[h] = 0;
            std::uint64_t* bits = homeWitnessBits.data() + h * bitWords;
            bool touched = false;
            if (again) {
                for (unsigned w = 0; w < bitWords; ++w)
                    touched |= (bits[w] & changedBits[w]) != 0;
            } else {
                std::fill(bits, bits + bitWords, std::uint64_t{0});
            }
            const unsigned tried = again && !touched ? changedCount : ntokens - j;
            for (unsigned k = 0; k < tried; ++k) {
                const unsigned m = again && !touched ? changedEntries[k] : j + k;
                const unsigned t = a[m].token;
                ExchangeWitness& w = pairWitness(t, h);
                if (again && !columnChanged[t] && w.token != NoWitness &&
                    (!touched || !columnChanged[w.token]))
                    continue;
                std::swap(a[j].token, a[m].token);
                rival[t] = 0;
                if (!(firstFails && i == j && m == j) &&
                    dominantWithin(t, h, a, j + 1, nhomes, w)) {
                    sum += d(t, h);
                    settled = true;
                    break;
                }
                if (w.token != NoWitness)
                    bits[w.token / 64] |= std::uint64_t{1} << (w.token % 64);
                rival[t] = -1;
                std::swap(a[j].token, a[m].token);
            }
            if (!settled) {
                homeOpen[h] = -1;
                std::swap(a[j].home, a[i].home);
            }
        }
        if (!settled)
            break;
    }
    p.settledPairs = static_cast<std::uint8_t>(j);
    if (settleRecords.size() <= depth) {
        // One block for all depths, grown like a vector: no allocation per record.
        const std::size_t count = static_cast<std::size_t>(depth) + 1;
        settleRecords.resize(count);
        recordPairStore.resize(count * ntokens);
        recordVersionStore.resize(count * (ntokens + 1));
    }
    SettleRecord& record = settleRecords[depth];
    std::copy(a, a + j, recordPairs(depth));
    std::copy(columnVersion.begin(), columnVersion.end(), recordVersions(depth));
    record.count = j;
    record.stopped = j < ntokens;
    record.maxPushes = maxPushes;
    record.valid = true;
    lastSettled = depth;
    for (const std::uint8_t c : changedColumns) {
        columnChanged[c] = 0;
        changedBits[c / 64] = 0;
    }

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
        boundAfterPush(q);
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
    boundFromCosts(q); // the test has just brought the distances up to date
}

bool SearchContext::dominantAfterPush(const Position& q, unsigned s) {
    refreshCosts(q, false);
    // Every other token (and the missing one, when there are spare homes) against every
    // other home.
    const AssignmentEntry* a = q.assignment;
    const unsigned t = a[s].token;
    const unsigned h = a[s].home;
    std::int32_t* rival = rivalMask.data();
    std::fill(rivalMask.begin(), rivalMask.end(), 0);
    for (unsigned m = 0; m < ntokens; ++m)
        rival[m] = -1;
    rival[t] = 0;
    if (tokenSlots > ntokens)
        rival[ntokens] = -1;
    std::fill(homeOpen.begin(), homeOpen.begin() + nhomes, -1);
    homeOpen[h] = 0;
    return dominantWithin(t, h, a, 0, s, witnesses[t * nhomes + h]);
}

} // namespace kravix
