#include "search/push_search.h"

#include "search/parallel_search.h"
#include "search/progress.h"
#include "tables/corral.h"
#include "tables/exact_assignment.h"
#include "tables/group_bound.h"
#include "tables/position.h"
#include "tables/room_bound.h"
#include "tables/search_context.h"
#include "tables/shared_state_table.h"
#include "tables/tunnels.h"

namespace kravix {

namespace {

constexpr std::uint8_t WallOrHome = CellWall | CellHome;

/// The two 2x2 squares that hold both the target cell and the cell beyond it: their side cells
/// as ring offsets from the target.
inline void squareSides(const SearchContext& x, int d, int square, int& s, int& s2) {
    const int e = sideRingIndex[d];
    s = x.neighbourRing[(e + (square ? 3 : 0)) & 7];
    s2 = x.neighbourRing[(e + (square ? 4 : 1)) & 7];
}

/// The pushes of a position, each searched in turn until one leads to a solution; with
/// Kept, only those of the tokens whose bits are set in kept.
template <bool Kept>
[[gnu::always_inline]] inline bool pushTokens(Position& p, unsigned lastToken, int lastDirection,
                                              const std::uint64_t* kept) {
    const SearchContext& x = *p.context;
    // The token pushed last goes first, straight on first: lines of pushes stay together.
    // A push needs the pusher's region behind the token, so the four cells around it settle
    // most tokens before any other test, and with no reachable side the token is passed by.
    const CellEntry* const board = p.cells;
    const std::uint8_t reach = board[p.pusherCell].reach;
    const int* const offset = x.directionOffset;
    const unsigned n = x.ntokens;
    for (unsigned k = 0, i = lastToken; k < n; ++k, i = i + 1 == n ? 0 : i + 1) {
        if constexpr (Kept) {
            if (!(kept[i / 64] >> (i % 64) & 1))
                continue;
        }
        const unsigned cell = p.tokens[i].cell;
        unsigned behind = 0;
        for (int d = 0; d < 4; ++d)
            behind |= static_cast<unsigned>(board[cell - offset[d]].reach == reach) << d;
        if (behind == 0)
            continue;
        for (int j = 0; j < 4; ++j) {
            const int d = (lastDirection + j) & 3;
            if ((behind >> d & 1) && tryPush(p, i, d))
                return true;
        }
    }
    return false;
}

/// The pushes of a position under CorralPruning: those of a corral's tokens, none at all, or
/// every one. Out of line, so that the search without the key carries only its test.
__attribute__((noinline)) bool pushCorralTokens(Position& p, unsigned lastToken,
                                                int lastDirection) {
    std::uint64_t kept[CorralKeepWords];
    switch (p.context->corrals->decide(p, kept)) {
    case CorralVerdict::DeadEnd:
        return false;
    case CorralVerdict::Restrict:
        return pushTokens<true>(p, lastToken, lastDirection, kept);
    case CorralVerdict::None:
        break;
    }
    return pushTokens<false>(p, lastToken, lastDirection, nullptr);
}

} // namespace

// Out of line, so that the push loops carry only the comparison.
__attribute__((noinline, cold)) void stopTooDeep() {
    throw SearchTooDeep();
}

std::uint32_t safeSearchDepth(std::size_t stackBytes) {
    if (stackBytes <= StackBytesBesideSearch)
        return 0;
    const std::size_t levels = (stackBytes - StackBytesBesideSearch) / StackBytesPerPush;
    return levels > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(levels);
}

int pushKind(const Position& p, unsigned cell, int d) {
    const SearchContext& x = *p.context;
    const CellEntry* c = p.cells;
    const int o = x.directionOffset[d];
    const unsigned n = cell + o;
    const unsigned b = cell - o;
    // The target must not be dead, and a push never crosses the border of a locked line.
    if ((((c[cell].flags & ~CellDead) ^ c[n].flags) & (CellDead | CellLocked)) != 0)
        return 0;
    if ((c[n].flags & CellBlocked) || (c[b].flags & CellBlocked))
        return 0;
    if (c[b].reach != c[p.pusherCell].reach)
        return 0;
    const unsigned n2 = n + o;
    if (!(c[n2].flags & CellBlocked))
        return 1;
    int kind = 1;
    for (int square = 0; square < 2; ++square) {
        int s, s2;
        squareSides(x, d, square, s, s2);
        const std::uint8_t f1 = c[n + s].flags;
        const std::uint8_t f2 = c[n + s2].flags;
        if (!(f1 & CellBlocked) || !(f2 & CellBlocked))
            continue;
        // A frozen square is only acceptable when every token in it stands on a home.
        if (!(c[n].flags & CellHome) || !(c[n2].flags & WallOrHome) || !(f1 & WallOrHome) ||
            !(f2 & WallOrHome))
            return 0;
        kind = 2;
    }
    return kind;
}

void makePush(Position& q, unsigned token, int d) {
    const unsigned from = q.tokens[token].cell;
    const unsigned to = from + q.context->directionOffset[d];
    const bool toWasReachable = q.cells[to].reach == ReachPusher;
    q.cells[from].flags &= static_cast<std::uint8_t>(~CellToken);
    q.cells[to].flags |= CellToken;
    q.cells[to].reach = ReachNone;
    q.cells[from].reach = ReachPusher;
    q.moveFlags(q.pusherCell, from, CellPusher);
    q.pusherCell = static_cast<Cell>(from);
    q.tokens[token].cell = static_cast<Cell>(to);
    q.updateReachAfterPush(to, d, toWasReachable);
}

void markFrozen(Position& q, unsigned target, int d) {
    const SearchContext& x = *q.context;
    CellEntry* c = q.cells;
    c[target].flags |= CellFrozen;
    const unsigned n2 = target + x.directionOffset[d];
    if (c[n2].flags & CellToken)
        c[n2].flags |= CellFrozen;
    for (int square = 0; square < 2; ++square) {
        int s, s2;
        squareSides(x, d, square, s, s2);
        CellEntry& e1 = c[target + s];
        CellEntry& e2 = c[target + s2];
        if (!(e1.flags & CellBlocked) || !(e2.flags & CellBlocked))
            continue;
        if (e1.flags & CellToken)
            e1.flags |= CellFrozen;
        if (e2.flags & CellToken)
            e2.flags |= CellFrozen;
    }
}

namespace {

/// The bounds' test of a search node at `depth`: false when p needs more pushes than the limit
/// leaves.
inline bool withinBounds(Position& p, std::uint32_t depth, std::uint32_t limit) {
    SearchContext& x = *p.context;
    if (limit - depth < p.lowerBound)
        return false;
    if (x.exactAssignment != nullptr && limit - depth < x.exactAssignment->boundOver(p, depth))
        return false;
    if (x.groupBound != nullptr && limit - depth < x.groupBound->boundAt(p, depth, limit - depth))
        return false;
    if (x.roomBound != nullptr && limit - depth < x.roomBound->boundAt(p))
        return false;
    return true;
}

} // namespace

int runIteration(Position& root, unsigned limit) {
    SearchContext& x = *root.context;
    x.pushLimit = limit;
    searchFrom(root);
    if (x.quitRequested())
        return ResultAborted;
    return x.solutionCount != 0 ? ResultOk : ResultNoSolution;
}

bool searchFrom(Position& p) {
    SearchContext& x = *p.context;
    const std::uint32_t depth = x.depth;
    const std::uint32_t limit = x.pushLimit;
    if (p.lowerBound == 0) {
        if (x.terminationCell == 0 || p.cells[x.terminationCell].reach == ReachPusher) {
            x.recordSolution();
            return true;
        }
        // Every token is home, but the pusher must still get to the termination cell.
        if (limit == depth)
            return false;
    }
    if (!withinBounds(p, depth, limit))
        return false;
    // A record built at the push was built after the token was re-sorted.
    const bool keyReady = x.keyReady;
    x.keyReady = false;
    unsigned lastToken = 0;
    int lastDirection = 0;
    if (depth > 0) {
        const PushRecord& last = x.pushHistory[depth - 1];
        lastToken = last.token;
        lastDirection = last.direction;
        if (!keyReady)
            p.resortToken(lastToken);
    }
    if (x.storesAt(depth)) {
        if (!keyReady)
            p.buildStateRecord();
        if (!x.storeState())
            return false;
    }
    // A thread of a parallel search may stop here, or have its way down prescribed.
    if (x.crew != nullptr) [[unlikely]] {
        if (depth >= x.splitDepth)
            return splitHere(p);
        if (depth < x.forcedDepth) {
            const PushRecord& next = x.forcedPath[depth];
            return tryPush(p, next.token, next.direction);
        }
        if (x.sharedStates->defersAt(x.threadIndex, depth, x.claimDepth))
            return crewSearchChildren(p, lastToken, lastDirection);
    }
    if (x.corrals != nullptr) [[unlikely]]
        return pushCorralTokens(p, lastToken, lastDirection);
    return pushTokens<false>(p, lastToken, lastDirection, nullptr);
}

bool searchChildren(Position& p, unsigned lastToken, int lastDirection) {
    if (p.context->corrals != nullptr)
        return pushCorralTokens(p, lastToken, lastDirection);
    return pushTokens<false>(p, lastToken, lastDirection, nullptr);
}

namespace {

/// The push after one into a tunnel: the same token on in the same direction, with the tests
/// of a search node on the way but no choice and no stored state. The position depends on
/// the node where the macro began and its first push alone, so a stored state below still
/// stands for that position's subtree.
bool pushOnward(Position& q, unsigned token, int d) {
    SearchContext& x = *q.context;
    const std::uint32_t depth = x.depth;
    const std::uint32_t limit = x.pushLimit;
    // No home lies in a tunnel, so the bound is not 0 here; the depth stays within the limit
    // even so. The bounds that keep a record per depth keep one here too.
    if (depth == limit || !withinBounds(q, depth, limit))
        return false;
    // A parallel search may cut its tree inside a macro: whoever replays the line from its
    // first push comes the same way.
    if (x.crew != nullptr && depth >= x.splitDepth) [[unlikely]]
        return splitHere(q);
    if (plantedTunnelFaults.chargeOnePush) {
        ++x.pushLimit;
        const bool found = tryPush(q, token, d);
        --x.pushLimit;
        return found;
    }
    return tryPush(q, token, d);
}

} // namespace

bool tryPush(Position& p, unsigned token, int d) {
    SearchContext& x = *p.context;
    const unsigned from = p.tokens[token].cell;
    const int kind = pushKind(p, from, d);
    if (kind == 0 || !x.checkDeadEndPatterns(p, from, d))
        return false;
    if (x.depth >= x.depthLimit)
        stopTooDeep();
    const unsigned to = from + x.directionOffset[d];
    const bool onward = !x.tunnelMask.empty() && (x.tunnelMask[to] >> d & 1) != 0;

    x.pushHistory[x.depth] = {static_cast<Cell>(from), static_cast<std::int8_t>(d),
                              static_cast<std::uint8_t>(token)};
    ++x.depth;
    Position q(p, Position::ChildOf{});
    makePush(q, token, d);
    // The child's state record is ready now; in a table too large for the caches its slot is
    // fetched while the bound is brought up to date, so the lookup rarely waits for memory.
    if (!onward && x.storesAt(x.depth) &&
        (x.sharedStates != nullptr || x.states->outgrowsCaches())) {
        q.resortToken(token);
        q.buildStateRecord();
        x.prefetchState();
        x.keyReady = true;
    }
    x.updateLowerBound(q, q.tokens[token].slot, from);

    TableList saved;
    bool replaced = false;
    if (kind == 2 && x.dynamicOptimization) {
        markFrozen(q, from + x.directionOffset[d], d);
        if (!x.buildingTables) {
            q.resortToken(token);
            x.saveTables(saved);
            replaced = x.refreshTables(q);
            x.boundAfterPush(q);
        }
    }
    ++x.pushCount;

    const bool result = progressCheck(q) && (onward ? pushOnward(q, token, d) : searchFrom(q));
    x.keyReady = false;
    --x.depth;
    if (replaced)
        x.restoreTables(saved);
    return result;
}

} // namespace kravix
