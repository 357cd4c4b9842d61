#include "tables/shared_state_table.h"

#include "puzzle/state_record.h"
#include "tables/distance_tables.h"
#include "tables/search_context.h"
#include "tables/state_table.h"

#include <cstring>
#include <thread>

namespace kravix {

namespace {

constexpr auto Relaxed = std::memory_order_relaxed;

} // namespace

void SharedStateTable::SpinLock::pause(unsigned spins) {
    // A holder that lost its processor is waited for by giving ours away.
    if (spins > 64) {
        std::this_thread::yield();
        return;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

SharedStateTable::SharedStateTable(unsigned n, unsigned threads, std::uint32_t capacity,
                                   std::uint32_t overflows)
    : ntokens(n), threadCount(threads), hasher(n), shards(std::make_unique<Shard[]>(ShardCount)),
      views(std::make_unique<IndexView[]>(ShardCount)), paths(std::make_unique<Path[]>(threads)),
      capacityNow(capacity), overflowCount(overflows) {
    for (unsigned i = 0; i < ShardCount; ++i)
        shards[i].table.emplace(n);
}

SharedStateTable::~SharedStateTable() = default;

std::uint32_t SharedStateTable::size() const {
    std::uint32_t total = 0;
    for (unsigned i = 0; i < ShardCount; ++i)
        total += shards[i].count.load(Relaxed);
    return total;
}

bool SharedStateTable::searchedElsewhere(unsigned t, std::uint32_t depth,
                                         std::uint64_t hash) const {
    if (depth >= followDepth)
        return false;
    for (unsigned j = 0; j < threadCount; ++j)
        if (j != t && paths[j].hashes[depth].load(Relaxed) == hash)
            return true;
    return false;
}

void SharedStateTable::visit(unsigned t, std::uint32_t depth, std::uint64_t hash) {
    if (depth >= PathDepth)
        return;
    Path& path = paths[t];
    // What lay deeper on the line has been searched: the line has come back above it.
    for (std::uint32_t d = depth + 1; d < path.top; ++d)
        path.hashes[d].store(0, Relaxed);
    path.hashes[depth].store(hash, Relaxed);
    path.top = depth + 1;
}

void SharedStateTable::clearPath(unsigned t) {
    Path& path = paths[t];
    for (std::uint32_t d = 0; d < path.top; ++d)
        path.hashes[d].store(0, Relaxed);
    path.top = 0;
}

void SharedStateTable::setHelping(unsigned t, bool helping) {
    paths[t].helping = helping;
}

void SharedStateTable::setFollowDepth(std::uint32_t depth) {
    followDepth = depth < PathDepth ? depth : PathDepth;
}

std::uint32_t SharedStateTable::takeRoom() {
    // Small steps where the capacity is small, so that little of it lies idle with the threads.
    const std::uint32_t cap = capacity();
    std::uint32_t step = cap / (threadCount * 16);
    step = step < 1 ? 1 : step > 256 ? 256 : step;
    const std::uint32_t before = taken.fetch_add(step, Relaxed);
    if (before >= cap)
        return 0;
    return cap - before < step ? cap - before : step;
}

void SharedStateTable::prefetch(const std::uint8_t* key) const {
    const std::uint64_t hash = hasher.hashOf(key);
    const unsigned s = shardOf(hash);
    __builtin_prefetch(&shards[s], 1);
    const std::uint32_t* index = views[s].index.load(Relaxed);
    if (index != nullptr) {
        // The index may have grown or gone since: a prefetch of memory no longer the index's
        // costs nothing but the fetch.
        const unsigned bits = views[s].bits.load(Relaxed);
        const auto slot = reinterpret_cast<std::uintptr_t>(index) +
                          static_cast<std::uint32_t>(hash >> (64 - bits)) * sizeof *index;
        __builtin_prefetch(reinterpret_cast<const void*>(slot));
    }
}

bool SharedStateTable::store(SearchContext& x) {
    const std::uint8_t* key = x.keyBuffer.data();
    const std::uint64_t hash = hasher.hashOf(key);
    const unsigned t = x.threadIndex;
    const std::uint32_t depth = x.depth;
    Path& mine = paths[t];
    // Zero marks an empty entry of a line of play.
    const std::uint64_t lineHash = hash | 1;
    if (depth < x.claimDepth) {
        visit(t, depth, lineHash);
        return true;
    }
    const unsigned s = shardOf(hash);
    Shard& shard = shards[s];
    for (;;) {
        std::uint32_t seen;
        {
            std::lock_guard<SpinLock> hold(shard.lock);
            StateTable& table = *shard.table;
            // Room taken before the last drop is no room in the new table.
            seen = generation.load(Relaxed);
            if (mine.generation != seen) {
                mine.generation = seen;
                mine.room = 0;
            }
            if (mine.room == 0)
                mine.room = takeRoom();
            StateTable::Handle found;
            if (mine.room != 0) {
                const auto [h, inserted] = table.insert(key, hash);
                if (inserted) {
                    --mine.room;
                    shard.count.store(table.size(), Relaxed);
                    if (table.indexStart() != views[s].index.load(Relaxed)) {
                        views[s].bits.store(table.indexSizeBits(), Relaxed);
                        views[s].index.store(table.indexStart(), Relaxed);
                    }
                    break;
                }
                found = h;
            } else {
                found = table.find(key, hash);
            }
            if (found != StateTable::End) {
                std::uint8_t* stored = table.record(found);
                const bool sameVisit = record::pushes(stored) == record::pushes(key) &&
                                       record::limit(stored) == record::limit(key);
                if (SearchContext::searchAgain(stored, key) || depth == 0 ||
                    (sameVisit && mine.helping && searchedElsewhere(t, depth, lineHash)))
                    break;
                ++x.prunedCount;
                return false;
            }
        }
        discardFull(x, seen);
    }
    visit(t, depth, lineHash);
    return true;
}

void SharedStateTable::discardFull(SearchContext& x, std::uint32_t seen) {
    std::lock_guard<std::mutex> hold(discardLock);
    if (generation.load(Relaxed) != seen)
        return;
    {
        std::lock_guard<std::mutex> print(output);
        reportStateOverflow(x.reporter, x.dynamicOptimization && overflows() == 0);
    }
    overflowCount.fetch_add(1, Relaxed);
    // The new generation starts before the first shard is dropped: a thread that then locks a
    // dropped shard sees it and takes its room anew, so every record that outlives the drop is
    // charged to the new count. Shard by shard: the others go on meanwhile, and a record that
    // one of them adds to a shard not yet dropped is dropped with it, which only spares the
    // thread less work.
    taken.store(0, Relaxed);
    generation.fetch_add(1, Relaxed);
    for (unsigned i = 0; i < ShardCount; ++i) {
        std::lock_guard<SpinLock> shardHold(shards[i].lock);
        shards[i].table.reset(); // the old records go before the new table starts to fill
        shards[i].table.emplace(ntokens);
        shards[i].count.store(0, Relaxed);
        views[i].index.store(nullptr, Relaxed);
    }
}

bool SharedStateTable::refreshTables(SearchContext& x, const Position& q) {
    if (!x.collectFrozenKey(q))
        return false;
    if (auto seen = x.tablesSeen.find(x.frozenKey); seen != x.tablesSeen.end()) {
        x.distanceTables = seen->second;
        return true;
    }
    std::lock_guard<std::mutex> hold(tablesLock);
    x.overflowCount = overflows();
    x.stateCapacity = capacity();
    const std::size_t built = x.tableCache->rows.size();
    const bool replaced = x.refreshTablesAlone(q);
    capacityNow.store(x.stateCapacity, Relaxed);
    x.fillTableRows(built);
    // Not the base set handed out after an overflow in place of the set asked for.
    if (auto set = x.tableCache->sets.find(x.frozenKey);
        replaced && set != x.tableCache->sets.end())
        x.tablesSeen.insert(*set);
    return replaced;
}

} // namespace kravix
