// The table of stored states that the threads of one parallel search share. Its records lie
// in one run of memory sized for the capacity at the start, found through one open-addressing
// index of the same entries as a single table's, and no lock guards them: a thread writes a new
// record where only it may write, then publishes it by one compare-and-swap of an empty index
// entry, and a record's pushes and limit form one word that is read and changed atomically. So
// a store moves no cache line between the processors but those of the record and its entry,
// where a lock would move its own as well on every store. The storage policy is that of
// storeState, and the memory budget is shared: the threads take room for new records from the
// capacity a few records at a time, and one that finds none left drops every record once no
// other thread is within a store and keeps its own, as the single table does when it is full.
//
// A record that another thread wrote may stand for a subtree that it is still searching: a
// thread cuts it all the same, since the writer searches that subtree to its end before the
// iteration may end. Beside the records, the table keeps each thread's current line of play
// (its states at the depths below PathDepth), so that a thread that has no
// piece can help another: it searches again from a state that another thread is still
// searching from, instead of cutting it, and takes over what that thread has not reached yet.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "puzzle/state_record.h"
#include "tables/state_table.h"

namespace kravix {

class Position;
class Reporter;
class SearchContext;

class SharedStateTable {
public:
    /// Depths below this one are kept in the lines of play.
    static constexpr std::uint32_t PathDepth = 64;

    /// An empty table for records of n tokens and `threads` threads, which starts from the
    /// capacity and the overflow count of the single table it takes over from. Throws
    /// std::bad_alloc when the memory for that capacity cannot be had.
    SharedStateTable(unsigned n, unsigned threads, std::uint32_t capacity, std::uint32_t overflows);
    ~SharedStateTable();
    SharedStateTable(const SharedStateTable&) = delete;
    SharedStateTable& operator=(const SharedStateTable&) = delete;

    /// storeState for the record in x.keyBuffer, on behalf of thread x.threadIndex: false when
    /// the state is cut. The root (depth 0) is searched by every thread.
    bool store(SearchContext& x);
    /// Starts fetching the memory that a store of the record will read first.
    void prefetch(const std::uint8_t* key) const;
    /// x.refreshTables, one thread at a time, with the shared capacity and overflow count: the
    /// tables it builds are charged against the capacity of all. A set the thread has looked
    /// up before is taken from its own list, without the lock.
    bool refreshTables(SearchContext& x, const Position& q);
    /// Whether thread t searches again the states that another thread is still searching from.
    void setHelping(unsigned t, bool helping);
    /// Whether thread t, at `depth`, leaves the children that another thread is searching
    /// for last: it helps, below the pieces, where it would follow that thread into them.
    bool defersAt(unsigned t, std::uint32_t depth, std::uint32_t claimDepth) const {
        return paths[t].helping && depth >= claimDepth && depth + 1 < followDepth;
    }
    /// Starts or ends thread t's first pass over the children of its state at `depth`, in
    /// which a child that another thread is searching is left out and kept in deferredOf(t).
    void setDeferring(unsigned t, std::uint32_t depth, bool deferring) {
        const std::uint64_t bit = std::uint64_t{1} << depth;
        Path& path = paths[t];
        path.deferring = deferring ? path.deferring | bit : path.deferring & ~bit;
    }
    /// The pushes left out by thread t's first passes, as token * 4 + direction, those of the
    /// deepest state last.
    std::vector<std::uint16_t>& deferredOf(unsigned t) { return paths[t].deferred; }
    /// Forgets thread t's line of play, once it has left the root.
    void clearPath(unsigned t);
    /// A helping thread follows another's line of play above this depth only: deeper, the
    /// pieces it could take over are too small to pay for the walk down the line. Set while
    /// no thread searches.
    void setFollowDepth(std::uint32_t depth);

    std::uint32_t size() const;
    std::uint32_t capacity() const { return capacityNow.load(std::memory_order_relaxed); }
    std::uint32_t overflows() const { return overflowCount.load(std::memory_order_relaxed); }

    /// Held by every thread of the search while it prints.
    std::mutex output;

private:
    /// A record's pushes and limit, the first bytes of the record, as one word.
    using Payload = std::conditional_t<sizeof(Cell) == 1, std::uint16_t, std::uint32_t>;
    static_assert(record::PushesOffset == 0 && record::LimitOffset == sizeof(Cell) &&
                  sizeof(Payload) == 2 * sizeof(Cell));
    static constexpr unsigned LimitShift = 8 * sizeof(Cell);
    static Payload payloadOf(Pushes pushes, Pushes limit) {
        return static_cast<Payload>(pushes | static_cast<Payload>(limit) << LimitShift);
    }
    static Pushes pushesOf(Payload word) { return static_cast<Pushes>(word); }
    static Pushes limitOf(Payload word) { return static_cast<Pushes>(word >> LimitShift); }
    /// A thread's states by depth, zero where none is kept, and its room for new records.
    /// Written by its thread only, but for `inStore`, which a thread that drops the records
    /// reads, and `added`, which it clears.
    struct alignas(64) Path {
        std::atomic<std::uint64_t> hashes[PathDepth] = {};
        std::uint32_t top = 0; ///< entries from here on are zero
        bool helping = false;
        /// Bit d: a first pass over the children of the state at depth d is under way.
        std::uint64_t deferring = 0;
        std::vector<std::uint16_t> deferred;
        bool tookWork = false;        ///< a helper stored a state afresh since it began to help
        std::uint32_t nextRecord = 0; ///< where its next new record goes
        std::uint32_t room = 0;       ///< records it may still add from there
        std::uint32_t generation = 0; ///< the generation of the records its room is for
        std::atomic<bool> inStore{false};
        std::atomic<std::uint32_t> added{0}; ///< records it added since the last drop
    };
    /// Where a lookup ended: the record's handle, or None.
    static constexpr std::uint32_t None = 0xFFFFFFFFu;

    std::uint32_t slotOf(std::uint64_t hash) const {
        return static_cast<std::uint32_t>(((hash >> 32) * slotCount) >> 32);
    }
    std::uint8_t* record(std::uint32_t h) const {
        return records + static_cast<std::size_t>(h) * recordStride;
    }
    std::atomic_ref<std::uint32_t> entryAt(std::uint32_t slot) const {
        return std::atomic_ref<std::uint32_t>(index[slot]);
    }
    std::atomic_ref<Payload> payload(std::uint32_t h) const {
        return std::atomic_ref<Payload>(*reinterpret_cast<Payload*>(record(h)));
    }
    /// The handle of the stored record equal to key, inserting key first when the thread
    /// has room; sets `inserted` when it did.
    std::uint32_t findOrAdd(const std::uint8_t* key, std::uint64_t hash, Path& mine,
                            bool& inserted);
    /// Marks the thread as within a store, once no drop is under way.
    void enter(Path& mine);
    void leave(Path& mine) { mine.inStore.store(false, std::memory_order_release); }
    bool searchedElsewhere(unsigned t, std::uint32_t depth, std::uint64_t hash) const;
    void visit(unsigned t, std::uint32_t depth, std::uint64_t hash);
    /// Room for a few more records, taken from the capacity; none when none is left.
    void takeRoom(Path& mine);
    /// Drops every record unless another thread did since `seen`.
    void discardFull(SearchContext& x, std::uint32_t seen);

    const unsigned threadCount;
    /// Empty: only its hash and comparison of records are used.
    const StateTable hasher;
    const std::uint32_t recordBytes;
    const std::uint32_t recordStride; ///< recordBytes rounded up to whole payload words
    /// Records the memory holds: the capacity at the start, or the floor that tables built on
    /// the way lift a small capacity to.
    const std::uint32_t recordLimit;
    const std::uint32_t slotCount;
    /// Index entry bits that hold a handle + 1; the bits above hold a tag from the hash, as in
    /// a single table.
    const std::uint32_t handleMask;
    std::uint8_t* records = nullptr;
    std::uint32_t* index = nullptr;
    std::uint32_t followDepth = PathDepth;
    std::unique_ptr<Path[]> paths;
    std::mutex tablesLock;
    std::mutex discardLock;
    std::atomic<bool> dropping{false};
    std::atomic<std::uint32_t> capacityNow;
    std::atomic<std::uint32_t> overflowCount;
    std::atomic<std::uint32_t> taken{0};      ///< room handed out since the last drop
    std::atomic<std::uint32_t> generation{0}; ///< drops so far
};

/// Prints the line of a state table that reached its capacity; defined with storeState.
void reportStateOverflow(Reporter* reporter, bool firstWithDynamic);

} // namespace kravix
