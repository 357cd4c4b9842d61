/*
 * Keeps fixed-size records in blocks and finds each by its key. An insert hashes the key, probes
 * an open-addressing index of 32-bit entries and appends the record when the probe ends on an
 * empty entry; the handle is the record's position in order of arrival. The index holds handles
 * and hash tags rather than pointers, so it can be copied bytewise and rebuilt from the records
 * when it grows. While ordered is set, lookups and inserts go to a tree over the same handles,
 * whose links lie in blocks parallel to those of the records.
 */
#include "tables/state_table.h"

#include "platform/platform.h"

#include <algorithm>
#include <bit>

namespace kravix {

namespace {

constexpr std::uint32_t BlockBytesLimit = 65520;
constexpr unsigned FirstIndexBits = 6;
// Memory of this size or more comes from the platform's large-table memory.
constexpr std::size_t LargeStorageBytes = std::size_t{4} << 20;
// After this many single blocks, blocks come in chunks of ChunkBytes. Pages of a chunk are
// committed only as records reach them.
constexpr std::size_t SingleBlocks = 64;
// A block has at most BlockBytesLimit bytes, so a chunk holds at least 512 blocks and is far above
// LargeStorageBytes.
constexpr std::size_t ChunkBytes = std::size_t{32} << 20;

// The hash reads at offsets that need not be multiples of the word size, so the loads go through
// memcpy instead of a cast.
std::uint64_t load64(const std::uint8_t* at) {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::uint32_t load32(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::uint32_t load16(const std::uint8_t* at) {
    std::uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The two halves of a 128-bit product folded together: a cheap mixer with good avalanche.
std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
#ifdef __SIZEOF_INT128__
    unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
#else
    // Without 128-bit integers (32-bit targets, for the i686 plugin DLL): the same product
    // from four 32 x 32-bit products.
    const std::uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
    const std::uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
    const std::uint64_t lowLow = aLow * bLow, lowHigh = aLow * bHigh;
    const std::uint64_t highLow = aHigh * bLow, highHigh = aHigh * bHigh;
    // Three values below 2^32 cannot overflow the sum; its upper half is the carry into high.
    const std::uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFFFFFFu) + (highLow & 0xFFFFFFFFu);
    const std::uint64_t low = (middle << 32) | (lowLow & 0xFFFFFFFFu);
    const std::uint64_t high = highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
    return low ^ high;
#endif
}

// Rounds the records per block down to a power of two, so that a shift and a mask split a handle.
// For 20-byte records 65520 / 20 = 3276 has 12 bits: the shift is 11 and a block holds 2048
// records. A record must not exceed BlockBytesLimit, or the quotient is 0 and the shift wraps.
unsigned blockShiftFor(std::uint32_t recordBytes) {
    return static_cast<unsigned>(std::bit_width(BlockBytesLimit / recordBytes)) - 1;
}

} // namespace

StateTable::StateTable(unsigned n)
    : recordBytes(static_cast<std::uint32_t>(stateRecordSize(n))),
      keyBytes(static_cast<std::uint32_t>((n + 1) * sizeof(Cell))),
      blockShift(blockShiftFor(recordBytes)), blockMask((1u << blockShift) - 1) {}

// Copies the blocks in order into storage of its own, so a handle names the same record in both
// tables.
StateTable::StateTable(const StateTable& other)
    : recordBytes(other.recordBytes), keyBytes(other.keyBytes), blockShift(other.blockShift),
      blockMask(other.blockMask), count(other.count), indexBits(other.indexBits),
      indexLimit(other.indexLimit), ordered(other.ordered), root(other.root) {
    blocks.reserve(other.blocks.size());
    for (std::size_t b = 0; b < other.blocks.size(); ++b) {
        // Only the last block can be partly filled: with 5000 records in blocks of 2048, the third
        // copies 5000 - 4096 = 904.
        std::uint32_t used =
            std::min(count - static_cast<std::uint32_t>(b << blockShift), blockRecords());
        std::memcpy(addBlock(), other.blocks[b], static_cast<std::size_t>(used) * recordBytes);
    }
    if (other.index) {
        const std::size_t bytes = (std::size_t{1} << indexBits) * sizeof(std::uint32_t);
        indexStorage = Storage(bytes, false);
        index = reinterpret_cast<std::uint32_t*>(indexStorage.data());
        std::memcpy(index, other.index, bytes);
    }
    linkBlocks.reserve(other.linkBlocks.size());
    for (std::size_t b = 0; b < other.linkBlocks.size(); ++b) {
        std::uint32_t used =
            std::min(count - static_cast<std::uint32_t>(b << blockShift), blockRecords());
        linkBlocks.emplace_back(new Links[blockRecords()]);
        std::memcpy(linkBlocks.back().get(), other.linkBlocks[b].get(), used * sizeof(Links));
    }
}

// Falls back to the heap when the platform has no large memory to give. The large flag remembers
// which of the two it was, since release must match it.
StateTable::Storage::Storage(std::size_t bytes, bool zeroed) : size(bytes) {
    if (bytes >= LargeStorageBytes) {
        memory = static_cast<std::uint8_t*>(platform::allocateLarge(bytes));
        large = memory != nullptr; // comes zeroed
    }
    if (memory == nullptr)
        memory = zeroed ? new std::uint8_t[bytes]() : new std::uint8_t[bytes];
}

StateTable::Storage::Storage(Storage&& other) noexcept
    : memory(other.memory), size(other.size), large(other.large) {
    other.memory = nullptr;
}

StateTable::Storage& StateTable::Storage::operator=(Storage&& other) noexcept {
    // Assigning to itself would release the very memory that is to be kept.
    if (this != &other) {
        release();
        memory = other.memory;
        size = other.size;
        large = other.large;
        other.memory = nullptr;
    }
    return *this;
}

StateTable::Storage::~Storage() {
    release();
}

void StateTable::Storage::release() {
    if (large)
        platform::releaseLarge(memory, size);
    else
        delete[] memory;
    memory = nullptr;
}

// Hands out the next block of the current storage, allocating when none is spare. With blocks of
// 40960 bytes, the 65th call allocates a chunk of 819 blocks. Existing blocks never move, so
// pointers to records stay valid while the table grows.
std::uint8_t* StateTable::addBlock() {
    const std::size_t blockBytes = static_cast<std::size_t>(blockRecords()) * recordBytes;
    if (spareBlocks == 0) {
        const std::size_t perChunk = blocks.size() < SingleBlocks ? 1 : ChunkBytes / blockBytes;
        blockStorage.emplace_back(perChunk * blockBytes, false);
        spareBlock = blockStorage.back().data();
        spareBlocks = static_cast<std::uint32_t>(perChunk);
    }
    std::uint8_t* block = spareBlock;
    spareBlock += blockBytes;
    --spareBlocks;
    blocks.push_back(block);
    return block;
}

StateTable::~StateTable() = default;

// Returns to an empty, unordered table but keeps the first block and an index of the smallest
// size, so a table that stays small refills without allocating.
void StateTable::clear() {
    count = 0;
    ordered = false;
    root = End;
    linkBlocks.clear();
    // The first block has a storage of its own: blocks come in chunks only after many.
    if (blocks.size() > 1) {
        blocks.erase(blocks.begin() + 1, blocks.end());
        blockStorage.erase(blockStorage.begin() + 1, blockStorage.end());
    }
    // The spare blocks lay in the storage just erased, so the next block must come from a new one.
    spareBlock = nullptr;
    spareBlocks = 0;
    if (index != nullptr && indexBits == FirstIndexBits) {
        std::memset(index, 0, (std::size_t{1} << indexBits) * sizeof(std::uint32_t));
    } else {
        dropIndex();
        indexBits = 0;
        indexLimit = 0;
    }
}

// The first cell is compared as a number, the rest bytewise. For cells of several bytes that need
// not be numeric order, but it is a strict total order, which is what the tree needs.
int StateTable::compare(const std::uint8_t* a, const std::uint8_t* b) const {
    Cell firstA = record::cell(a, 0);
    Cell firstB = record::cell(b, 0);
    if (firstA != firstB)
        return firstA < firstB ? -1 : 1;
    return std::memcmp(key(a) + sizeof(Cell), key(b) + sizeof(Cell), keyBytes - sizeof(Cell));
}

std::uint64_t StateTable::hashOf(const std::uint8_t* r) const {
    const std::uint8_t* k = key(r);
    std::uint32_t left = keyBytes;
    std::uint64_t h = 0x243F6A8885A308D3ull;
    while (left >= 16) {
        h = fold(load64(k) ^ 0xA0761D6478BD642Full, load64(k + 8) ^ h);
        k += 16;
        left -= 16;
    }
    if (left >= 8) {
        h = fold(load64(k) ^ 0xE7037ED1A0B428DBull, h ^ 0x8EBC6AF09C88C6E3ull);
        k += 8;
        left -= 8;
    }
    if (left > 0) {
        // The last bytes, read as at most two overlapping words: no byte loop, no call.
        std::uint64_t tail;
        // For a key of 21 bytes, 5 are left after the loop and the load covers bytes 13 to 20. A
        // key under 8 bytes has nothing before it to overlap, so it takes two smaller loads: 5
        // bytes are read as 0 to 3 and 1 to 4.
        if (keyBytes >= 8)
            tail = load64(k + left - 8); // overlaps bytes already hashed
        else if (left >= 4)
            tail = (std::uint64_t{load32(k)} << 32) | load32(k + left - 4);
        else if (left >= 2)
            tail = (std::uint64_t{load16(k)} << 16) | load16(k + left - 2);
        else
            tail = k[0];
        h = fold(tail ^ 0x589965CC75374CC3ull, h ^ 0x1D8E4E27C47D124Full);
    }
    return fold(h ^ keyBytes, 0x9E3779B97F4A7C15ull);
}

// The links grow in step with the blocks, so in ordered mode each record has its links at the same
// block and offset.
StateTable::Handle StateTable::append(const std::uint8_t* r) {
    const std::size_t block = count >> blockShift;
    if (block == blocks.size()) {
        addBlock();
        if (ordered)
            linkBlocks.emplace_back(new Links[blockRecords()]);
    }
    std::memcpy(record(count), r, recordBytes);
    return count++;
}

// The top bits of the hash choose the slot; the entry joins handle + 1 in its low indexBits bits
// with hash bits above them as a tag. The + 1 keeps handle 0 distinct from an empty entry. It does
// not look for an equal key, so the caller must know the record is not indexed yet.
void StateTable::placeInIndex(std::uint64_t hash, Handle h) {
    const std::uint32_t mask = (1u << indexBits) - 1;
    std::uint32_t slot = static_cast<std::uint32_t>(hash >> (64 - indexBits));
    while (index[slot] != 0)
        slot = (slot + 1) & mask;
    index[slot] = (static_cast<std::uint32_t>(hash) & ~mask) | (h + 1);
}

void StateTable::growIndex() {
    // The old index goes first: the new one is rebuilt from the records, so the two never
    // coexist and the peak stays at one index of at most 4 / 0.375 bytes per record.
    dropIndex();
    indexBits = indexBits == 0 ? FirstIndexBits : indexBits + 1;
    const std::uint32_t slots = 1u << indexBits;
    indexStorage = Storage(std::size_t{slots} * sizeof(std::uint32_t), true);
    index = reinterpret_cast<std::uint32_t*>(indexStorage.data());
    // A quarter of the slots stays empty (64 slots take 48 records), which ends every probe and
    // lets handle + 1 fit below the tag.
    indexLimit = slots / 4 * 3;
    // Slot and tag both depend on indexBits, so old entries cannot be carried over.
    for (Handle h = 0; h < count; ++h)
        placeInIndex(hashOf(record(h)), h);
}

// The hash must be hashOf(r); the tree ignores it.
StateTable::Handle StateTable::find(const std::uint8_t* r, std::uint64_t hash) const {
    if (ordered)
        return treeFind(r);
    if (!index)
        return End;
    const std::uint32_t mask = (1u << indexBits) - 1;
    const std::uint32_t tag = static_cast<std::uint32_t>(hash) & ~mask;
    std::uint32_t slot = static_cast<std::uint32_t>(hash >> (64 - indexBits));
    for (;;) {
        const std::uint32_t entry = index[slot];
        if (entry == 0)
            return End;
        // A differing tag rules the record out without reading its memory; an equal one may be
        // chance, so the keys are still compared.
        if ((entry & ~mask) == tag) {
            const Handle h = (entry & mask) - 1;
            if (sameKey(record(h), r))
                return h;
        }
        slot = (slot + 1) & mask;
    }
}

// When the key is already stored, its record is left as it is, and the caller decides whether to
// update it.
std::pair<StateTable::Handle, bool> StateTable::insert(const std::uint8_t* r, std::uint64_t hash) {
    if (ordered)
        return treeInsert(r);
    if (!index)
        growIndex();
    const std::uint32_t mask = (1u << indexBits) - 1;
    const std::uint32_t tag = static_cast<std::uint32_t>(hash) & ~mask;
    std::uint32_t slot = static_cast<std::uint32_t>(hash >> (64 - indexBits));
    for (;;) {
        const std::uint32_t entry = index[slot];
        if (entry == 0)
            break;
        if ((entry & ~mask) == tag) {
            const Handle h = (entry & mask) - 1;
            if (sameKey(record(h), r))
                return {h, false};
        }
        slot = (slot + 1) & mask;
    }
    if (count >= indexLimit) {
        // Growing comes before the append: growIndex enters all records below count, so the new
        // one would otherwise be entered twice. The slot found above belongs to the old index,
        // hence the fresh placement.
        growIndex();
        const Handle h = append(r);
        placeInIndex(hash, h);
        return {h, true};
    }
    const Handle h = append(r);
    index[slot] = tag | (h + 1);
    return {h, true};
}

// ---- Accounting and checks ----

std::size_t StateTable::memoryBytes() const {
    // Counts blocks handed out, whether full or not, but not the spare rest of a chunk.
    const std::size_t records = blockRecords();
    std::size_t bytes = sizeof(*this);
    bytes += blocks.capacity() * sizeof(blocks[0]) + blockStorage.capacity() * sizeof(Storage) +
             blocks.size() * records * recordBytes;
    bytes +=
        linkBlocks.capacity() * sizeof(linkBlocks[0]) + linkBlocks.size() * records * sizeof(Links);
    if (index)
        bytes += (std::size_t{1} << indexBits) * sizeof(std::uint32_t);
    return bytes;
}

bool StateTable::isConsistent() const {
    if (!ordered) {
        std::uint32_t used = 0;
        if (index) {
            const std::uint32_t mask = (1u << indexBits) - 1;
            for (std::uint32_t slot = 0; slot <= mask; ++slot) {
                const std::uint32_t entry = index[slot];
                if (entry == 0)
                    continue;
                ++used;
                // An entry with no handle bits wraps to the largest value here and fails the range
                // check.
                const Handle h = (entry & mask) - 1;
                if (h >= count ||
                    (entry & ~mask) != (static_cast<std::uint32_t>(hashOf(record(h))) & ~mask))
                    return false;
            }
        }
        if (used != count || count > indexLimit)
            return false;
        // Finding each record under its own handle also rules out duplicate keys, since the later
        // of two equal records would yield the earlier handle.
        for (Handle h = 0; h < count; ++h)
            if (find(record(h)) != h)
                return false;
        return true;
    }
    if (root == End)
        return count == 0;
    if (isRed(root) || parent(root) != End)
        return false;
    // Walk the tree with an explicit stack: links agree, no red node has a red child, every
    // path has the same black count and the in-order sequence rises strictly.
    struct Item {
        Handle h;
        unsigned blacks;
    };
    // The root is black, so the count starts at 1, which leaves 0 in pathBlacks free to mean that
    // no path has ended yet.
    std::vector<Item> stack{{root, 1}};
    unsigned pathBlacks = 0;
    std::uint32_t nodes = 0;
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        ++nodes;
        const Links& l = links(item.h);
        for (Handle child : {l.left, l.right}) {
            if (child == End) {
                if (pathBlacks == 0)
                    pathBlacks = item.blacks;
                else if (pathBlacks != item.blacks)
                    return false;
                continue;
            }
            // Each child must name the node it was reached from and the root has no parent, so the
            // walk cannot run in a circle.
            if (child >= count || parent(child) != item.h || (isRed(item.h) && isRed(child)))
                return false;
            stack.push_back({child, item.blacks + (isRed(child) ? 0u : 1u)});
        }
    }
    if (nodes != count)
        return false;
    std::uint32_t seen = 0;
    Handle previous = End;
    // This pass tests next and treeFind on top of the links; equal neighbours fail as well.
    for (Handle h = leftmost(root); h != End; h = next(h)) {
        if (previous != End && compare(record(previous), record(h)) >= 0)
            return false;
        if (treeFind(record(h)) != h)
            return false;
        previous = h;
        ++seen;
    }
    return seen == count;
}

} // namespace kravix
