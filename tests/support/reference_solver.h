// Test support: a plain breadth-first search over pushes, the yardstick for the solver's push
// counts on small puzzles, and a search by pushes and then moves over every exact pusher cell,
// the yardstick of Moves=fewest. Slow and simple on purpose.
#pragma once

#include <algorithm>
#include <queue>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kravix::support {

/// What fewestPushes answers when it met more than maxStates states before it could decide.
inline constexpr int GaveUp = -2;

/// A grid's cells, row after row, as both searches read it.
struct Board {
    explicit Board(const std::vector<std::string>& grid) {
        const int rows = static_cast<int>(grid.size());
        for (const auto& row : grid)
            cols = std::max(cols, static_cast<int>(row.size()));
        cells = rows * cols;
        wall.assign(cells, 1);
        home.assign(cells, 0);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < static_cast<int>(grid[r].size()); ++c) {
                const char ch = grid[r][c];
                const int i = r * cols + c;
                wall[i] = ch == '#';
                home[i] = std::string(".x*T+P").find(ch) != std::string::npos;
                if (std::string("$t*T").find(ch) != std::string::npos)
                    tokens.push_back(i);
                if (std::string("@p+P").find(ch) != std::string::npos)
                    pusher = i;
            }
    }
    int cols = 0;
    int cells = 0;
    std::vector<char> wall, home;
    std::vector<int> tokens;
    int pusher = -1;
};

/// The fewest pushes that bring every token home, or -1 when none is found within maxPushes.
inline int fewestPushes(const std::vector<std::string>& grid, int maxPushes,
                        std::size_t maxStates = static_cast<std::size_t>(-1)) {
    const Board board(grid);
    const int cells = board.cells;
    const std::vector<char>& wall = board.wall;
    const std::vector<char>& home = board.home;
    const std::vector<int>& tokens = board.tokens;
    const int pusher = board.pusher;
    const int offset[4] = {-1, -board.cols, 1, board.cols};
    auto reach = [&](const std::vector<int>& t, int from) {
        std::vector<char> seen(cells, 0), blocked(wall);
        for (int x : t)
            blocked[x] = 1;
        std::vector<int> stack{from};
        seen[from] = 1;
        while (!stack.empty()) {
            const int x = stack.back();
            stack.pop_back();
            for (int o : offset) {
                const int y = x + o;
                if (y >= 0 && y < cells && !blocked[y] && !seen[y]) {
                    seen[y] = 1;
                    stack.push_back(y);
                }
            }
        }
        return seen;
    };
    auto solved = [&](const std::vector<int>& t) {
        return std::all_of(t.begin(), t.end(), [&](int x) { return home[x] != 0; });
    };
    using State = std::pair<std::vector<int>, int>; // sorted tokens, smallest reachable cell
    auto canonical = [&](std::vector<int> t, int p) {
        std::sort(t.begin(), t.end());
        const auto seen = reach(t, p);
        const int least = static_cast<int>(std::find(seen.begin(), seen.end(), 1) - seen.begin());
        return std::make_pair(State{t, least}, seen);
    };
    std::set<State> met;
    auto start = canonical(tokens, pusher);
    std::vector<std::pair<State, std::vector<char>>> frontier{start};
    met.insert(start.first);
    for (int pushes = 0; pushes <= maxPushes && !frontier.empty(); ++pushes) {
        std::vector<std::pair<State, std::vector<char>>> next;
        for (const auto& [state, seen] : frontier) {
            if (solved(state.first))
                return pushes;
            for (std::size_t k = 0; k < state.first.size(); ++k)
                for (int o : offset) {
                    const int from = state.first[k], to = from + o, behind = from - o;
                    if (behind < 0 || behind >= cells || !seen[behind] || to < 0 || to >= cells ||
                        wall[to])
                        continue;
                    if (std::find(state.first.begin(), state.first.end(), to) != state.first.end())
                        continue;
                    std::vector<int> moved = state.first;
                    moved[k] = to;
                    auto child = canonical(moved, from);
                    if (met.insert(child.first).second)
                        next.push_back(std::move(child));
                    if (met.size() > maxStates)
                        return GaveUp;
                }
        }
        frontier = std::move(next);
    }
    return -1;
}

/// Fewest pushes, and fewest moves (walking steps and pushes) among the solutions with that many
/// pushes: a Dijkstra search over (tokens, exact pusher cell) after each push, ordered by
/// (pushes, moves), with the shortest walk before each push. {-1, -1} when no solution has
/// at most maxPushes pushes; {GaveUp, GaveUp} beyond maxStates states.
inline std::pair<int, int>
fewestPushesThenMoves(const std::vector<std::string>& grid, int maxPushes,
                      std::size_t maxStates = static_cast<std::size_t>(-1)) {
    const Board board(grid);
    const int cells = board.cells;
    const std::vector<char>& wall = board.wall;
    const std::vector<char>& home = board.home;
    std::vector<int> start = board.tokens;
    const int pusher = board.pusher;
    const int offset[4] = {-1, -board.cols, 1, board.cols};
    auto inside = [&](int i) { return i >= 0 && i < cells; };
    // A token in a corner off the homes never moves again: the one cut that keeps it exact.
    auto dead = [&](int i) {
        if (home[i])
            return false;
        for (int d = 0; d < 4; ++d) {
            const int a = i + offset[d], b = i + offset[(d + 1) % 4];
            if ((!inside(a) || wall[a]) && (!inside(b) || wall[b]))
                return true;
        }
        return false;
    };
    // A state: the sorted token cells, then the pusher's cell.
    using State = std::vector<int>;
    struct Hash {
        std::size_t operator()(const State& s) const {
            std::size_t h = 0;
            for (int v : s)
                h = h * 1000003u + static_cast<std::size_t>(v);
            return h;
        }
    };
    std::unordered_map<State, std::pair<int, int>, Hash> best;
    using Entry = std::tuple<int, int, State>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    std::sort(start.begin(), start.end());
    State first = start;
    first.push_back(pusher);
    best[first] = {0, 0};
    open.emplace(0, 0, first);
    while (!open.empty()) {
        auto [pushes, moves, state] = open.top();
        open.pop();
        if (best[state] != std::make_pair(pushes, moves))
            continue;
        const std::vector<int> tokens(state.begin(), state.end() - 1);
        if (std::all_of(tokens.begin(), tokens.end(), [&](int t) { return home[t] != 0; }))
            return {pushes, moves};
        if (pushes == maxPushes)
            continue;
        std::vector<char> blocked(wall);
        for (int t : tokens)
            blocked[t] = 1;
        std::vector<int> walk(cells, -1);
        std::vector<int> queue{state.back()};
        walk[state.back()] = 0;
        for (std::size_t q = 0; q < queue.size(); ++q)
            for (int o : offset) {
                const int y = queue[q] + o;
                if (inside(y) && !blocked[y] && walk[y] < 0) {
                    walk[y] = walk[queue[q]] + 1;
                    queue.push_back(y);
                }
            }
        for (std::size_t k = 0; k < tokens.size(); ++k)
            for (int o : offset) {
                const int from = tokens[k], to = from + o, behind = from - o;
                if (!inside(behind) || walk[behind] < 0 || !inside(to) || blocked[to] || dead(to))
                    continue;
                State child = tokens;
                child[k] = to;
                std::sort(child.begin(), child.end());
                child.push_back(from);
                const std::pair<int, int> cost{pushes + 1, moves + walk[behind] + 1};
                const auto found = best.find(child);
                if (found != best.end() && found->second <= cost)
                    continue;
                best[child] = cost;
                open.emplace(cost.first, cost.second, std::move(child));
                if (best.size() > maxStates)
                    return {GaveUp, GaveUp};
            }
    }
    return {-1, -1};
}

} // namespace kravix::support
