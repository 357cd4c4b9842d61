// An ordered set of fixed-length state records. Records compare by their first token cell as
// a number, then by the remaining cells and the pusher representative byte by byte; pushes and
// limit are payload. Nodes are carved from large blocks and never freed one by one.
#pragma once

#include "types.h"

#include <cstdint>
#include <utility>

namespace kravix {

class StateTable {
public:
    using Handle = std::uint32_t;
    static constexpr Handle End = 0xFFFFFFFFu;

    /// An empty table for records of n tokens.
    explicit StateTable(unsigned n);
    StateTable(const StateTable& other);
    StateTable& operator=(const StateTable&) = delete;
    ~StateTable();

    /// Inserts a copy of the record unless an equal one is stored; answers the stored record's
    /// handle and whether it was inserted. An equal stored record keeps its payload.
    std::pair<Handle, bool> insert(const std::uint8_t* record);
    Handle find(const std::uint8_t* record) const;
    /// In-order iteration from the smallest record; End after the largest.
    Handle first() const;
    Handle next(Handle h) const;
    std::uint32_t size() const;
    /// The stored record; only its pushes and limit may be changed.
    std::uint8_t* record(Handle h);
    const std::uint8_t* record(Handle h) const;
    /// Bytes of one node, the unit of the memory accounting.
    static std::size_t nodeSize(unsigned n) { return stateNodeSize(n); }

private:
    struct Impl;
    Impl* impl;
};

} // namespace kravix
