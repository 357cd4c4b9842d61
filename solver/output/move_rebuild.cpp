#include "output/move_rebuild.h"

#include "tables/position.h"
#include "tables/search_context.h"

namespace kravix {

namespace {

struct WalkCost {
    std::uint32_t length;
    std::uint32_t turns;
};

/// One call of the walk search that is still under way: the cell it stands on, the direction
/// it came in (tried first), the next of the four directions to try, and what the step it is
/// waiting for changed.
struct WalkFrame {
    std::uint32_t cell;
    int start;
    int next;
    int direction; ///< of the step whose search is under way
    bool turned;   ///< that step turned
    bool waiting;  ///< a step's search is under way
    std::uint32_t result;
};

struct WalkQuery {
    std::uint32_t target;
    std::uint32_t length;
    std::uint32_t turns;
    std::vector<std::int32_t>& path;
    std::vector<WalkCost>& best;
    std::vector<WalkFrame>& frames; ///< reserved for a walk over every cell
};

/// Enters the pusher's cell, having come in direction `start`: true, with the call's result
/// in `h`, when the call ends at once; false when its frame was pushed.
bool enterWalkCell(const Position& w, WalkQuery& q, int start, std::uint32_t& h) {
    const std::uint32_t none = w.context->ncells;
    h = none;
    if (q.length == none)
        return true;
    const unsigned current = w.pusherCell;
    const WalkCost label = q.best[current];
    if (q.length > label.length || (q.length == label.length && q.turns > label.turns))
        return true;
    q.best[current] = {q.length, q.turns};
    if (current == q.target) {
        h = q.length;
        return true;
    }
    q.frames.push_back(WalkFrame{current, start, 0, 0, false, false, none});
    return false;
}

/// Depth first with a best (length, turns) label per cell. A branch that ties the label goes
/// on, so among equal walks the last one found wins; the order of the directions decides which
/// of several equal walks is printed. A walk may wind through every cell before it turns back,
/// so the depth first search keeps its calls in `q.frames` rather than on the stack.
std::uint32_t findWalk(Position& w, WalkQuery& q) {
    const SearchContext& x = *w.context;
    const std::uint32_t none = x.ncells;
    q.frames.clear();
    std::uint32_t h = none; // the result of the call that ended last
    if (enterWalkCell(w, q, 0, h))
        return h;
    for (;;) {
        WalkFrame& f = q.frames.back();
        if (f.waiting) {
            f.waiting = false;
            --q.length;
            q.turns -= f.turned;
            if (h != none) {
                f.result = h;
                q.path[q.length] = f.direction;
            }
        }
        if (f.next == 4) {
            h = f.result;
            q.frames.pop_back();
            if (q.frames.empty())
                return h;
            continue;
        }
        const int i = (f.start + f.next++) & 3;
        const unsigned next = f.cell + x.directionOffset[i];
        if (w.cells[next].flags & CellBlocked)
            continue;
        w.moveFlags(w.pusherCell, next, CellPusher);
        w.pusherCell = static_cast<Cell>(next);
        f.turned = q.length > 0 && i != f.start;
        q.turns += f.turned;
        ++q.length;
        f.direction = i;
        f.waiting = true;
        // Reserved room: pushing a frame moves none, so f stays valid until the loop fetches
        // the top again.
        enterWalkCell(w, q, i, h);
    }
}

} // namespace

bool rebuildMoves(Position& work, MoveList& out) {
    const SearchContext& x = *work.context;
    const std::uint32_t none = x.ncells;
    const unsigned n = x.depth != 0 ? x.depth : x.solutionLength;
    out.clear();
    std::vector<std::int32_t> path(none, 0);
    std::vector<WalkCost> best;
    std::vector<WalkFrame> frames;
    frames.reserve(static_cast<std::size_t>(none) + 1);
    for (unsigned i = 0; i < n; ++i) {
        const PushRecord& push = x.pushHistory[i];
        const int o = x.directionOffset[push.direction];
        const unsigned target = push.cell - o;
        best.assign(none, WalkCost{none, 0});
        const unsigned origin = work.pusherCell;
        WalkQuery q{target, 0, 0, path, best, frames};
        const std::uint32_t h = findWalk(work, q);
        work.moveFlags(work.pusherCell, origin, CellPusher);
        work.pusherCell = static_cast<Cell>(origin);
        if (h == none)
            return false;
        out.insert(out.end(), path.begin(), path.begin() + h);
        out.push_back(-(push.direction + 1));

        const unsigned from = work.tokens[push.token].cell;
        const unsigned to = from + o;
        work.cells[from].flags &= static_cast<std::uint8_t>(~CellToken);
        work.cells[to].flags |= CellToken;
        work.cells[to].reach = ReachNone;
        work.cells[from].reach = ReachPusher;
        work.moveFlags(work.pusherCell, from, CellPusher);
        work.pusherCell = static_cast<Cell>(from);
        work.tokens[push.token].cell = static_cast<Cell>(to);
        if (!work.reachStillExact(from, to, push.direction))
            work.recomputeReach();
    }
    return true;
}

} // namespace kravix
