// The table of the tokens outside the homes' room: every entry, for one token and for two,
// against a search forwards from that very start, which pushes the tokens to the doors and
// takes each off once there.
#include "tables/maze_pairs.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <string>
#include <vector>

namespace kravix {
namespace {

/// A board in the table's own terms: '#' wall, ' ' floor, 'r' the room, 'd' a door, 'x' a
/// dead cell.
struct Board {
    explicit Board(const std::vector<std::string>& rows) : width(static_cast<int>(rows[0].size())) {
        for (const std::string& row : rows)
            for (const char ch : row) {
                open.push_back(ch != '#');
                room.push_back(ch == 'r');
                door.push_back(ch == 'd');
                dead.push_back(ch == 'x');
            }
        offset[0] = -1;
        offset[1] = -width;
        offset[2] = 1;
        offset[3] = width;
    }
    bool counted(int c) const { return open[c] && !room[c] && !door[c] && !dead[c]; }

    int width;
    std::vector<std::uint8_t> open, room, door, dead;
    int offset[4];
};

constexpr int Gone = -1;

/// The fewest pushes from tokens on a and b (b Gone for one token) and the pusher on `pusher`
/// until every token has stood on a door, by breadth-first search forwards; -1 if never.
int reference(const Board& board, int a, int b, int pusher) {
    const int n = static_cast<int>(board.open.size());
    // A state: the two tokens' cells shifted by one (0 for gone), and the pusher's cell.
    auto key = [n](int x, int y, int p) { return ((x + 1) * (n + 1) + (y + 1)) * n + p; };
    std::vector<int> best(static_cast<std::size_t>(n + 1) * (n + 1) * n, -1);
    std::deque<std::array<int, 4>> queue; // x, y, pusher, pushes
    queue.push_back({a, b, pusher, 0});
    while (!queue.empty()) {
        const auto [x, y, p, pushes] = queue.front();
        queue.pop_front();
        int& seen = best[key(x, y, p)];
        if (seen >= 0)
            continue;
        seen = pushes;
        if (x == Gone && y == Gone)
            return pushes;
        for (const int o : board.offset) {
            const int step = p + o;
            if (!board.open[step])
                continue;
            if (step != x && step != y) {
                queue.push_front({x, y, step, pushes});
                continue;
            }
            const int other = step == x ? y : x;
            const int to = step + o;
            if (to == other || !(board.counted(to) || board.door[to]))
                continue;
            const int moved = board.door[to] ? Gone : to;
            queue.push_back({moved, other, step, pushes + 1});
        }
    }
    return -1;
}

int entry(std::uint32_t v) {
    return v == MazePairs::Unreachable ? -1 : static_cast<int>(v);
}

struct TableCase {
    const char* name;
    std::vector<std::string> rows;
    /// A pair whose entry exceeds its two singles somewhere: the pair table then adds to them.
    bool pairsBeatSingles;
};

TEST(MazePairs, EveryEntryIsTheFewestPushesToTheDoors) {
    const std::vector<TableCase> cases = {
        // Two tokens in one corridor: the one nearer the door goes first, and neither needs
        // a push more than alone.
        {"a corridor", {"##########", "#      dr#", "##########"}, false},
        {"an open field with one door",
         {"#########", "#     ###", "#     ###", "#     dr#", "#     ###", "#########"},
         true},
        // The pusher must walk round to the far side, or cannot at all.
        {"a field with a pillar and two doors",
         {"##########", "#   #  dr#", "#      #r#", "# #  # #r#", "#      dr#", "##########"},
         true},
        {"dead cells along the walls",
         {"#########", "#xxxxx###", "#x    dr#", "#x   x###", "#xxxxx###", "#########"},
         true},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Board board(c.rows);
        const MazePairs table(board.open, board.dead, board.room, board.door, board.offset,
                              1u << 20);
        ASSERT_TRUE(table.hasPairs());
        const int n = static_cast<int>(board.open.size());
        unsigned counted = 0, beaten = 0;
        for (int a = 0; a < n; ++a) {
            if (!board.counted(a))
                continue;
            ++counted;
            for (int p = 0; p < n; ++p) {
                if (!board.open[p] || p == a)
                    continue;
                const int alone = entry(table.single(a, p));
                ASSERT_EQ(alone, reference(board, a, Gone, p)) << a << " pusher " << p;
                for (int b = a + 1; b < n; ++b) {
                    if (!board.counted(b) || p == b)
                        continue;
                    const int both = entry(table.pair(a, b, p));
                    ASSERT_EQ(both, reference(board, a, b, p)) << a << "," << b << " pusher " << p;
                    ASSERT_EQ(both, entry(table.pair(b, a, p)));
                    const int other = entry(table.single(b, p));
                    if (both >= 0 && alone >= 0 && other >= 0)
                        beaten += both > alone + other;
                }
            }
        }
        EXPECT_EQ(table.countedCells(), counted);
        EXPECT_EQ(beaten > 0, c.pairsBeatSingles);
    }
}

// Without room for the pairs, the singles are still built, and right.
TEST(MazePairs, PairsThatDoNotFitLeaveTheSingles) {
    const Board board({"#########", "#     ###", "#  #  dr#", "#     ###", "#########"});
    const MazePairs table(board.open, board.dead, board.room, board.door, board.offset, 100);
    EXPECT_FALSE(table.hasPairs());
    const int n = static_cast<int>(board.open.size());
    for (int a = 0; a < n; ++a)
        for (int p = 0; p < n; ++p)
            if (board.counted(a) && board.open[p] && p != a) {
                ASSERT_EQ(entry(table.single(a, p)), reference(board, a, Gone, p));
            }
}

} // namespace
} // namespace kravix
