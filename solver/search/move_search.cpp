#include "search/move_search.h"

#include "output/printers.h"
#include "platform/keyboard.h"
#include "report/reporter.h"
#include "search/push_search.h"
#include "tables/group_bound.h"
#include "tables/position.h"
#include "tables/search_context.h"
#include "types.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace kravix {

namespace {

/// Visited states of the move phase, keyed by the token cells and the pusher's own cell: a
/// walk's length depends on where in its region the pusher stands, so the region that the push
/// search keys by would cut revisits that walk less. A revisit is cut only when an earlier
/// visit came with no more pushes and no more moves. The table grows up to its budget and then
/// stores no more, which only cuts less.
class MoveTable {
public:
    MoveTable(unsigned keyCells, std::size_t budgetBytes)
        : keyCells(keyCells), entryBytes(entryBytesFor(keyCells)) {
        std::size_t slots = 1;
        while (slots * 2 * entryBytes <= budgetBytes && slots < (std::size_t{1} << 31))
            slots *= 2;
        maxSlots = slots * entryBytes <= budgetBytes ? slots : 0;
    }

    /// True when the visit is cut; otherwise it is recorded, where there is room.
    bool visit(const Cell* key, std::uint32_t depth, std::uint32_t moves) {
        if (slots == 0 && !grow())
            return false;
        const std::uint64_t hash = hashOf(key);
        std::uint8_t* e = probe(key, hash);
        if (e != nullptr && readWord(e) != 0) {
            const std::uint32_t storedDepth = readWord(e) - 1;
            const std::uint32_t storedMoves = readWord(e + 4);
            if (storedDepth <= depth && storedMoves <= moves)
                return true;
            // The visit that will have searched with the fewer pushes, or as many pushes and
            // fewer moves, is the one that cuts more.
            if (depth < storedDepth || (depth == storedDepth && moves < storedMoves)) {
                writeWord(e, depth + 1);
                writeWord(e + 4, moves);
            }
            return false;
        }
        if ((count + 1) * 4 > slots * 3) {
            if (!grow())
                return false;
            e = probe(key, hash);
        }
        writeWord(e, depth + 1);
        writeWord(e + 4, moves);
        std::memcpy(e + 8, key, keyCells * sizeof(Cell));
        ++count;
        return false;
    }

    std::uint32_t size() const { return static_cast<std::uint32_t>(count); }
    std::uint32_t capacity() const {
        const std::size_t c = maxSlots / 4 * 3;
        return c > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(c);
    }

private:
    static std::size_t entryBytesFor(unsigned keyCells) {
        return (8 + keyCells * sizeof(Cell) + 3) / 4 * 4;
    }
    static std::uint32_t readWord(const std::uint8_t* at) {
        std::uint32_t v;
        std::memcpy(&v, at, 4);
        return v;
    }
    static void writeWord(std::uint8_t* at, std::uint32_t v) { std::memcpy(at, &v, 4); }
    std::uint64_t hashOf(const Cell* key) const {
        std::uint64_t h = 0x243F6A8885A308D3u;
        for (unsigned i = 0; i < keyCells; ++i)
            h = (h ^ key[i]) * 0x9E3779B97F4A7C15u;
        return h ^ (h >> 29);
    }
    /// The entry of the key, or the empty one where it would go.
    std::uint8_t* probe(const Cell* key, std::uint64_t hash) {
        std::size_t i = static_cast<std::size_t>(hash) & (slots - 1);
        for (;;) {
            std::uint8_t* e = entries.data() + i * entryBytes;
            if (readWord(e) == 0 || std::memcmp(e + 8, key, keyCells * sizeof(Cell)) == 0)
                return e;
            i = (i + 1) & (slots - 1);
        }
    }
    /// Doubles the slots within the budget; false when there is no more room.
    bool grow() {
        const std::size_t next = slots == 0 ? std::min<std::size_t>(maxSlots, 4096) : slots * 2;
        if (next == 0 || next > maxSlots)
            return false;
        std::vector<std::uint8_t> old;
        try {
            old.swap(entries);
            entries.assign(next * entryBytes, 0);
        } catch (const std::bad_alloc&) {
            // No room after all: the old entries stay, and no more are stored.
            entries.swap(old);
            maxSlots = slots;
            return false;
        }
        const std::size_t oldSlots = slots;
        slots = next;
        for (std::size_t i = 0; i < oldSlots; ++i) {
            const std::uint8_t* e = old.data() + i * entryBytes;
            if (readWord(e) == 0)
                continue;
            const Cell* key = reinterpret_cast<const Cell*>(e + 8);
            std::memcpy(probe(key, hashOf(key)), e, entryBytes);
        }
        return true;
    }

    const unsigned keyCells;
    const std::size_t entryBytes;
    std::size_t maxSlots = 0;
    std::size_t slots = 0;
    std::size_t count = 0;
    std::vector<std::uint8_t> entries;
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

class MoveSearch {
public:
    MoveSearch(Position& root, std::uint32_t best, std::size_t budgetBytes)
        : x(*root.context), target(x.solutionLength), best(best),
          bestPath(x.pushHistory.begin(), x.pushHistory.begin() + x.solutionLength),
          table(x.ntokens + 1, budgetBytes), walks(x.ncells), key(x.ntokens + 1),
          interval(x.progressInterval) {
        candidates.reserve(std::size_t{4} * x.ntokens * 16);
    }

    void run(Position& root) {
        x.depth = 0;
        x.keyReady = false;
        x.pushLimit = target;
        search(root, 0);
    }

    MoveSearchCounts counts() const {
        MoveSearchCounts c;
        c.pushes = pushes;
        c.capacity = table.capacity();
        c.stored = table.size();
        c.pruned = pruned;
        c.best = best;
        return c;
    }

    SearchContext& x;
    const std::uint32_t target;
    std::uint32_t best;
    std::vector<PushRecord> bestPath;
    bool stopped = false;

private:
    void search(Position& p, std::uint32_t moves);
    void tryPush(Position& p, const Candidate& c, std::uint32_t moves);
    bool progress(Position& q);

    MoveTable table;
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
            if (moves < best) {
                best = moves;
                bestPath.assign(x.pushHistory.begin(), x.pushHistory.begin() + depth);
            }
            return;
        }
        if (depth == target)
            return;
    }
    const std::uint32_t left = target - depth;
    if (left < p.lowerBound)
        return;
    // Every push left is a move of its own.
    if (moves + left >= best)
        return;
    if (x.groupBound != nullptr && left < x.groupBound->boundAt(p, depth, left))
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
    for (unsigned r = 0; r < n; ++r)
        key[r] = p.tokens[p.tokens[r].tokenAtRank].cell;
    key[n] = p.pusherCell;
    if (table.visit(key.data(), depth, moves)) {
        ++pruned;
        return;
    }

    walks.from(p);
    const std::size_t base = candidates.size();
    for (unsigned k = 0, i = lastToken; k < n; ++k, i = i + 1 == n ? 0 : i + 1) {
        const unsigned cell = p.tokens[i].cell;
        for (int j = 0; j < 4; ++j) {
            const int d = (lastDirection + j) & 3;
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
    for (std::size_t i = base; i < candidates.size() && !stopped; ++i) {
        const Candidate c = candidates[i];
        // The walk, this push, and a move for each push after it; the walks only grow.
        if (moves + c.walk + left >= best)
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
            replaced = x.refreshTables(q);
            x.boundAfterPush(q);
        }
    }
    ++pushes;
    if (progress(q))
        search(q, moves);
    --x.depth;
    if (replaced)
        x.restoreTables(saved);
}

bool MoveSearch::progress(Position& q) {
    if (!x.progressEnabled)
        return true;
    bool keyWaiting = false;
    if (--countdown == 0) {
        countdown = 1000;
        keyWaiting = x.keyboard->keyWaiting();
    }
    if (!keyWaiting && pushes % interval != 0)
        return true;
    Reporter& out = *x.reporter;
    printMoveStatistics(q, counts());
    bool quit = false;
    if (keyWaiting) {
        do
            quit = x.keyboard->readKey() == KeyCtrlQ;
        while (!quit && x.keyboard->keyWaiting());
        out << x.depth << " pushes\n";
        printMaze(q);
        out.endLine();
    }
    if (quit) {
        stopped = true;
        return false;
    }
    return true;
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

void printMoveStatistics(const Position& root, const MoveSearchCounts& counts) {
    const SearchContext& x = *root.context;
    Reporter& out = *x.reporter;
    out << "Moves D=" << x.solutionLength << "  T=" << counts.pushes << "  M=" << counts.capacity
        << "  U=" << counts.stored << "  R=" << counts.pruned << "  B=" << counts.best;
    out.endLine();
}

int searchFewestMoves(Position& root, ParallelSearch* crew) {
    (void)crew;
    SearchContext& x = *root.context;
    // The push search's stored states are of no use any more: their memory is the move table's.
    const std::size_t budget = std::size_t{x.stateCapacity} * x.perStateSize();
    if (x.sharedStates == nullptr)
        x.discardStates();
    MoveSearch search(root, solutionMoveCount(root), budget);
    search.run(root);
    std::copy(search.bestPath.begin(), search.bestPath.end(), x.pushHistory.begin());
    x.solutionLength = static_cast<std::uint32_t>(search.bestPath.size());
    x.depth = 0;
    return search.stopped ? ResultAborted : ResultOk;
}

} // namespace kravix
