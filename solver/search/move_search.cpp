#include "search/move_search.h"

#include "output/printers.h"
#include "platform/keyboard.h"
#include "report/reporter.h"
#include "search/parallel_search.h"
#include "search/push_search.h"
#include "tables/exact_assignment.h"
#include "tables/group_bound.h"
#include "tables/position.h"
#include "tables/room_bound.h"
#include "tables/search_context.h"
#include "types.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kravix {

namespace {

constexpr auto Relaxed = std::memory_order_relaxed;

/// Visited states of the move phase, keyed by the token cells and the pusher's own cell: a
/// walk's length depends on where in its region the pusher stands, so the region that the push
/// search keys by would cut revisits that walk less. A revisit is cut only when an earlier
/// visit came with no more pushes and no more moves. Once three quarters full it stores no
/// more, which only cuts less.
///
/// Threads share it without a lock: an entry's pushes and moves are one 64-bit word, claimed
/// from 0 by the thread that fills in its key and then publishes it; a key never changes once
/// published. The entries come zeroed from calloc, whose pages the system supplies only as
/// they are touched, so a small search costs little of a large budget.
class MoveTable {
public:
    MoveTable(unsigned keyCells, std::size_t budgetBytes)
        : keyCells(keyCells), entryBytes((8 + keyCells * sizeof(Cell) + 7) / 8 * 8) {
        std::size_t slots = 1;
        while (slots * 2 * entryBytes <= budgetBytes && slots < (std::size_t{1} << 31))
            slots *= 2;
        if (slots * entryBytes > budgetBytes)
            return;
        // Less than the budget when the system will not give it all.
        for (; slots >= 1024 && entries == nullptr; slots /= 2)
            entries = static_cast<std::uint8_t*>(std::calloc(slots, entryBytes));
        if (entries != nullptr)
            mask = slots * 2 - 1;
    }
    ~MoveTable() { std::free(entries); }
    MoveTable(const MoveTable&) = delete;
    MoveTable& operator=(const MoveTable&) = delete;

    /// True when the visit is cut; otherwise it is recorded, where there is room.
    bool visit(const Cell* key, std::uint32_t depth, std::uint32_t moves) {
        if (entries == nullptr)
            return false;
        const std::uint64_t mine = std::uint64_t{depth + 1} << 32 | moves;
        const std::size_t bytes = keyCells * sizeof(Cell);
        for (std::size_t i = hashOf(key) & mask;; i = (i + 1) & mask) {
            std::uint8_t* e = entries + i * entryBytes;
            std::atomic_ref<std::uint64_t> word(*reinterpret_cast<std::uint64_t*>(e));
            std::uint64_t seen = word.load(std::memory_order_acquire);
            if (seen == 0) {
                if (count.load(Relaxed) >= capacity())
                    return false;
                if (!word.compare_exchange_strong(seen, Busy, std::memory_order_acquire)) {
                    i = (i - 1) & mask; // look at the entry again
                    continue;
                }
                count.fetch_add(1, Relaxed);
                std::memcpy(e + 8, key, bytes);
                word.store(mine, std::memory_order_release);
                return false;
            }
            while (seen == Busy)
                seen = word.load(std::memory_order_acquire);
            if (std::memcmp(e + 8, key, bytes) != 0)
                continue;
            for (;;) {
                const std::uint32_t storedDepth = static_cast<std::uint32_t>(seen >> 32) - 1;
                const std::uint32_t storedMoves = static_cast<std::uint32_t>(seen);
                // A state met with fewer pushes before can lead to no solution of P pushes
                // from here: that one would have fewer.
                if (storedDepth < depth || (storedDepth == depth && storedMoves <= moves))
                    return true;
                // The visit with fewer pushes, or as many and fewer moves, cuts more later.
                if (!(depth < storedDepth || (depth == storedDepth && moves < storedMoves)))
                    return false;
                if (word.compare_exchange_weak(seen, mine, std::memory_order_relaxed))
                    return false;
            }
        }
    }

    /// The moves stored for the key at `depth`, or UINT32_MAX when it has no entry of that depth.
    std::uint32_t movesAt(const Cell* key, std::uint32_t depth) const {
        if (entries == nullptr)
            return UINT32_MAX;
        const std::size_t bytes = keyCells * sizeof(Cell);
        for (std::size_t i = hashOf(key) & mask;; i = (i + 1) & mask) {
            const std::uint8_t* e = entries + i * entryBytes;
            std::uint64_t word;
            std::memcpy(&word, e, sizeof word);
            if (word == 0)
                return UINT32_MAX;
            if (std::memcmp(e + 8, key, bytes) == 0)
                return static_cast<std::uint32_t>(word >> 32) - 1 == depth
                           ? static_cast<std::uint32_t>(word)
                           : UINT32_MAX;
        }
    }

    /// What it has allocated, touched or not.
    std::size_t bytes() const { return entries == nullptr ? 0 : (mask + 1) * entryBytes; }

    /// Both may be read while another thread visits.
    std::uint32_t size() const { return static_cast<std::uint32_t>(count.load(Relaxed)); }
    std::uint32_t capacity() const {
        const std::size_t c = entries == nullptr ? 0 : (mask + 1) / 4 * 3;
        return c > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(c);
    }

private:
    static constexpr std::uint64_t Busy = ~std::uint64_t{0};

    std::uint64_t hashOf(const Cell* key) const {
        std::uint64_t h = 0x243F6A8885A308D3u;
        for (unsigned i = 0; i < keyCells; ++i)
            h = (h ^ key[i]) * 0x9E3779B97F4A7C15u;
        return h ^ (h >> 29);
    }

    const unsigned keyCells;
    const std::size_t entryBytes;
    std::uint8_t* entries = nullptr;
    std::size_t mask = 0;
    std::atomic<std::size_t> count{0};
};

/// A push that the move phase may make from a position, with the walk before it.
struct Candidate {
    std::uint32_t walk;
    std::uint8_t token;
    std::int8_t direction;
    std::uint8_t kind; ///< of pushKind
};

/// Shortest walks of the pusher over free floor, a breadth-first search from its cell.
class WalkDistances {
public:
    explicit WalkDistances(std::uint32_t ncells) : distance(ncells, 0), mark(ncells, 0) {
        queue.reserve(ncells);
    }
    void from(const Position& p) {
        const SearchContext& x = *p.context;
        if (++stamp == 0) {
            std::fill(mark.begin(), mark.end(), 0);
            stamp = 1;
        }
        queue.clear();
        queue.push_back(p.pusherCell);
        mark[p.pusherCell] = stamp;
        distance[p.pusherCell] = 0;
        for (std::size_t i = 0; i < queue.size(); ++i) {
            const unsigned c = queue[i];
            for (int d = 0; d < 4; ++d) {
                const unsigned n = c + x.directionOffset[d];
                if (mark[n] == stamp || (p.cells[n].flags & CellBlocked))
                    continue;
                mark[n] = stamp;
                distance[n] = distance[c] + 1;
                queue.push_back(static_cast<Cell>(n));
            }
        }
    }
    bool reached(unsigned cell) const { return mark[cell] == stamp; }
    std::uint32_t to(unsigned cell) const { return distance[cell]; }

private:
    std::vector<std::uint32_t> distance;
    std::vector<std::uint32_t> mark;
    std::vector<Cell> queue;
    std::uint32_t stamp = 0;
};

/// What the searches of one move phase share: the best solution so far, and the stop.
struct MoveShared {
    explicit MoveShared(std::uint32_t target, std::uint32_t moves, const PushRecord* line)
        : target(target), best(moves), path(line, line + target) {}
    /// Keeps the line of `depth` pushes when its moves are fewer than the best's.
    void offer(const PushRecord* line, std::uint32_t depth, std::uint32_t moves) {
        std::lock_guard<std::mutex> hold(lock);
        if (moves < best.load(Relaxed)) {
            best.store(moves, Relaxed);
            path.assign(line, line + depth);
        }
    }
    const std::uint32_t target;
    std::atomic<std::uint32_t> best;
    std::mutex lock;
    std::vector<PushRecord> path;
    std::atomic<bool> stop{false};
    /// Taken by the threads of a crew to build distance tables, as the push search's threads
    /// take the lock of their shared table.
    std::mutex tablesLock;
    bool threaded = false;
};

/// Dynamic optimisation with threads: the sets of tables that this thread has looked up need
/// no lock; others are looked up or built, and their rows filled, under the lock.
bool refreshTablesShared(SearchContext& x, const Position& q, std::mutex& lock) {
    if (!x.collectFrozenKey(q))
        return false;
    if (auto seen = x.tablesSeen.find(x.frozenKey); seen != x.tablesSeen.end()) {
        x.distanceTables = seen->second;
        return true;
    }
    std::lock_guard<std::mutex> hold(lock);
    const std::size_t built = x.tableCache->rows.size();
    const bool replaced = x.refreshTablesAlone(q);
    x.fillTableRows(built);
    if (auto set = x.tableCache->sets.find(x.frozenKey);
        replaced && set != x.tableCache->sets.end())
        x.tablesSeen.insert(*set);
    return replaced;
}

/// The counters of one thread's search, published for the calling thread's reports.
struct alignas(64) PublishedCounts {
    std::atomic<std::uint64_t> pushes{0};
    std::atomic<std::uint64_t> pruned{0};
};

/// A search's statistics: its own pushes and cuts, the table it stores in, the best so far.
MoveSearchCounts countsOf(std::uint64_t pushes, std::uint64_t pruned, const MoveTable& table,
                          const MoveShared& shared) {
    MoveSearchCounts c;
    c.pushes = pushes;
    c.capacity = table.capacity();
    c.stored = table.size();
    c.pruned = pruned;
    c.best = shared.best.load(Relaxed);
    return c;
}

class MoveSearch {
public:
    MoveSearch(Position& root, MoveShared& shared, MoveTable& table)
        : x(*root.context), shared(shared), target(shared.target), table(table), walks(x.ncells),
          key(x.ntokens + 1), interval(x.progressInterval) {
        candidates.reserve(std::size_t{4} * x.ntokens * 16);
    }

    void run(Position& root) {
        x.depth = 0;
        x.keyReady = false;
        x.pushLimit = target;
        search(root, 0);
    }

    MoveSearchCounts counts() const { return countsOf(pushes, pruned, table, shared); }

    SearchContext& x;
    MoveShared& shared;
    /// A thread's search: it publishes its counters here and stops when the calling thread
    /// says so; without it, the search serves the keyboard and the reports itself.
    PublishedCounts* published = nullptr;
    /// Cutting the tree: the lines that reach splitDepth are kept in `pieces` and not
    /// searched further.
    std::uint32_t splitDepth = UINT32_MAX;
    std::vector<PushRecord>* pieces = nullptr;
    /// Searching a piece: the first forcedDepth pushes are those of forcedPath. States above it
    /// are not stored, since every piece of the thread passes through them again.
    const PushRecord* forcedPath = nullptr;
    std::uint32_t forcedDepth = 0;

private:
    void search(Position& p, std::uint32_t moves);
    void tryPush(Position& p, const Candidate& c, std::uint32_t moves);
    bool progress();
    bool stopped() const { return shared.stop.load(Relaxed); }

    const std::uint32_t target;
    MoveTable& table;
    WalkDistances walks;
    std::vector<Cell> key;
    std::vector<Candidate> candidates; ///< a stack: each position's pushes above its parent's
    std::uint64_t pushes = 0;
    std::uint64_t pruned = 0;
    const std::uint32_t interval;
    unsigned countdown = 1;
};

void MoveSearch::search(Position& p, std::uint32_t moves) {
    const std::uint32_t depth = x.depth;
    if (p.lowerBound == 0) {
        if (x.terminationCell == 0 || p.cells[x.terminationCell].reach == ReachPusher) {
            if (moves < shared.best.load(Relaxed))
                shared.offer(x.pushHistory.data(), depth, moves);
            return;
        }
        if (depth == target)
            return;
    }
    const std::uint32_t left = target - depth;
    if (left < p.lowerBound)
        return;
    // Every push left is a move of its own.
    if (moves + left >= shared.best.load(Relaxed))
        return;
    if (x.exactAssignment != nullptr && left < x.exactAssignment->boundOver(p, depth))
        return;
    if (x.groupBound != nullptr && left < x.groupBound->boundAt(p, depth, left))
        return;
    if (x.roomBound != nullptr && left < x.roomBound->boundAt(p))
        return;
    unsigned lastToken = 0;
    int lastDirection = 0;
    if (depth > 0) {
        const PushRecord& last = x.pushHistory[depth - 1];
        lastToken = last.token;
        lastDirection = last.direction;
        p.resortToken(lastToken);
    }
    const unsigned n = x.ntokens;
    if (depth >= forcedDepth) {
        for (unsigned r = 0; r < n; ++r)
            key[r] = p.tokens[p.tokens[r].tokenAtRank].cell;
        key[n] = p.pusherCell;
        if (table.visit(key.data(), depth, moves)) {
            ++pruned;
            return;
        }
    }
    if (depth == splitDepth) {
        pieces->insert(pieces->end(), x.pushHistory.begin(), x.pushHistory.begin() + depth);
        return;
    }

    walks.from(p);
    const std::size_t base = candidates.size();
    for (unsigned k = 0, i = lastToken; k < n; ++k, i = i + 1 == n ? 0 : i + 1) {
        const unsigned cell = p.tokens[i].cell;
        for (int j = 0; j < 4; ++j) {
            const int d = (lastDirection + j) & 3;
            if (depth < forcedDepth &&
                (forcedPath[depth].token != i || forcedPath[depth].direction != d))
                continue;
            const unsigned behind = cell - x.directionOffset[d];
            if (!walks.reached(behind))
                continue;
            const int kind = pushKind(p, cell, d);
            if (kind == 0 || !x.checkDeadEndPatterns(p, cell, d))
                continue;
            candidates.push_back(Candidate{walks.to(behind), static_cast<std::uint8_t>(i),
                                           static_cast<std::int8_t>(d),
                                           static_cast<std::uint8_t>(kind)});
        }
    }
    // Short walks first: good solutions early make the bound cut more.
    for (std::size_t i = base + 1; i < candidates.size(); ++i) {
        const Candidate c = candidates[i];
        std::size_t j = i;
        for (; j > base && candidates[j - 1].walk > c.walk; --j)
            candidates[j] = candidates[j - 1];
        candidates[j] = c;
    }
    for (std::size_t i = base; i < candidates.size() && !stopped(); ++i) {
        const Candidate c = candidates[i];
        // The walk, this push, and a move for each push after it; the walks only grow.
        if (moves + c.walk + left >= shared.best.load(Relaxed))
            break;
        tryPush(p, c, moves + c.walk + 1);
    }
    candidates.resize(base);
}

void MoveSearch::tryPush(Position& p, const Candidate& c, std::uint32_t moves) {
    const unsigned token = c.token;
    const int d = c.direction;
    const unsigned from = p.tokens[token].cell;
    if (x.depth >= x.depthLimit)
        stopTooDeep();
    x.pushHistory[x.depth] = {static_cast<Cell>(from), static_cast<std::int8_t>(d),
                              static_cast<std::uint8_t>(token)};
    ++x.depth;
    Position q(p, Position::ChildOf{});
    makePush(q, token, d);
    x.updateLowerBound(q, q.tokens[token].slot, from);
    TableList saved;
    bool replaced = false;
    if (c.kind == 2 && x.dynamicOptimization) {
        markFrozen(q, from + x.directionOffset[d], d);
        if (!x.buildingTables) {
            q.resortToken(token);
            x.saveTables(saved);
            replaced =
                shared.threaded ? refreshTablesShared(x, q, shared.tablesLock) : x.refreshTables(q);
            x.boundAfterPush(q);
        }
    }
    ++pushes;
    if (progress())
        search(q, moves);
    --x.depth;
    if (replaced)
        x.restoreTables(saved);
}

/// What a move search does after each push: a thread of a crew publishes its counts for the
/// calling thread's poll; a search alone reads the keys itself, prints its counts on a key or
/// every interval of pushes, and stops the phase on Ctrl+Q. False once the phase stops.
template <class Counts>
bool progressAfterPush(const SearchContext& x, MoveShared& shared, PublishedCounts* published,
                       std::uint64_t pushes, std::uint64_t pruned, std::uint32_t interval,
                       unsigned& countdown, Counts counts) {
    if (published != nullptr) {
        published->pushes.store(pushes, Relaxed);
        published->pruned.store(pruned, Relaxed);
        return !shared.stop.load(Relaxed);
    }
    if (!x.progressEnabled)
        return true;
    bool keyWaiting = false;
    if (--countdown == 0) {
        countdown = 1000;
        keyWaiting = x.keyboard->keyWaiting();
    }
    if (!keyWaiting && pushes % interval != 0)
        return true;
    printMoveStatistics(x, counts());
    bool quit = false;
    while (!quit && keyWaiting) {
        quit = x.keyboard->readKey() == KeyCtrlQ;
        keyWaiting = x.keyboard->keyWaiting();
    }
    if (quit)
        shared.stop.store(true, Relaxed);
    return !quit;
}

bool MoveSearch::progress() {
    return progressAfterPush(x, shared, published, pushes, pruned, interval, countdown,
                             [this] { return counts(); });
}

/// The layers of the move phase push by push: the states (tokens and the pusher's own cell)
/// of the layer of d pushes, each with the fewest moves that reach it, give the layer of d + 1.
/// Every solution has P pushes and a state met with fewer pushes than before is of no use, so
/// the layers never meet again and each state is expanded once, where the depth-first search
/// may meet a state again and again with fewer moves and search below it every time. A layer's
/// positions are kept whole, as the buffers of the search; when they outgrow their memory the
/// sweep gives up and the depth-first search takes over from the best solution found.
///
/// The table, the two layers alive at once and the parent links of every layer are the sweep's
/// stored states: together they stay within the memory of the push search's, counted at what
/// they hold allocated rather than what they use.
struct SweepNode {
    std::uint32_t moves;
    std::uint32_t lowerBound;
    Cell pusher;
    std::uint8_t settledPairs;
};
struct SweepLink {
    std::uint32_t parent; ///< in the layer before
    PushRecord push;
};

/// How a layer's nodes lie in memory: each with its position's buffer, in blocks of a fixed
/// count, so that a layer grows without moving what it holds and frees its blocks whole. A
/// block is a small part of the sweep's memory, since each thread's part may leave one nearly
/// empty.
struct SweepRecords {
    SweepRecords(std::uint32_t bufferSize, std::size_t limit)
        : bufferSize(bufferSize), recordSize(bufferSize + sizeof(SweepNode)),
          perBlock(std::max<std::size_t>(16, std::min(BlockBytes, limit / 64) / recordSize)) {}
    static constexpr std::size_t BlockBytes = std::size_t{256} << 10;
    const std::size_t bufferSize;
    const std::size_t recordSize;
    const std::size_t perBlock;
};

template <class T>
std::size_t allocatedBytes(const std::vector<T>& v) {
    return v.capacity() * sizeof(T);
}

/// One thread's share of a layer.
struct SweepPart {
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
    std::vector<SweepLink> links;
    std::size_t count = 0;
    std::size_t bytes(const SweepRecords& r) const {
        return blocks.size() * r.perBlock * r.recordSize + allocatedBytes(blocks) +
               allocatedBytes(links);
    }
    std::uint8_t* record(const SweepRecords& r, std::size_t j) const {
        return blocks[j / r.perBlock].get() + j % r.perBlock * r.recordSize;
    }
};

/// The starts of the parts of a layer one after the other, and the count of nodes last: node
/// i is in the last part that starts at or before it.
struct PartStarts {
    std::vector<std::uint32_t> starts;
    std::uint32_t size() const { return starts.empty() ? 0 : starts.back(); }
    std::size_t partOf(std::uint32_t i) const {
        return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), i) -
                                        starts.begin()) -
               1;
    }
};

struct SweepLayer {
    std::vector<SweepPart> parts;
    PartStarts starts;
    std::uint32_t size() const { return starts.size(); }
    std::size_t bytes(const SweepRecords& r) const {
        std::size_t total = allocatedBytes(parts) + allocatedBytes(starts.starts);
        for (const SweepPart& part : parts)
            total += part.bytes(r);
        return total;
    }
};

/// The parent links of one layer, as its parts left them.
struct SweepLinks {
    std::vector<std::vector<SweepLink>> parts;
    PartStarts starts;
    const SweepLink& operator[](std::uint32_t i) const {
        const std::size_t p = starts.partOf(i);
        return parts[p][i - starts.starts[p]];
    }
    std::size_t bytes() const {
        std::size_t total = allocatedBytes(parts) + allocatedBytes(starts.starts);
        for (const auto& part : parts)
            total += allocatedBytes(part);
        return total;
    }
};

/// What the expanding threads of one layer share besides the table and the best solution.
struct SweepShared {
    SweepShared(const std::vector<SweepLinks>& history, const SweepRecords& records,
                std::size_t limit, std::size_t held)
        : history(history), records(records), limit(limit), used(held) {}
    const std::vector<SweepLinks>& history; ///< the links of each layer
    const SweepRecords& records;
    const std::size_t limit; ///< bytes that the layers and the links may take
    /// Bytes they take: the layer expanded and the links of all, and what the threads' parts
    /// of the next layer have allocated so far.
    std::atomic<std::size_t> used;
    std::atomic<bool> overflow{false};
    std::atomic<std::uint32_t> nextChunk{0};
};

/// Takes `bytes` more of the sweep's memory; false, and the sweep overflows, when it has not
/// that much left.
bool claim(SweepShared& sweep, std::size_t bytes) {
    if (sweep.used.fetch_add(bytes, Relaxed) + bytes > sweep.limit) {
        sweep.overflow.store(true, Relaxed);
        return false;
    }
    return true;
}

/// Reserves `capacity` elements of `v`, charged to the sweep before it moves: its old storage
/// is alive until the new holds it.
template <class T>
bool grow(std::vector<T>& v, std::size_t capacity, SweepShared& sweep) {
    const std::size_t before = allocatedBytes(v);
    if (!claim(sweep, capacity * sizeof(T)))
        return false;
    v.reserve(capacity);
    sweep.used.fetch_add(allocatedBytes(v), Relaxed);
    sweep.used.fetch_sub(before + capacity * sizeof(T), Relaxed);
    return true;
}

inline std::uint8_t* bytesOf(const Position& p) {
    return reinterpret_cast<std::uint8_t*>(p.cells);
}

/// One thread's share of the sweep, on its own copy of the root.
class SweepWorker {
public:
    SweepWorker(Position& root, MoveShared& shared, MoveTable& table)
        : root(root), x(*root.context), shared(shared), table(table), walks(x.ncells),
          key(x.ntokens + 1), bufferSize(root.pool->bufferSize), interval(x.progressInterval),
          rootTables(x.distanceTables) {}

    /// Expands the nodes of `layer`, d pushes deep, in chunks taken from the counter, into
    /// `out`; false when stopped or when the next layer outgrew its memory.
    bool expand(const SweepLayer& layer, std::uint32_t d, SweepShared& sweep, SweepPart& out);

    void keyOf(const Position& p) {
        const unsigned n = x.ntokens;
        for (unsigned r = 0; r < n; ++r)
            key[r] = p.tokens[p.tokens[r].tokenAtRank].cell;
        key[n] = p.pusherCell;
    }

    MoveSearchCounts counts() const { return countsOf(pushes, pruned, table, shared); }

    /// A thread's worker publishes its counters here and leaves the keyboard to the calling
    /// thread.
    PublishedCounts* published = nullptr;
    const std::vector<Cell>& keyBuffer() const { return key; }

private:
    bool expandNode(const SweepLayer& layer, std::uint32_t i, std::uint32_t d, SweepShared& sweep,
                    SweepPart& out);
    bool makeRoom(SweepPart& out, SweepShared& sweep);
    void offer(std::uint32_t d, std::uint32_t i, const PushRecord& last, std::uint32_t moves,
               const SweepShared& sweep) {
        std::vector<PushRecord> line(d + 1);
        line[d] = last;
        for (std::uint32_t k = d; k > 0; --k) {
            const SweepLink& link = sweep.history[k][i];
            line[k - 1] = link.push;
            i = link.parent;
        }
        shared.offer(line.data(), d + 1, moves);
    }
    bool progress();
    bool refresh(const Position& q) {
        return shared.threaded ? refreshTablesShared(x, q, shared.tablesLock) : x.refreshTables(q);
    }

    Position& root;
    SearchContext& x;
    MoveShared& shared;
    MoveTable& table;
    WalkDistances walks;
    std::vector<Cell> key;
    const std::uint32_t bufferSize;
    const std::uint32_t interval;
    const TableList rootTables;
    std::uint64_t pushes = 0;
    std::uint64_t pruned = 0;
    unsigned countdown = 1;
};

/// Nodes that a thread takes at once.
constexpr std::uint32_t SweepChunk = 64;

bool SweepWorker::expand(const SweepLayer& layer, std::uint32_t d, SweepShared& sweep,
                         SweepPart& out) {
    // However it ends, the worker's context has its root's tables and depth again.
    struct Restore {
        SearchContext& x;
        const TableList& tables;
        ~Restore() {
            x.distanceTables = tables;
            x.depth = 0;
        }
    } restore{x, rootTables};
    const std::uint32_t count = layer.size();
    for (;;) {
        const std::uint32_t first = sweep.nextChunk.fetch_add(SweepChunk);
        if (first >= count)
            return true;
        for (std::uint32_t i = first; i < std::min(count, first + SweepChunk); ++i)
            if (!expandNode(layer, i, d, sweep, out))
                return false;
    }
}

bool SweepWorker::makeRoom(SweepPart& out, SweepShared& sweep) {
    const SweepRecords& r = sweep.records;
    if (out.count == out.blocks.size() * r.perBlock) {
        if (out.blocks.size() == out.blocks.capacity() &&
            !grow(out.blocks, std::max<std::size_t>(16, out.blocks.size() * 2), sweep))
            return false;
        if (!claim(sweep, r.perBlock * r.recordSize))
            return false;
        out.blocks.emplace_back(new std::uint8_t[r.perBlock * r.recordSize]);
    }
    if (out.links.size() == out.links.capacity())
        return grow(out.links, std::max<std::size_t>(256, out.links.size() * 2), sweep);
    return true;
}

bool SweepWorker::expandNode(const SweepLayer& layer, std::uint32_t i, std::uint32_t d,
                             SweepShared& sweep, SweepPart& out) {
    const std::uint32_t left = shared.target - d - 1;
    const std::size_t p = layer.starts.partOf(i);
    const std::uint8_t* record = layer.parts[p].record(sweep.records, i - layer.starts.starts[p]);
    SweepNode node;
    std::memcpy(&node, record + bufferSize, sizeof node);
    if (node.moves + left + 1 >= shared.best.load(Relaxed))
        return true;
    Position w(root, Position::ChildOf{});
    std::memcpy(bytesOf(w), record, bufferSize);
    w.pusherCell = node.pusher;
    w.lowerBound = node.lowerBound;
    w.settledPairs = node.settledPairs;
    // A state found again in this layer with fewer moves is expanded from there.
    keyOf(w);
    if (table.movesAt(key.data(), d) < node.moves)
        return true;
    TableList parentTables = rootTables;
    if (x.dynamicOptimization && refresh(w))
        parentTables = x.distanceTables;
    x.distanceTables = parentTables;
    walks.from(w);
    for (unsigned t = 0; t < x.ntokens; ++t) {
        const unsigned cell = w.tokens[t].cell;
        for (int dir = 0; dir < 4; ++dir) {
            const unsigned behind = cell - x.directionOffset[dir];
            if (!walks.reached(behind))
                continue;
            const std::uint32_t moves = node.moves + walks.to(behind) + 1;
            if (moves + left >= shared.best.load(Relaxed))
                continue;
            const int kind = pushKind(w, cell, dir);
            if (kind == 0 || !x.checkDeadEndPatterns(w, cell, dir))
                continue;
            ++pushes;
            if (!progress())
                return false;
            const PushRecord push{static_cast<Cell>(cell), static_cast<std::int8_t>(dir),
                                  static_cast<std::uint8_t>(t)};
            Position c(w, Position::ChildOf{});
            makePush(c, t, dir);
            c.resortToken(t);
            x.depth = d + 1;
            if (kind == 2 && x.dynamicOptimization) {
                markFrozen(c, cell + x.directionOffset[dir], dir);
                if (!x.buildingTables)
                    refresh(c);
            }
            // The columns of the bound are checked against the tokens' cells and the pusher's
            // part of the floor, so those of whatever position was bounded last do no harm.
            x.boundAfterPush(c);
            x.distanceTables = parentTables;
            if (c.lowerBound == 0 &&
                (x.terminationCell == 0 || c.cells[x.terminationCell].reach == ReachPusher)) {
                offer(d, i, push, moves, sweep);
                continue;
            }
            if (left < c.lowerBound || (left == 0 && c.lowerBound == 0))
                continue;
            keyOf(c);
            if (table.visit(key.data(), d + 1, moves)) {
                ++pruned;
                continue;
            }
            if (!makeRoom(out, sweep))
                return false;
            std::uint8_t* to = out.record(sweep.records, out.count++);
            std::memcpy(to, bytesOf(c), bufferSize);
            const SweepNode child{moves, c.lowerBound, c.pusherCell, c.settledPairs};
            std::memcpy(to + bufferSize, &child, sizeof child);
            out.links.push_back({i, push});
        }
    }
    return true;
}

bool SweepWorker::progress() {
    return progressAfterPush(x, shared, published, pushes, pruned, interval, countdown,
                             [this] { return counts(); });
}

/// What the calling thread does while a crew searches: reads the keys, stops the crew on
/// Ctrl+Q, and prints the threads' counts on a key or every interval of their pushes.
void pollCrew(const SearchContext& x, MoveShared& shared, const MoveTable& table,
              const PublishedCounts* published, unsigned threads, std::uint64_t& lastPolled) {
    std::uint64_t pushes = 0;
    std::uint64_t pruned = 0;
    for (unsigned t = 0; t < threads; ++t) {
        pushes += published[t].pushes.load(Relaxed);
        pruned += published[t].pruned.load(Relaxed);
    }
    const MoveSearchCounts c = countsOf(pushes, pruned, table, shared);
    Keyboard& keys = *x.keyboard;
    bool quit = false;
    bool asked = false;
    while (!quit && keys.keyWaiting()) {
        asked = true;
        quit = keys.readKey() == KeyCtrlQ;
    }
    const std::uint32_t interval = x.progressInterval;
    if (x.progressEnabled && (asked || c.pushes / interval != lastPolled / interval))
        printMoveStatistics(x, c);
    lastPolled = c.pushes;
    if (quit)
        shared.stop.store(true);
}

/// The sweep, layer after layer, on the calling thread or, with `crew`, on its threads, which
/// take the nodes of each layer in chunks. False when a layer outgrew its memory before the
/// moves were proved (or the search was stopped).
bool sweepLayers(Position& root, MoveShared& shared, std::size_t budget, std::size_t sweepBytes,
                 ParallelSearch* crew) {
    SearchContext& x = *root.context;
    MoveTable table(x.ntokens + 1, budget / 2);
    // The layers and the links have what the table leaves of the budget.
    const std::size_t limit = std::min(sweepBytes, budget - std::min(budget, table.bytes()));
    const unsigned threads = crew != nullptr ? crew->threadCount() : 1;
    const SweepRecords records(root.pool->bufferSize, limit);
    std::vector<SweepLinks> history;
    history.reserve(std::size_t{shared.target} + 1);
    history.emplace_back();
    history[0].parts.emplace_back(1);
    history[0].starts.starts = {0, 1};
    std::size_t historyBytes = allocatedBytes(history) + history[0].bytes();
    SweepLayer layer;
    layer.parts.resize(1);
    layer.parts[0].blocks.emplace_back(new std::uint8_t[records.perBlock * records.recordSize]);
    layer.parts[0].count = 1;
    layer.starts.starts = {0, 1};
    const SweepNode start{0, root.lowerBound, root.pusherCell, root.settledPairs};
    std::memcpy(layer.parts[0].record(records, 0), bytesOf(root), records.bufferSize);
    std::memcpy(layer.parts[0].record(records, 0) + records.bufferSize, &start, sizeof start);
    SweepWorker alone(root, shared, table);
    alone.keyOf(root);
    table.visit(alone.keyBuffer().data(), 0, 0);
    std::vector<SweepPart> parts(threads);
    std::unique_ptr<PublishedCounts[]> published(new PublishedCounts[threads]);
    std::vector<std::unique_ptr<SweepWorker>> workers;
    std::mutex failureLock;
    std::exception_ptr failure;
    if (threads > 1) {
        shared.threaded = true;
        // The tables built so far are filled now, so that the threads only read them.
        x.fillTableRows();
    }
    std::uint64_t lastPolled = 0;
    for (std::uint32_t d = 0; d < shared.target && layer.size() > 0; ++d) {
        SweepShared sweep(history, records, limit, historyBytes + layer.bytes(records));
        if (threads == 1) {
            if (!alone.expand(layer, d, sweep, parts[0]))
                return false;
        } else {
            const auto body = [&](unsigned t, Position&) {
                try {
                    workers[t]->expand(layer, d, sweep, parts[t]);
                } catch (...) {
                    std::lock_guard<std::mutex> hold(failureLock);
                    if (!failure)
                        failure = std::current_exception();
                    shared.stop.store(true);
                }
            };
            if (workers.empty()) {
                for (unsigned t = 0; t < threads; ++t) {
                    workers.push_back(
                        std::make_unique<SweepWorker>(crew->copyOf(root, t), shared, table));
                    workers.back()->published = &published[t];
                }
            }
            const auto poll = [&] {
                pollCrew(x, shared, table, published.get(), threads, lastPolled);
            };
            crew->runOnCopies(root, body, poll);
            if (failure)
                std::rethrow_exception(failure);
            if (shared.stop.load() || sweep.overflow.load())
                return false;
        }
        if (shared.stop.load() || sweep.overflow.load())
            return false;
        // The parts become the next layer, in the order of the threads, once the layer expanded
        // is gone; their links stay for the path.
        layer = SweepLayer{};
        std::size_t used = historyBytes;
        for (const SweepPart& part : parts)
            used += part.bytes(records);
        SweepLinks links;
        std::uint32_t total = 0;
        for (SweepPart& part : parts) {
            layer.starts.starts.push_back(total);
            links.starts.starts.push_back(total);
            total += static_cast<std::uint32_t>(part.count);
            // Without the room that they grew into, where there is memory for the copy.
            const std::size_t size = part.links.size() * sizeof(SweepLink);
            if (size < allocatedBytes(part.links) && used + size <= limit) {
                used -= allocatedBytes(part.links) - size;
                std::vector<SweepLink>(part.links.begin(), part.links.end()).swap(part.links);
            }
            links.parts.push_back(std::move(part.links));
            layer.parts.push_back(std::move(part));
            part = SweepPart{};
        }
        layer.starts.starts.push_back(total);
        links.starts.starts.push_back(total);
        history.push_back(std::move(links));
        historyBytes += history.back().bytes();
    }
    return true;
}

/// The sweep's layers freed many blocks of the heap's own size, which the allocator keeps for
/// more of the same: the depth-first search's table would come on top of them.
void returnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

/// The tree is cut into about this many pieces per thread.
constexpr std::size_t PiecesPerThread = 8;
/// Cutting stops at the depth reached after this many pushes, however few pieces it found.
constexpr std::uint64_t CuttingPushes = 200000;

/// The parallel move phase: the calling thread cuts the tree at the shallowest depth with a
/// few pieces per thread, in the order in which one search meets them; the threads take them
/// in that order from a counter, over one table, all cutting with the shared best.
void searchWithCrew(Position& root, MoveShared& shared, std::size_t budget, ParallelSearch& crew) {
    SearchContext& x = *root.context;
    const unsigned threads = crew.threadCount();
    std::vector<PushRecord> pieces;
    std::uint32_t depth = 1;
    for (std::uint64_t spent = 0; depth < shared.target; ++depth) {
        pieces.clear();
        MoveTable cuts(x.ntokens + 1, budget);
        MoveSearch cutter(root, shared, cuts);
        cutter.splitDepth = depth;
        cutter.pieces = &pieces;
        cutter.run(root);
        spent += cutter.counts().pushes;
        if (shared.stop.load(Relaxed) || pieces.empty() ||
            pieces.size() / depth >= threads * PiecesPerThread || spent >= CuttingPushes)
            break;
    }
    if (shared.stop.load(Relaxed) || depth >= shared.target) {
        // Too few pushes to cut: the calling thread searches alone.
        if (!shared.stop.load(Relaxed)) {
            MoveTable table(x.ntokens + 1, budget);
            MoveSearch alone(root, shared, table);
            alone.run(root);
        }
        return;
    }
    const std::size_t count = pieces.size() / depth;
    if (count == 0)
        return;
    std::atomic<std::size_t> next{0};
    std::unique_ptr<PublishedCounts[]> published(new PublishedCounts[threads]);
    std::mutex failureLock;
    std::exception_ptr failure;
    shared.threaded = true;
    // The tables that cutting built are filled now, so that the threads only read them.
    x.fillTableRows();
    // One table for all: the pieces meet each other's states all the time.
    MoveTable table(x.ntokens + 1, budget);
    const auto body = [&](unsigned t, Position& copy) {
        try {
            MoveSearch search(copy, shared, table);
            search.published = &published[t];
            search.forcedDepth = depth;
            for (;;) {
                const std::size_t i = next.fetch_add(1);
                if (i >= count || shared.stop.load(Relaxed))
                    break;
                search.forcedPath = pieces.data() + i * depth;
                search.run(copy);
            }
        } catch (...) {
            std::lock_guard<std::mutex> hold(failureLock);
            if (!failure)
                failure = std::current_exception();
            shared.stop.store(true);
        }
    };
    std::uint64_t lastPolled = 0;
    const auto poll = [&] { pollCrew(x, shared, table, published.get(), threads, lastPolled); };
    crew.runOnCopies(root, body, poll);
    // A thread that failed left pieces unsearched: the failure ends the puzzle, as it would
    // end a single search.
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

std::uint32_t solutionMoveCount(const Position& root) {
    const SearchContext& x = *root.context;
    Position work(root, Position::ChildOf{});
    WalkDistances walks(x.ncells);
    std::uint32_t moves = 0;
    for (std::uint32_t i = 0; i < x.solutionLength; ++i) {
        const PushRecord& push = x.pushHistory[i];
        walks.from(work);
        moves += walks.to(push.cell - x.directionOffset[push.direction]) + 1;
        makePush(work, push.token, push.direction);
    }
    return moves;
}

void printMoveStatistics(const SearchContext& x, const MoveSearchCounts& counts) {
    Reporter& out = *x.reporter;
    out << "Moves D=" << x.pushLimit << "  T=" << counts.pushes << "  M=" << counts.capacity
        << "  U=" << counts.stored << "  R=" << counts.pruned << "  B=" << counts.best;
    out.endLine();
}

int searchFewestMoves(Position& root, ParallelSearch* crew, std::size_t sweepBytes) {
    SearchContext& x = *root.context;
    // The push search's stored states are of no use any more: their memory is the move tables'.
    const std::size_t budget = std::size_t{x.stateCapacity} * x.perStateSize();
    if (crew != nullptr)
        crew->releaseStates(root);
    x.discardStates();
    x.pushLimit = x.solutionLength;
    MoveShared shared(x.solutionLength, solutionMoveCount(root), x.pushHistory.data());
    const bool swept = sweepLayers(root, shared, budget, sweepBytes, crew);
    returnFreedMemory();
    if (swept || shared.stop.load()) {
        // Proved, or stopped: nothing left to search.
    } else if (crew != nullptr && crew->threadCount() > 1) {
        searchWithCrew(root, shared, budget, *crew);
    } else {
        MoveTable table(x.ntokens + 1, budget);
        MoveSearch search(root, shared, table);
        search.run(root);
    }
    std::copy(shared.path.begin(), shared.path.end(), x.pushHistory.begin());
    x.solutionLength = static_cast<std::uint32_t>(shared.path.size());
    x.depth = 0;
    return shared.stop.load() ? ResultAborted : ResultOk;
}

} // namespace kravix
