// The table of stored states that the threads of one parallel search share. It is cut into
// shards by a hash of the record, each a StateTable of its own behind a lock of its own, so that
// threads seldom wait for one another, and the table of a single search stays as it is. The
// storage policy is that of storeState, and the memory budget is shared: the threads take room
// for new records from the capacity a few records at a time, and one that finds none left drops
// the records of every shard at once, as the single table does when it is full.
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
#include <optional>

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
    /// capacity and the overflow count of the single table it takes over from.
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
    static constexpr unsigned ShardBits = 7;
    static constexpr unsigned ShardCount = 1u << ShardBits;
    /// A lock held for one lookup or insertion: waiting for it by spinning is cheaper than the
    /// system's mutex, whose lock and unlock cost as much as the lookup.
    class SpinLock {
    public:
        void lock() {
            for (unsigned spins = 0; held.exchange(true, std::memory_order_acquire);)
                while (held.load(std::memory_order_relaxed))
                    pause(++spins);
        }
        void unlock() { held.store(false, std::memory_order_release); }

    private:
        static void pause(unsigned spins);
        std::atomic<bool> held{false};
    };
    struct alignas(64) Shard {
        SpinLock lock;
        std::optional<StateTable> table;
        std::atomic<std::uint32_t> count{0};
    };
    /// A shard's index as it was last seen under its lock, for prefetches; apart from the
    /// shards, whose lines the locks keep moving between the processors.
    struct IndexView {
        std::atomic<const std::uint32_t*> index{nullptr};
        std::atomic<unsigned> bits{0};
    };
    /// A thread's states by depth, zero where none is kept, and its room for new records.
    /// Written by its thread only.
    struct alignas(64) Path {
        std::atomic<std::uint64_t> hashes[PathDepth] = {};
        std::uint32_t top = 0; ///< entries from here on are zero
        bool helping = false;
        std::uint32_t room = 0;       ///< records it may still add
        std::uint32_t generation = 0; ///< the generation of the records its room is for
    };

    /// The shard of a record by bits of its hash that the shard's index does not use.
    static unsigned shardOf(std::uint64_t hash) {
        return static_cast<unsigned>(hash >> 32) & (ShardCount - 1);
    }
    bool searchedElsewhere(unsigned t, std::uint32_t depth, std::uint64_t hash) const;
    void visit(unsigned t, std::uint32_t depth, std::uint64_t hash);
    /// Room for a few more records, taken from the capacity; 0 when none is left.
    std::uint32_t takeRoom();
    /// Drops every record unless another thread did since `seen`.
    void discardFull(SearchContext& x, std::uint32_t seen);

    const unsigned ntokens;
    const unsigned threadCount;
    /// Empty: only its hash of records is used, the same as every shard's.
    const StateTable hasher;
    std::uint32_t followDepth = PathDepth;
    std::unique_ptr<Shard[]> shards;
    std::unique_ptr<IndexView[]> views;
    std::unique_ptr<Path[]> paths;
    std::mutex tablesLock;
    std::mutex discardLock;
    std::atomic<std::uint32_t> capacityNow;
    std::atomic<std::uint32_t> overflowCount;
    std::atomic<std::uint32_t> taken{0};      ///< room handed out since the last drop
    std::atomic<std::uint32_t> generation{0}; ///< drops so far
};

/// Prints the line of a state table that reached its capacity; defined with storeState.
void reportStateOverflow(Reporter* reporter, bool firstWithDynamic);

} // namespace kravix
