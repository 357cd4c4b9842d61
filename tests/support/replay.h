// Test support: replays a printed move string on a puzzle grid, independently of the solver.
#pragma once

#include <string>
#include <vector>

namespace kravix::support {

// Replays a move string cell by cell on a copied map and reports whether each move was legal and
// left the tokens home. The text to replay can come from movesFromOutput, which cuts the letters
// out of a printed listing. The map is split into three tables: walls and homes stay fixed, while
// tokens move with the pushes. The first illegal move ends the replay with an error and ok still
// false, and pushes then holds the count reached so far.
struct ReplayResult {
    bool ok = false;   ///< every move legal and every token home at the end
    int pushes = 0;    ///< upper-case moves made
    std::string error; ///< why it failed
};

/// The grid rows use the layout characters (#, space, ., $, *, @, +; also - _ x t T p P).
inline ReplayResult replayMoves(const std::vector<std::string>& grid, const std::string& moves) {
    ReplayResult result;
    std::vector<std::string> g = grid;
    // Without a player character both stay -1, and the first valid letter then fails as a walk
    // into a wall. With several, the last one in reading order counts.
    int pr = -1, pc = -1;
    auto isToken = [](char c) { return c == '$' || c == 't' || c == '*' || c == 'T'; };
    auto isHome = [](char c) {
        return c == '.' || c == 'x' || c == '*' || c == 'T' || c == '+' || c == 'P';
    };
    std::vector<std::vector<bool>> token(g.size()), home(g.size()), wall(g.size());
    for (std::size_t r = 0; r < g.size(); ++r) {
        for (std::size_t c = 0; c < g[r].size(); ++c) {
            const char ch = g[r][c];
            token[r].push_back(isToken(ch));
            home[r].push_back(isHome(ch));
            wall[r].push_back(ch == '#');
            if (ch == '@' || ch == 'p' || ch == '+' || ch == 'P') {
                pr = static_cast<int>(r);
                pc = static_cast<int>(c);
            }
        }
    }
    // The row is tested before g[r] is used, and rows may differ in length.
    auto inside = [&](int r, int c) {
        return r >= 0 && c >= 0 && r < static_cast<int>(g.size()) &&
               c < static_cast<int>(g[r].size());
    };
    const std::string letters = "lurd";
    const int dr[4] = {0, -1, 0, 1}, dc[4] = {-1, 0, 1, 0};
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const char m = moves[i];
        const bool push = m >= 'A' && m <= 'Z';
        // The index found here also selects the step: 'U' becomes 'u', index 1, so row -1 and
        // column 0.
        const auto d = letters.find(static_cast<char>(push ? m - 'A' + 'a' : m));
        if (d == std::string::npos) {
            result.error = "bad letter at move " + std::to_string(i);
            return result;
        }
        const int nr = pr + dr[d], nc = pc + dc[d];
        if (!inside(nr, nc) || wall[nr][nc]) {
            result.error = "walk into a wall at move " + std::to_string(i);
            return result;
        }
        // The case of the letter must agree with the map: upper case needs a token on the next
        // cell, lower case needs none.
        if (token[nr][nc] != push) {
            result.error = (push ? "push without a token" : "walk onto a token") +
                           std::string(" at move ") + std::to_string(i);
            return result;
        }
        if (push) {
            const int tr = nr + dr[d], tc = nc + dc[d];
            if (!inside(tr, tc) || wall[tr][tc] || token[tr][tc]) {
                result.error = "blocked push at move " + std::to_string(i);
                return result;
            }
            token[nr][nc] = false;
            token[tr][tc] = true;
            ++result.pushes;
        }
        pr = nr;
        pc = nc;
    }
    // Homes without a token are accepted; only a token off a home fails. An empty move string is
    // judged here by the starting position.
    for (std::size_t r = 0; r < g.size(); ++r)
        for (std::size_t c = 0; c < g[r].size(); ++c)
            if (token[r][c] && !home[r][c]) {
                result.error = "a token is not home at the end";
                return result;
            }
    result.ok = true;
    return result;
}

/// Collects the letters printed after "Solution moves: " up to the next empty line.
inline std::string movesFromOutput(const std::string& output) {
    const auto at = output.find("Solution moves: ");
    if (at == std::string::npos)
        return {};
    std::string moves;
    // The rest of the heading line is skipped, so letters are taken from the next line on.
    auto line = output.find('\n', at);
    while (line != std::string::npos) {
        const auto end = output.find('\n', line + 1);
        // A last line without a line feed is taken to the end of the text, and npos then ends the
        // loop.
        const std::string text =
            output.substr(line + 1, end == std::string::npos ? end : end - line - 1);
        if (text.empty())
            break;
        for (char c : text)
            if (c != ' ')
                moves += c;
        line = end;
    }
    return moves;
}

} // namespace kravix::support
