// Test support: a plain breadth-first search over pushes, the yardstick for the solver's push
// counts on small puzzles. Slow and simple on purpose.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace kravix::support {

/// What fewestPushes answers when it met more than maxStates states before it could decide.
inline constexpr int GaveUp = -2;

/// The fewest pushes that bring every token home, or -1 when none is found within maxPushes.
inline int fewestPushes(const std::vector<std::string>& grid, int maxPushes,
                        std::size_t maxStates = static_cast<std::size_t>(-1)) {
    const int rows = static_cast<int>(grid.size());
    int cols = 0;
    for (const auto& row : grid)
        cols = std::max(cols, static_cast<int>(row.size()));
    const int cells = rows * cols;
    // Cells start as walls, so the missing end of a short row is closed and not floor.
    std::vector<char> wall(cells, 1), home(cells, 0);
    std::vector<int> tokens;
    // The grid must hold a pusher, since reach() uses this cell as an index.
    int pusher = -1;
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
    // Neighbours are plain index steps: left, up, right, down. Nothing checks for a change of row,
    // so walls must close the board at its left and right edges.
    const int offset[4] = {-1, -cols, 1, cols};
    // Flood fill of the cells the pusher can walk to from `from` without pushing; walls and tokens
    // stop it.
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
    // Homes may outnumber tokens, and a grid without tokens counts as solved.
    auto solved = [&](const std::vector<int>& t) {
        return std::all_of(t.begin(), t.end(), [&](int x) { return home[x] != 0; });
    };
    using State = std::pair<std::vector<int>, int>; // sorted tokens, smallest reachable cell
    // Sorting makes tokens interchangeable, and the smallest reachable cell stands for the
    // pusher's whole region. Positions that differ only by a walk thus become one state. The reach
    // map is returned too, so that expanding the state needs no second fill.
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
    // The frontier holds the states first met after exactly `pushes` pushes, so the first solved
    // one has the fewest.
    for (int pushes = 0; pushes <= maxPushes && !frontier.empty(); ++pushes) {
        std::vector<std::pair<State, std::vector<char>>> next;
        for (const auto& [state, seen] : frontier) {
            if (solved(state.first))
                return pushes;
            for (std::size_t k = 0; k < state.first.size(); ++k)
                for (int o : offset) {
                    // With the token at 12 and a step of 1, it goes to 13 and the pusher must be
                    // able to stand at 11.
                    const int from = state.first[k], to = from + o, behind = from - o;
                    if (behind < 0 || behind >= cells || !seen[behind] || to < 0 || to >= cells ||
                        wall[to])
                        continue;
                    if (std::find(state.first.begin(), state.first.end(), to) != state.first.end())
                        continue;
                    std::vector<int> moved = state.first;
                    moved[k] = to;
                    // After the push the pusher stands on the cell the token left.
                    auto child = canonical(moved, from);
                    // A state met before was reached with no more pushes than now, so it is
                    // dropped.
                    if (met.insert(child.first).second)
                        next.push_back(std::move(child));
                    // With a maxStates of 100, the 101st state ends the search, even if a solution
                    // waits unexamined in `next`.
                    if (met.size() > maxStates)
                        return GaveUp;
                }
        }
        frontier = std::move(next);
    }
    // Reached when no new states are left or when maxPushes is used up; the answer does not tell
    // which.
    return -1;
}

} // namespace kravix::support
