#include "tables/shared_state_table.h"

#include "platform/platform.h"
#include "puzzle/state_record.h"
#include "tables/distance_tables.h"
#include "tables/search_context.h"
#include "tables/state_table.h"

#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

namespace kravix {

namespace {

constexpr auto Relaxed = std::memory_order_relaxed;

// The most records the memory of the table is made for: an index entry keeps a bit of tag
// beside the handle, and the index's slots stay countable in 32 bits.
constexpr std::uint32_t MostRecords = (1u << 31) - 1;

// Room for the capacity, or for the floor that tables built later lift a small capacity to.
std::uint32_t recordLimitFor(std::uint32_t capacity, unsigned n) {
    const std::uint32_t floor = capacityAfterTables(0, 1, stateNodeSize(n));
    capacity = capacity > floor ? capacity : floor;
    return capacity > MostRecords ? MostRecords : capacity;
}

// Bytes of `count` items of `size` bytes, as the platform's memory comes: zeroed, and backed
// by memory only where it is written.
template <typename T>
T* allocateOrThrow(std::uint64_t count, std::uint64_t size) {
    if (count * size > std::numeric_limits<std::size_t>::max())
        throw std::bad_alloc();
    void* memory = platform::allocateLarge(static_cast<std::size_t>(count * size));
    if (memory == nullptr)
        throw std::bad_alloc();
    return static_cast<T*>(memory);
}

} // namespace

SharedStateTable::SharedStateTable(unsigned n, unsigned threads, std::uint32_t capacity,
                                   std::uint32_t overflows)
    : threadCount(threads), hasher(n), recordBytes(static_cast<std::uint32_t>(stateRecordSize(n))),
      recordStride((recordBytes + sizeof(Payload) - 1) / sizeof(Payload) * sizeof(Payload)),
      recordLimit(recordLimitFor(capacity, n)),
      // At most three entries in four in use, as in a single table's index, whose charge per
      // record this stays within with the padding of the records.
      slotCount(recordLimit + recordLimit / 3 + 1),
      handleMask(static_cast<std::uint32_t>(std::bit_ceil(std::uint64_t{recordLimit} + 1) - 1)),
      paths(std::make_unique<Path[]>(threads)), capacityNow(capacity), overflowCount(overflows) {
    records = allocateOrThrow<std::uint8_t>(recordLimit, recordStride);
    try {
        index = allocateOrThrow<std::uint32_t>(slotCount, sizeof(std::uint32_t));
    } catch (...) {
        platform::releaseLarge(records, std::size_t{recordLimit} * recordStride);
        throw;
    }
    // Room for the pushes left out along a line, so that the search does not allocate.
    for (unsigned t = 0; t < threads; ++t)
        paths[t].deferred.reserve(std::size_t{PathDepth} * 16);
}

SharedStateTable::~SharedStateTable() {
    platform::releaseLarge(records, std::size_t{recordLimit} * recordStride);
    platform::releaseLarge(index, std::size_t{slotCount} * sizeof(std::uint32_t));
}

std::uint32_t SharedStateTable::size() const {
    std::uint32_t total = 0;
    for (unsigned t = 0; t < threadCount; ++t)
        total += paths[t].added.load(Relaxed);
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
    path.deferring = 0;
    path.deferred.clear();
}

void SharedStateTable::setHelping(unsigned t, bool helping) {
    paths[t].helping = helping;
    paths[t].tookWork = false;
}

void SharedStateTable::setFollowDepth(std::uint32_t depth) {
    followDepth = depth < PathDepth ? depth : PathDepth;
}

void SharedStateTable::takeRoom(Path& mine) {
    // Small steps where the capacity is small, so that little of it lies idle with the threads.
    std::uint32_t cap = capacity();
    cap = cap < recordLimit ? cap : recordLimit;
    std::uint32_t step = cap / (threadCount * 16);
    step = step < 1 ? 1 : step > 256 ? 256 : step;
    // Once the capacity is handed out, only read: the count must not run on past it, since
    // the room handed out gives each thread the handles of its records.
    if (taken.load(Relaxed) >= cap) {
        mine.room = 0;
        return;
    }
    const std::uint32_t before = taken.fetch_add(step, Relaxed);
    mine.nextRecord = before;
    mine.room = before >= cap ? 0 : cap - before < step ? cap - before : step;
}

void SharedStateTable::prefetch(const std::uint8_t* key) const {
    __builtin_prefetch(&index[slotOf(hasher.hashOf(key))]);
}

void SharedStateTable::enter(Path& mine) {
    // With the flag set first and the drop's flag read after it, and the other way round in
    // discardFull, a thread within a store and a drop under way never miss each other.
    for (;;) {
        mine.inStore.store(true, std::memory_order_seq_cst);
        if (!dropping.load(std::memory_order_seq_cst))
            return;
        mine.inStore.store(false, std::memory_order_seq_cst);
        while (dropping.load(std::memory_order_acquire))
            std::this_thread::yield();
    }
}

std::uint32_t SharedStateTable::findOrAdd(const std::uint8_t* key, std::uint64_t hash, Path& mine,
                                          bool& inserted) {
    const std::uint32_t tag = static_cast<std::uint32_t>(hash) & ~handleMask;
    std::uint32_t slot = slotOf(hash);
    bool written = false;
    for (;;) {
        std::uint32_t entry = entryAt(slot).load(std::memory_order_acquire);
        if (entry == 0) {
            if (mine.room == 0)
                return None;
            // The record goes to memory no other thread reads before the entry is published;
            // where another thread took the entry first, it waits for the next empty one.
            const std::uint32_t h = mine.nextRecord;
            if (!written) {
                std::memcpy(record(h), key, recordBytes);
                written = true;
            }
            if (entryAt(slot).compare_exchange_strong(
                    entry, tag | (h + 1), std::memory_order_release, std::memory_order_acquire)) {
                ++mine.nextRecord;
                --mine.room;
                mine.added.store(mine.added.load(Relaxed) + 1, Relaxed);
                inserted = true;
                return h;
            }
        }
        if ((entry & ~handleMask) == tag) {
            const std::uint32_t h = (entry & handleMask) - 1;
            if (hasher.sameKey(record(h), key))
                return h;
        }
        slot = slot + 1 == slotCount ? 0 : slot + 1;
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
    const Pushes pushes = record::pushes(key);
    const Pushes limit = record::limit(key);
    const Payload visitWord = payloadOf(pushes, limit);
    for (;;) {
        enter(mine);
        // Room taken before the last drop is no room in the new table.
        const std::uint32_t seen = generation.load(Relaxed);
        if (mine.generation != seen) {
            mine.generation = seen;
            mine.room = 0;
        }
        if (mine.room == 0)
            takeRoom(mine);
        bool inserted = false;
        const std::uint32_t found = findOrAdd(key, hash, mine, inserted);
        if (inserted) {
            leave(mine);
            mine.tookWork = mine.helping;
            break;
        }
        if (found != None) {
            // searchAgain on the stored pushes and limit, as one word that another thread
            // may change meanwhile.
            const std::atomic_ref<Payload> word = payload(found);
            Payload stored = word.load(Relaxed);
            bool again = false;
            while (SearchContext::searchedAgain(pushesOf(stored), limitOf(stored), pushes, limit)) {
                if (word.compare_exchange_weak(stored, visitWord, Relaxed)) {
                    again = true;
                    break;
                }
            }
            leave(mine);
            // Not stored afresh: the same visit where the pushes and limit are those stored.
            if (again || depth == 0)
                break;
            if (stored == visitWord && mine.helping && searchedElsewhere(t, depth, lineHash)) {
                // Followed at once on the way to a part that no thread has reached; after
                // that, left for after its parent's other children, in a first pass over
                // them, so that helpers that search children of the same state side by side
                // do not follow each other into them.
                if (mine.tookWork && (mine.deferring >> (depth - 1) & 1)) {
                    const PushRecord& last = x.pushHistory[depth - 1];
                    mine.deferred.push_back(
                        static_cast<std::uint16_t>(last.token * 4 + last.direction));
                    return false;
                }
                break;
            }
            ++x.prunedCount;
            return false;
        }
        leave(mine);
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
    // The records go once every other thread is out of its store; they wait in enter() until
    // the new, empty table is ready.
    dropping.store(true, std::memory_order_seq_cst);
    for (unsigned t = 0; t < threadCount; ++t)
        while (paths[t].inStore.load(std::memory_order_seq_cst))
            std::this_thread::yield();
    std::memset(static_cast<void*>(index), 0, std::size_t{slotCount} * sizeof(std::uint32_t));
    for (unsigned t = 0; t < threadCount; ++t)
        paths[t].added.store(0, Relaxed);
    // The record that made room is kept, as the single table keeps it: its thread takes the
    // first one of the new table, even beyond a capacity of none, and so comes back from its
    // store however little the capacity leaves.
    Path& mine = paths[x.threadIndex];
    mine.nextRecord = 0;
    mine.room = 1;
    mine.generation = seen + 1;
    taken.store(1, Relaxed);
    generation.fetch_add(1, Relaxed);
    dropping.store(false, std::memory_order_release);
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
