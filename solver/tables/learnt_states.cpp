/*
 * Keeps each verdict in the pushes field of its arrangement's record, in one of 64 separately
 * locked tables chosen by the low six bits of the hash.
 */
#include "tables/learnt_states.h"

#include "puzzle/state_record.h"

namespace kravix {

LearntStates::LearntStates(unsigned n, std::size_t unsolvableRoom) : room(unsolvableRoom) {
    shards.reserve(ShardCount);
    for (unsigned i = 0; i < ShardCount; ++i)
        shards.push_back(std::make_unique<Shard>(n));
}

LearntStates::Verdict LearntStates::lookup(const std::uint8_t* record) const {
    // The hash picks the shard, so it is computed before any lock is held.
    const std::uint64_t hash = shards[0]->table.hashOf(record);
    const Shard& shard = shardOf(hash);
    std::lock_guard<std::mutex> hold(shard.lock);
    const StateTable::Handle h = shard.table.find(record, hash);
    if (h == StateTable::End)
        return Verdict::Unknown;
    return static_cast<Verdict>(record::pushes(shard.table.record(h)));
}

void LearntStates::learn(const std::uint8_t* record, Verdict verdict) {
    const std::uint64_t hash = shards[0]->table.hashOf(record);
    Shard& shard = shardOf(hash);
    std::lock_guard<std::mutex> hold(shard.lock);
    const auto [h, inserted] = shard.table.insert(record, hash);
    // An arrangement already present keeps its first verdict and is not counted again.
    if (!inserted)
        return;
    // Still under the lock of the insertion, so no lookup meets the record without its verdict.
    record::setPushes(shard.table.record(h), static_cast<Pushes>(verdict));
    if (verdict == Verdict::Unsolvable)
        unsolvable.fetch_add(1, std::memory_order_relaxed);
}

} // namespace kravix
