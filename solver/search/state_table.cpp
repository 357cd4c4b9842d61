// Stand-in until the block-allocated tree lands: the same order and payload rules over a
// std::map, enough for the context to own a table.
#include "search/state_table.h"

#include "search/state_record.h"

#include <cstring>
#include <map>
#include <vector>

namespace kravix {

namespace {

// Keeps each record in a vector, where its position is its handle, and a sorted map from record to
// handle beside it. Lookups and in-order steps go through the map, while payload is read and
// changed in the vector. Nothing is erased, so a handle holds as long as its table.
struct RecordLess {
    unsigned n;
    bool operator()(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) const {
        const Cell x = record::cell(a.data(), 0), y = record::cell(b.data(), 0);
        if (x != y)
            return x < y;
        const std::size_t from = record::CellsOffset + sizeof(Cell);
        // From the second cell on, n cells' worth of bytes: with 3 tokens, cells 1 and 2, then the
        // pusher representative.
        return std::memcmp(a.data() + from, b.data() + from, n * sizeof(Cell)) < 0;
    }
};

} // namespace

struct StateTable::Impl {
    explicit Impl(unsigned n) : n(n), index(RecordLess{n}) {}
    unsigned n;
    std::vector<std::vector<std::uint8_t>> records;
    // The keys are copies whose payload may go stale; the order ignores it, so lookups still
    // match.
    std::map<std::vector<std::uint8_t>, Handle, RecordLess> index;
};

StateTable::StateTable(unsigned n) : impl(new Impl(n)) {}
StateTable::StateTable(const StateTable& other) : impl(new Impl(*other.impl)) {}
StateTable::~StateTable() {
    delete impl;
}

std::pair<StateTable::Handle, bool> StateTable::insert(const std::uint8_t* r) {
    std::vector<std::uint8_t> key(r, r + stateRecordSize(impl->n));
    auto it = impl->index.find(key);
    if (it != impl->index.end())
        return {it->second, false};
    const auto h = static_cast<Handle>(impl->records.size());
    impl->records.push_back(key);
    impl->index.emplace(std::move(key), h);
    return {h, true};
}

StateTable::Handle StateTable::find(const std::uint8_t* r) const {
    auto it = impl->index.find(std::vector<std::uint8_t>(r, r + stateRecordSize(impl->n)));
    return it == impl->index.end() ? End : it->second;
}

StateTable::Handle StateTable::first() const {
    return impl->index.empty() ? End : impl->index.begin()->second;
}

StateTable::Handle StateTable::next(Handle h) const {
    // h must be a handle of this table, not End. Searching afresh lets inserts happen between
    // steps.
    auto it = impl->index.find(impl->records[h]);
    ++it;
    return it == impl->index.end() ? End : it->second;
}

std::uint32_t StateTable::size() const {
    return static_cast<std::uint32_t>(impl->records.size());
}

std::uint8_t* StateTable::record(Handle h) {
    // Later inserts may move the inner vectors, but not their buffers, so the pointer stays valid.
    return impl->records[h].data();
}

const std::uint8_t* StateTable::record(Handle h) const {
    return impl->records[h].data();
}

} // namespace kravix
