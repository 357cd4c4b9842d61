// The arrangements that the dead-end analysis's solvability searches have learnt to be
// solvable or unsolvable, in one table that the threads testing its arrangements look up and
// extend at once. What one thread's search learns then spares the searches of all the others,
// as it spares a single thread's later searches; tables of each thread's own would leave every
// thread to learn it all again.
#pragma once

#include "tables/state_table.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kravix {

class LearntStates {
public:
    enum class Verdict : std::uint8_t { Unknown, Solvable, Unsolvable };

    /// An empty table for records of n tokens, whose unsolvable arrangements its users let
    /// grow to `unsolvableRoom`.
    LearntStates(unsigned n, std::size_t unsolvableRoom);

    /// One look-up for both verdicts, since the searches make one at every position.
    Verdict lookup(const std::uint8_t* record) const;
    /// Keeps the verdict of an arrangement not learnt before.
    void learn(const std::uint8_t* record, Verdict verdict);
    std::uint32_t unsolvableCount() const { return unsolvable.load(std::memory_order_relaxed); }
    std::size_t unsolvableRoom() const { return room; }

private:
    /// The records whose hashes end alike, behind a lock of their own, so that the threads
    /// seldom wait for one another.
    struct alignas(64) Shard {
        explicit Shard(unsigned n) : table(n) {}
        mutable std::mutex lock;
        StateTable table; ///< the verdict in each record's pushes field
    };
    static constexpr unsigned ShardCount = 64;

    /// The table's index places records by the top bits of the hash, the shards by the bottom.
    Shard& shardOf(std::uint64_t hash) const { return *shards[hash & (ShardCount - 1)]; }

    std::vector<std::unique_ptr<Shard>> shards;
    std::atomic<std::uint32_t> unsolvable{0};
    std::size_t room;
};

} // namespace kravix
