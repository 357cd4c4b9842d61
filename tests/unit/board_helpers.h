// Small helpers shared by the unit tests: random mazes, the board changes of one push, and
// independent references (flood fill, lone-token game) to check the solver against.
#pragma once

#include "tables/position.h"
#include "tables/search_context.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace kravix::test {

/// A sealed random maze of w x h cells with the pusher, `tokens` tokens and `homes` homes on
/// distinct free cells (homes may lie under tokens or the pusher).
inline std::string randomMaze(std::mt19937& rng, unsigned w, unsigned h, unsigned tokens,
                              unsigned homes, unsigned wallPercent) {
    for (;;) {
        std::vector<char> g(static_cast<std::size_t>(w) * h, '#');
        std::vector<unsigned> floor;
        std::uniform_int_distribution<unsigned> percent(0, 99);
        for (unsigned r = 1; r + 1 < h; ++r)
            for (unsigned c = 1; c + 1 < w; ++c)
                if (percent(rng) >= wallPercent) {
                    g[r * w + c] = ' ';
                    floor.push_back(r * w + c);
                }
        if (floor.size() < tokens + 1 || floor.size() < homes)
            continue;
        std::shuffle(floor.begin(), floor.end(), rng);
        std::vector<bool> home(g.size());
        std::vector<unsigned> homeCells(floor.begin(), floor.end());
        std::shuffle(homeCells.begin(), homeCells.end(), rng);
        for (unsigned i = 0; i < homes; ++i)
            home[homeCells[i]] = true;
        for (unsigned c : floor)
            g[c] = home[c] ? '.' : ' ';
        g[floor[0]] = home[floor[0]] ? '+' : '@';
        for (unsigned i = 1; i <= tokens; ++i)
            g[floor[i]] = home[floor[i]] ? '*' : '$';
        std::string text;
        for (unsigned r = 0; r < h; ++r) {
            text.append(g.begin() + r * w, g.begin() + (r + 1) * w);
            text += '\n';
        }
        return text;
    }
}

/// Tests 2 to 4 of a push: the target and the pusher's cell are free, the pusher can get there.
inline bool canPush(const Position& p, unsigned token, int d) {
    const int o = p.context->directionOffset[d];
    const unsigned t = p.tokens[token].cell;
    const unsigned n = t + o, b = t - o;
    return !p.isBlocked(n) && !p.isBlocked(b) && p.cells[b].reach == p.cells[p.pusherCell].reach;
}

/// The board changes of one push in a child (the reach bytes are left to the caller).
inline void applyPush(Position& q, unsigned token, int d) {
    const unsigned t = q.tokens[token].cell;
    const unsigned n = t + q.context->directionOffset[d];
    q.moveFlags(t, n, CellToken);
    q.cells[n].reach = ReachNone;
    q.cells[t].reach = ReachPusher;
    q.moveFlags(q.pusherCell, t, CellPusher);
    q.pusherCell = static_cast<Cell>(t);
    q.tokens[token].cell = static_cast<Cell>(n);
}

/// Cells connected to `from` over floor cells that are not in `blocked`, by plain flooding.
inline std::vector<bool> floodFloor(const Position& p, unsigned from,
                                    const std::vector<bool>& blocked) {
    const std::uint32_t ncells = p.context->ncells;
    std::vector<bool> seen(ncells);
    std::vector<unsigned> todo{from};
    seen[from] = true;
    while (!todo.empty()) {
        const unsigned c = todo.back();
        todo.pop_back();
        for (int d = 0; d < 4; ++d) {
            const unsigned n = c + p.context->directionOffset[d];
            if (n < ncells && !seen[n] && (p.cells[n].flags & CellFloor) && !blocked[n]) {
                seen[n] = true;
                todo.push_back(n);
            }
        }
    }
    return seen;
}

} // namespace kravix::test
