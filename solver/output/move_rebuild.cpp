#include "output/move_rebuild.h"

#include "puzzle/position.h"
#include "tables/search_context.h"

namespace kravix {

namespace {

struct WalkCost {
    std::uint32_t length;
    std::uint32_t turns;
};

struct WalkQuery {
    std::uint32_t target;
    std::uint32_t length;
    std::uint32_t turns;
    std::vector<std::int32_t>& path;
    std::vector<WalkCost>& best;
};

/// Depth first with a best (length, turns) label per cell. A branch that ties the label goes
/// on, so among equal walks the last one found wins; the order of the directions decides which
/// of several equal walks is printed.
std::uint32_t findWalk(Position& w, WalkQuery& q, int start) {
    const std::uint32_t none = w.context->ncells;
    if (q.length == none)
        return none;
    const unsigned current = w.pusherCell;
    const WalkCost label = q.best[current];
    if (q.length > label.length || (q.length == label.length && q.turns > label.turns))
        return none;
    q.best[current] = {q.length, q.turns};
    if (current == q.target)
        return q.length;
    std::uint32_t result = none;
    for (int k = 0; k < 4; ++k) {
        const int i = (start + k) & 3;
        const unsigned next = current + w.context->directionOffset[i];
        if (w.cells[next].flags & CellBlocked)
            continue;
        w.moveFlags(w.pusherCell, next, CellPusher);
        w.pusherCell = static_cast<Cell>(next);
        const bool turned = q.length > 0 && i != start;
        q.turns += turned;
        ++q.length;
        const std::uint32_t h = findWalk(w, q, i);
        --q.length;
        q.turns -= turned;
        if (h != none) {
            result = h;
            q.path[q.length] = i;
        }
    }
    return result;
}

} // namespace

bool rebuildMoves(Position& work, MoveList& out) {
    const SearchContext& x = *work.context;
    const std::uint32_t none = x.ncells;
    const unsigned n = x.depth != 0 ? x.depth : x.solutionLength;
    out.clear();
    std::vector<std::int32_t> path(none, 0);
    std::vector<WalkCost> best;
    for (unsigned i = 0; i < n; ++i) {
        const PushRecord& push = x.pushHistory[i];
        const int o = x.directionOffset[push.direction];
        const unsigned target = push.cell - o;
        best.assign(none, WalkCost{none, 0});
        const unsigned origin = work.pusherCell;
        WalkQuery q{target, 0, 0, path, best};
        const std::uint32_t h = findWalk(work, q, 0);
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
