// An ordered set of fixed-length state records. Records compare by their first token cell as
// a number, then by the remaining cells and the pusher representative byte by byte; pushes and
// limit are payload. Records are carved from large blocks and never freed one by one.
//
// Layout. A record's handle is its insertion number, so a handle splits into a block and a
// slot with a shift and a mask, and records never move. A table that is only searched and
// extended (the main search's transposition table) finds records through an open-addressing
// index of 32-bit entries; the first call of first() or next() replaces that index by a
// red-black tree whose links (left, right, parent with the colour in its top bit) live in
// blocks parallel to the records. Either way a record costs at most the record plus 13 bytes,
// the charge of the memory accounting, and a lookup in the index touches about two cache
// lines however large the table grows. The records and the index are in state_table.cpp, the
// tree in state_table_order.cpp.
#pragma once

#include "puzzle/state_record.h"
#include "types.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace kravix {

class StateTable {
public:
    using Handle = std::uint32_t;
    static constexpr Handle End = 0xFFFFFFFFu;

    /// An empty table for records of n tokens. Allocates nothing until the first insert.
    explicit StateTable(unsigned n);
    StateTable(const StateTable& other);
    StateTable& operator=(const StateTable&) = delete;
    ~StateTable();

    /// Inserts a copy of the record unless an equal one is stored; answers the stored record's
    /// handle and whether it was inserted. An equal stored record keeps its payload.
    std::pair<Handle, bool> insert(const std::uint8_t* record) {
        return insert(record, hashOf(record));
    }
    Handle find(const std::uint8_t* record) const { return find(record, hashOf(record)); }
    /// insert and find with the record's hashOf already at hand.
    std::pair<Handle, bool> insert(const std::uint8_t* record, std::uint64_t hash);
    Handle find(const std::uint8_t* record, std::uint64_t hash) const;
    /// The hash that places records in the index: the same in every table of n tokens.
    std::uint64_t hashOf(const std::uint8_t* r) const;
    /// The index and its size in bits, for a prefetch by a thread that does not hold the
    /// table.
    const std::uint32_t* indexStart() const { return index; }
    unsigned indexSizeBits() const { return indexBits; }
    /// Empties the table, which then behaves as a new one. It keeps what a small table holds,
    /// its first block and an index of the first size, so that a table emptied before every
    /// short search does not allocate them again; the rest is freed.
    void clear();
    /// True once the index is too large to stay in the caches between two lookups.
    bool outgrowsCaches() const { return indexBits >= 18; }
    /// Starts fetching the memory that a find or insert of the record will read first.
    void prefetch(const std::uint8_t* record) const {
        if (index)
            __builtin_prefetch(
                &index[static_cast<std::uint32_t>(hashOf(record) >> (64 - indexBits))]);
    }
    /// In-order iteration from the smallest record; End after the largest.
    Handle first() const;
    Handle next(Handle h) const;
    std::uint32_t size() const { return count; }
    /// The stored record; only its pushes and limit may be changed.
    std::uint8_t* record(Handle h) {
        return blocks[h >> blockShift] + (h & blockMask) * recordBytes;
    }
    const std::uint8_t* record(Handle h) const {
        return blocks[h >> blockShift] + (h & blockMask) * recordBytes;
    }
    const std::uint8_t* key(const std::uint8_t* r) const { return r + record::CellsOffset; }
    /// Equal keys (cells and representative); compared in words, the last one overlapping, rather
    /// than by a library call for a dozen bytes.
    bool sameKey(const std::uint8_t* a, const std::uint8_t* b) const {
        const std::uint8_t* x = key(a);
        const std::uint8_t* y = key(b);
        const std::uint32_t n = keyBytes;
        if (n >= 8) {
            for (std::uint32_t i = 0; i + 8 < n; i += 8)
                if (load<std::uint64_t>(x + i) != load<std::uint64_t>(y + i))
                    return false;
            return load<std::uint64_t>(x + n - 8) == load<std::uint64_t>(y + n - 8);
        }
        if (n >= 4)
            return load<std::uint32_t>(x) == load<std::uint32_t>(y) &&
                   load<std::uint32_t>(x + n - 4) == load<std::uint32_t>(y + n - 4);
        if (n >= 2)
            return load<std::uint16_t>(x) == load<std::uint16_t>(y) && x[n - 1] == y[n - 1];
        return n == 0 || x[0] == y[0];
    }
    /// Bytes of one node, the unit of the memory accounting.
    static std::size_t nodeSize(unsigned n) { return stateNodeSize(n); }

    /// Bytes the table has allocated: record and link blocks, index, block lists.
    std::size_t memoryBytes() const;
    /// Records per block: a power of two, so that a block stays within 65520 bytes.
    std::uint32_t blockRecords() const { return blockMask + 1; }
    /// Checks the index or the tree against the records; for tests.
    bool isConsistent() const;

private:
    /// Tree links of one record. The parent's top bit is the colour: set for red.
    struct Links {
        Handle left;
        Handle right;
        std::uint32_t up;
    };
    static constexpr std::uint32_t RedBit = 0x80000000u;
    static constexpr std::uint32_t NoParent = 0x7FFFFFFFu;

    template <typename Word>
    static Word load(const std::uint8_t* at) {
        Word w;
        std::memcpy(&w, at, sizeof w);
        return w;
    }
    int compare(const std::uint8_t* a, const std::uint8_t* b) const;

    Handle append(const std::uint8_t* r);
    void growIndex();
    void placeInIndex(std::uint64_t hash, Handle h);
    void buildOrder() const;
    struct SortItem;
    std::uint64_t sortPrefix(const std::uint8_t* r) const;
    Handle buildSubtree(const SortItem* sorted, std::uint32_t n, Handle parent, unsigned depth,
                        unsigned redDepth) const;

    Links& links(Handle h) const { return linkBlocks[h >> blockShift][h & blockMask]; }
    Handle parent(Handle h) const {
        std::uint32_t p = links(h).up & ~RedBit;
        return p == NoParent ? End : p;
    }
    void setParent(Handle h, Handle p) const {
        Links& l = links(h);
        l.up = (l.up & RedBit) | (p == End ? NoParent : p);
    }
    bool isRed(Handle h) const { return h != End && (links(h).up & RedBit); }
    void setRed(Handle h, bool red) const {
        Links& l = links(h);
        l.up = red ? (l.up | RedBit) : (l.up & ~RedBit);
    }
    void rotateLeft(Handle x) const;
    void rotateRight(Handle x) const;
    void insertFixup(Handle z);
    Handle leftmost(Handle h) const;
    Handle treeFind(const std::uint8_t* r) const;
    std::pair<Handle, bool> treeInsert(const std::uint8_t* r);

    /// Memory that frees itself: from the heap, or from the platform's large-table memory
    /// once it is large enough to be worth large pages.
    class Storage {
    public:
        Storage() = default;
        Storage(std::size_t bytes, bool zeroed);
        Storage(Storage&& other) noexcept;
        Storage& operator=(Storage&& other) noexcept;
        Storage(const Storage&) = delete;
        Storage& operator=(const Storage&) = delete;
        ~Storage();
        std::uint8_t* data() const { return memory; }

    private:
        void release();
        std::uint8_t* memory = nullptr;
        std::size_t size = 0;
        bool large = false;
    };

    std::uint8_t* addBlock();
    void dropIndex() const {
        index = nullptr;
        indexStorage = Storage();
    }

    // What every lookup reads comes first, within one cache line of the table's start.
    std::uint32_t recordBytes; ///< 2n + 7 or n + 4
    std::uint32_t keyBytes;    ///< the compared part: n cells and the representative
    unsigned blockShift;
    std::uint32_t blockMask;
    std::uint32_t count = 0; ///< records, also the next handle

    // Index: entry 0 is free; otherwise the low indexBits bits hold handle + 1 and the bits
    // above them a tag from the hash, which settles most mismatches without a record access.
    // Mutable because the first ordered access, a const call, drops it.
    mutable unsigned indexBits = 0;
    mutable std::uint32_t indexLimit = 0; ///< records the index takes before it doubles
    // Tree, built on the first ordered access and kept from then on.
    mutable bool ordered = false;
    mutable std::uint32_t* index = nullptr;
    std::vector<std::uint8_t*> blocks; ///< record blocks, in handle order

    /// What the blocks live in: one block each while the table is small, then chunks of many
    /// blocks, so that a large table lies in few large runs of memory.
    std::vector<Storage> blockStorage;
    std::uint8_t* spareBlock = nullptr; ///< the next unused block of the newest chunk
    std::uint32_t spareBlocks = 0;
    mutable Storage indexStorage;
    mutable Handle root = End;
    mutable std::vector<std::unique_ptr<Links[]>> linkBlocks;
};

} // namespace kravix
