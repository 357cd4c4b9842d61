// Test support: small random puzzles of the shapes where a careless pruning rule goes wrong:
// rooms joined by one-cell doors, straight corridors that are the only way between two rooms,
// pairs of corridors that make a loop, bent corridors and dead-end corridors, with homes in the
// rooms and in the corridors, now and then more homes than tokens, and unsolvable ones. Each
// comes with the fewest pushes of the reference search (reference_solver.h), which decides
// every one of them quickly. Draws from a fixed seed the same way on every platform.
#pragma once

#include "support/reference_solver.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kravix::support {

/// What a puzzle's fewest pushes is when it has no solution within the push cap.
inline constexpr int Unsolvable = -1;

struct RoomPuzzle {
    std::string name; ///< the shape, how it was made and its index, for failure messages
    std::vector<std::string> rows; ///< equal lengths, walled all round
    int fewest = Unsolvable;       ///< the reference's fewest pushes
};

/// Draws only through the engine's own output and %, whose results the standard fixes, unlike
/// those of the distributions.
class RoomDraw {
public:
    explicit RoomDraw(std::uint32_t seed) : engine(seed) {}
    int below(int n) { return static_cast<int>(engine() % static_cast<std::uint32_t>(n)); }
    int between(int low, int high) { return low + below(high - low + 1); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T>
    T pick(const std::vector<T>& from) {
        return from[static_cast<std::size_t>(below(static_cast<int>(from.size())))];
    }

private:
    std::mt19937 engine;
};

/// The 8 images of a grid under rotations and mirrors; image 0 is the grid itself. Rows must
/// be of equal length.
inline std::vector<std::string> transformedRows(const std::vector<std::string>& rows, int image) {
    const int h = static_cast<int>(rows.size());
    const int w = h == 0 ? 0 : static_cast<int>(rows[0].size());
    const bool swap = (image & 4) != 0;
    std::vector<std::string> out(static_cast<std::size_t>(swap ? w : h),
                                 std::string(static_cast<std::size_t>(swap ? h : w), ' '));
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            int rr = (image & 1) ? h - 1 - r : r;
            int cc = (image & 2) ? w - 1 - c : c;
            if (swap)
                std::swap(rr, cc);
            out[static_cast<std::size_t>(rr)][static_cast<std::size_t>(cc)] =
                rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
        }
    return out;
}

namespace room_detail {

/// A board being carved out of solid wall.
struct Carving {
    int rows = 0, cols = 0;
    std::vector<char> floor, home, token;
    int pusher = -1;

    Carving(int r, int c)
        : rows(r), cols(c), floor(static_cast<std::size_t>(r * c), 0),
          home(static_cast<std::size_t>(r * c), 0), token(static_cast<std::size_t>(r * c), 0) {}
    int at(int r, int c) const { return r * cols + c; }
    bool inner(int r, int c) const { return r > 0 && c > 0 && r < rows - 1 && c < cols - 1; }
    void room(int r0, int c0, int r1, int c1) {
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                floor[static_cast<std::size_t>(at(r, c))] = 1;
    }
    int floorNeighbours(int i) const {
        int n = 0;
        for (int o : {-1, 1, -cols, cols})
            n += floor[static_cast<std::size_t>(i + o)];
        return n;
    }
    std::vector<int> cellsWhere(bool narrow) const {
        std::vector<int> cells;
        for (int i = 0; i < rows * cols; ++i)
            if (floor[static_cast<std::size_t>(i)] && (floorNeighbours(i) <= 2) == narrow)
                cells.push_back(i);
        return cells;
    }
    bool free(int i) const {
        return floor[static_cast<std::size_t>(i)] && !token[static_cast<std::size_t>(i)];
    }
    std::vector<char> reach(int from) const {
        std::vector<char> seen(floor.size(), 0);
        std::vector<int> stack{from};
        seen[static_cast<std::size_t>(from)] = 1;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            for (int o : {-1, 1, -cols, cols})
                if (free(i + o) && !seen[static_cast<std::size_t>(i + o)]) {
                    seen[static_cast<std::size_t>(i + o)] = 1;
                    stack.push_back(i + o);
                }
        }
        return seen;
    }
    bool connected() const {
        int first = -1, count = 0;
        for (int i = 0; i < rows * cols; ++i)
            if (floor[static_cast<std::size_t>(i)]) {
                first = first < 0 ? i : first;
                ++count;
            }
        if (first < 0)
            return false;
        const std::vector<char> seen = reach(first);
        return std::count(seen.begin(), seen.end(), 1) == count;
    }
    /// The rows, cut down to the floor and one wall round it.
    std::vector<std::string> grid() const {
        int top = rows, bottom = 0, left = cols, right = 0;
        for (int i = 0; i < rows * cols; ++i)
            if (floor[static_cast<std::size_t>(i)]) {
                top = std::min(top, i / cols);
                bottom = std::max(bottom, i / cols);
                left = std::min(left, i % cols);
                right = std::max(right, i % cols);
            }
        std::vector<std::string> out;
        for (int r = top - 1; r <= bottom + 1; ++r) {
            std::string row;
            for (int c = left - 1; c <= right + 1; ++c) {
                const auto i = static_cast<std::size_t>(at(r, c));
                if (!floor[i])
                    row += '#';
                else if (static_cast<int>(i) == pusher)
                    row += home[i] ? '+' : '@';
                else if (token[i])
                    row += home[i] ? '*' : '$';
                else
                    row += home[i] ? '.' : ' ';
            }
            out.push_back(row);
        }
        return out;
    }
};

/// A room's rows, two at least (the board has three inner rows or more).
inline void tallEnough(int& top, int& bottom) {
    if (bottom > top)
        return;
    if (top > 1)
        --top;
    else
        ++bottom;
}

/// Two or three rooms side by side, each wall between them crossed by one door cell; `spare`
/// rows of wall below them.
inline Carving doors(RoomDraw& draw, int spare) {
    const bool three = draw.chance(35);
    const int rooms = three ? 3 : 2;
    std::vector<int> widths{draw.between(2, three ? 2 : 4)};
    while (static_cast<int>(widths.size()) < rooms)
        widths.push_back(draw.between(2, three ? 2 : 7 - widths[0]));
    int cols = 2 + rooms - 1;
    for (int w : widths)
        cols += w;
    Carving b(draw.between(5, 8 - spare) + spare, cols);
    const int h = b.rows - 2 - spare;
    int c0 = 1, doorRow = draw.between(1, h);
    for (int i = 0; i < rooms; ++i) {
        // Each room spans the door rows on either side of it.
        int top = draw.between(1, doorRow), bottom = draw.between(doorRow, h);
        tallEnough(top, bottom);
        const int nextDoor = i + 1 < rooms ? draw.between(top, bottom) : doorRow;
        b.room(top, c0, bottom, c0 + widths[i] - 1);
        c0 += widths[i];
        if (i + 1 < rooms) {
            b.floor[static_cast<std::size_t>(b.at(nextDoor, c0))] = 1;
            doorRow = nextDoor;
            ++c0;
        }
    }
    return b;
}

/// Two rooms joined by one straight corridor (a bridge: without it they are apart) or by two
/// (a loop: neither is a bridge).
inline Carving corridors(RoomDraw& draw, bool loop) {
    const int left = draw.between(2, 3), right = draw.between(2, 3);
    const int length = draw.between(2, 10 - 2 - left - right);
    Carving b(draw.between(loop ? 6 : 5, 9), 2 + left + length + right);
    const int h = b.rows - 2;
    const int r1 = draw.between(1, loop ? h - 2 : h);
    const int r2 = loop ? draw.between(r1 + 2, h) : r1;
    auto span = [&](int& top, int& bottom) {
        top = draw.between(1, r1);
        bottom = draw.between(r2, h);
        tallEnough(top, bottom);
    };
    int top, bottom;
    span(top, bottom);
    b.room(top, 1, bottom, left);
    span(top, bottom);
    b.room(top, 1 + left + length, bottom, b.cols - 2);
    b.room(r1, 1 + left, r1, left + length);
    b.room(r2, 1 + left, r2, left + length);
    return b;
}

/// A room at the top left and one at the bottom right, joined by a corridor with one bend.
inline Carving bent(RoomDraw& draw) {
    const int aw = draw.between(2, 3), ah = draw.between(2, 3);
    const int bw = draw.between(2, 3), bh = draw.between(2, 3);
    const int across = draw.between(1, 2), down = draw.between(1, 2);
    Carving b(2 + ah + down + bh, 2 + aw + across + bw);
    b.room(1, 1, ah, aw);
    const int bTop = 1 + ah + down, bLeft = 1 + aw + across;
    b.room(bTop, bLeft, b.rows - 2, b.cols - 2);
    const int row = draw.between(1, ah), col = draw.between(bLeft, b.cols - 2);
    b.room(row, aw + 1, row, col);
    b.room(row, col, bTop - 1, col);
    return b;
}

/// One room, with wall beside it on one or two sides for a dead end to go into.
inline Carving oneRoom(RoomDraw& draw) {
    const int h = draw.between(3, 4), w = draw.between(3, 5);
    Carving b(2 + h + draw.between(2, 4), 2 + w + draw.between(0, 3));
    b.room(1, 1, h, w);
    return b;
}

/// A dead-end corridor of two to four cells, straight or bent, out of a room's wall; false when
/// no place was found.
inline bool addDeadEnd(RoomDraw& draw, Carving& b) {
    const int offset[4] = {-1, -b.cols, 1, b.cols};
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::vector<int> cells = b.cellsWhere(false);
        if (cells.empty())
            return false;
        int cell = draw.pick(cells), d = draw.below(4);
        const int length = draw.between(2, 4), bendAt = draw.chance(40) ? draw.between(1, 2) : -1;
        std::vector<int> carved;
        bool fits = true;
        for (int step = 0; step < length && fits; ++step) {
            if (step == bendAt)
                d = (d + (draw.chance(50) ? 1 : 3)) % 4;
            const int next = cell + offset[d];
            fits = !b.floor[static_cast<std::size_t>(next)] &&
                   b.inner(next / b.cols, next % b.cols) && b.floorNeighbours(next) == 1;
            if (fits) {
                b.floor[static_cast<std::size_t>(next)] = 1;
                carved.push_back(next);
                cell = next;
            }
        }
        if (fits)
            return true;
        for (int c : carved)
            b.floor[static_cast<std::size_t>(c)] = 0;
    }
    return false;
}

/// Walls a room cell or two, as long as the floor stays in one piece.
inline void addPillars(RoomDraw& draw, Carving& b) {
    for (int n = draw.between(1, 2); n > 0; --n) {
        const std::vector<int> cells = b.cellsWhere(false);
        if (cells.empty())
            return;
        const int cell = draw.pick(cells);
        b.floor[static_cast<std::size_t>(cell)] = 0;
        if (!b.connected())
            b.floor[static_cast<std::size_t>(cell)] = 1;
    }
}

/// A floor cell off the tokens and homes given, a narrow one (door, corridor) with the chance
/// given when there is one; -1 when there is none at all.
inline int drawCell(RoomDraw& draw, const Carving& b, const std::vector<char>& taken,
                    int narrowPercent) {
    std::vector<int> narrow, wide;
    for (int i : b.cellsWhere(true))
        if (!taken[static_cast<std::size_t>(i)])
            narrow.push_back(i);
    for (int i : b.cellsWhere(false))
        if (!taken[static_cast<std::size_t>(i)])
            wide.push_back(i);
    if (!narrow.empty() && (wide.empty() || draw.chance(narrowPercent)))
        return draw.pick(narrow);
    return wide.empty() ? -1 : draw.pick(wide);
}

} // namespace room_detail

/// Limits of the generator.
struct RoomPuzzleLimits {
    int pushCap = 254;             ///< pushes beyond which a puzzle counts as unsolvable
    int maxPulls = 20;             ///< reverse pushes of a pulled puzzle
    std::size_t maxStates = 20000; ///< a puzzle whose reference search meets more is drawn again
};

/// `count` puzzles drawn from `seed`, each with its reference answer. Most are pulled back from
/// a solved board by up to maxPulls reverse pushes (so solvable within that many); the others
/// are scattered, and about nine in ten of those cannot be solved. With pushCap the build's
/// largest push limit, "unsolvable" means what the solver's no-solution answer means; on boards
/// this small it is the reference search running out of states.
inline std::vector<RoomPuzzle> roomPuzzles(std::uint32_t seed, int count,
                                           const RoomPuzzleLimits& limits = {}) {
    using namespace room_detail;
    RoomDraw draw(seed);
    std::vector<RoomPuzzle> puzzles;
    while (static_cast<int>(puzzles.size()) < count) {
        const int shape = draw.below(6);
        static const char* const shapeNames[] = {"doors", "bridge",   "loop",
                                                 "bent",  "dead end", "doors, dead end"};
        Carving b = shape == 0 || shape == 5 ? doors(draw, shape == 5 ? 3 : 0)
                    : shape == 1             ? corridors(draw, false)
                    : shape == 2             ? corridors(draw, true)
                    : shape == 3             ? bent(draw)
                                             : oneRoom(draw);
        if (shape >= 4 && !addDeadEnd(draw, b))
            continue;
        if (draw.chance(30))
            addPillars(draw, b);
        const bool pulled = draw.chance(85);
        const int tokens = pulled ? draw.between(2, 5) : draw.between(2, 3);
        // Spare homes with more than three tokens make the 8-bit build's dead-end analysis slow.
        const int homes = tokens + (tokens <= 3 && draw.chance(25) ? draw.between(1, 2) : 0);
        const int floorCells =
            static_cast<int>(b.cellsWhere(true).size() + b.cellsWhere(false).size());
        if (floorCells < homes + tokens + 3)
            continue;
        std::vector<int> homeCells;
        for (int i = 0; i < homes; ++i) {
            homeCells.push_back(drawCell(draw, b, b.home, 40));
            b.home[static_cast<std::size_t>(homeCells.back())] = 1;
        }
        for (int i = 0; i < tokens; ++i) {
            const int cell =
                pulled ? homeCells[static_cast<std::size_t>(i)] : drawCell(draw, b, b.token, 30);
            b.token[static_cast<std::size_t>(cell)] = 1;
        }
        std::vector<char> occupied = b.token;
        b.pusher = drawCell(draw, b, occupied, 20);
        int pulls = 0;
        if (pulled) {
            // A token at c with the pusher able to stand at c + o and to step back to c + 2o is
            // pulled onto c + o; the same pull again, often, carries tokens through doors and
            // along corridors.
            const int offset[4] = {-1, -b.cols, 1, b.cols};
            const int wanted = draw.between(3, limits.maxPulls);
            std::pair<int, int> last{-1, 0};
            for (; pulls < wanted; ++pulls) {
                const std::vector<char> reach = b.reach(b.pusher);
                std::vector<std::pair<int, int>> moves;
                for (int c = 0; c < b.rows * b.cols; ++c)
                    for (int o : offset)
                        if (b.token[static_cast<std::size_t>(c)] &&
                            reach[static_cast<std::size_t>(c + o)] && b.free(c + 2 * o))
                            moves.push_back({c, o});
                if (moves.empty())
                    break;
                const bool again = std::find(moves.begin(), moves.end(), last) != moves.end();
                const auto [c, o] = again && draw.chance(60) ? last : draw.pick(moves);
                b.token[static_cast<std::size_t>(c)] = 0;
                b.token[static_cast<std::size_t>(c + o)] = 1;
                b.pusher = c + 2 * o;
                last = {c + o, o};
            }
            // Stuck early: the pusher shut itself in, which would make most puzzles trivial.
            if (pulls < (wanted + 1) / 2)
                continue;
        }
        RoomPuzzle puzzle;
        puzzle.rows = b.grid();
        // A pulled puzzle has a solution of at most `pulls` pushes, so the search need not go
        // further; a scattered one is searched to the cap, which mostly means exhausting it.
        puzzle.fewest =
            fewestPushes(puzzle.rows, pulled ? pulls : limits.pushCap, limits.maxStates);
        if (puzzle.fewest == GaveUp || puzzle.fewest == 0)
            continue;
        // Rotated and mirrored, so that every shape comes in every direction.
        puzzle.rows = transformedRows(puzzle.rows, draw.below(8));
        puzzle.name = std::string(shapeNames[shape]) + "; " +
                      (pulled ? std::to_string(pulls) + " pulls" : std::string("scattered")) +
                      "; #" + std::to_string(puzzles.size());
        puzzles.push_back(std::move(puzzle));
    }
    return puzzles;
}

} // namespace kravix::support
