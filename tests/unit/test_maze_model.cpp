#include "board_helpers.h"
#include "puzzle_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace kravix::test {
namespace {

/// A sealed grid of w x h cells: pusher, token and home in the second row, floor elsewhere.
std::string sealedGrid(unsigned w, unsigned h) {
    std::string text;
    for (unsigned r = 0; r < h; ++r) {
        std::string row(w, ' ');
        row.front() = row.back() = '#';
        if (r == 0 || r + 1 == h)
            row.assign(w, '#');
        else if (r == 1)
            row.replace(1, 3, "@$.");
        text += row + '\n';
    }
    return text;
}

struct SizeCase {
    unsigned columns;
    unsigned rows;
    int expected;
};

class OversizedGrid : public testing::TestWithParam<SizeCase> {};

// More than 127 columns or rows: refused before any cell is written. Grids that the build's
// cell limit allows are real grids; the others only claim their size.
TEST_P(OversizedGrid, IsRefusedByTheBuilder) {
    const SizeCase sc = GetParam();
    const bool real = sc.columns * sc.rows <= CellLimit && sc.columns >= 4 && sc.rows >= 3;
    if (!real && sc.expected == ResultOk)
        GTEST_SKIP() << "no such grid in this build";
    FixtureOptions options;
    if (!real)
        options.adjust = [&](PuzzleLayout& l) {
            l.columns = sc.columns;
            l.rows = sc.rows;
        };
    PuzzleFixture f(real ? sealedGrid(sc.columns, sc.rows) : sealedGrid(5, 3), options);
    EXPECT_EQ(f.layout.columns, sc.columns);
    EXPECT_EQ(f.layout.rows, sc.rows);
    EXPECT_EQ(f.result, sc.expected);
    EXPECT_EQ(f.context().ncells, sc.columns * sc.rows);
}

INSTANTIATE_TEST_SUITE_P(Cases, OversizedGrid,
                         testing::Values(SizeCase{128, 3, 2}, SizeCase{10, 128, 3},
                                         SizeCase{128, 128, 2}, SizeCase{255, 1, 2},
                                         SizeCase{1, 200, 3}, SizeCase{127, 127, 0}));

struct MismatchCase {
    const char* what;
    std::uint32_t columns, rows, tokens, homes;
    int expected;
};

class TextAgainstScan : public testing::TestWithParam<MismatchCase> {};

// A text that does not match the scanned sizes is refused without writing past the board.
TEST_P(TextAgainstScan, IsRefused) {
    const MismatchCase mc = GetParam();
    FixtureOptions options;
    options.adjust = [&](PuzzleLayout& l) {
        l.columns += mc.columns;
        l.rows += mc.rows;
        l.tokenCount += mc.tokens;
        l.homeCount += mc.homes;
    };
    PuzzleFixture f("#######\n#@$ $ #\n# . . #\n#######\n", options);
    EXPECT_EQ(f.result, mc.expected) << mc.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextAgainstScan,
    testing::Values(MismatchCase{"narrower", static_cast<std::uint32_t>(-1), 0, 0, 0, 2},
                    MismatchCase{"wider", 1, 0, 0, 0, 2},
                    MismatchCase{"fewer rows", 0, static_cast<std::uint32_t>(-1), 0, 0, 3},
                    MismatchCase{"more rows", 0, 1, 0, 0, 3},
                    MismatchCase{"fewer tokens", 0, 0, static_cast<std::uint32_t>(-1), 0, 9},
                    MismatchCase{"more tokens", 0, 0, 1, 1, 9},
                    MismatchCase{"more homes", 0, 0, 0, 1, 9}));

TEST(MazeModel, TokenLimitCoversTokensAndHomes) {
    PuzzleLayout layout;
    layout.tokenCount = layout.homeCount = 255;
    EXPECT_TRUE(withinTokenLimit(layout));
    layout.homeCount = 256;
    EXPECT_FALSE(withinTokenLimit(layout));
    layout.tokenCount = 256;
    EXPECT_FALSE(withinTokenLimit(layout));
    layout.homeCount = 255;
    EXPECT_FALSE(withinTokenLimit(layout));
}

TEST(MazeModel, CellsTokensAndReachAfterReading) {
    PuzzleFixture f("########\n"
                    "#+ $*#.#\n"
                    "#  $ ###\n"
                    "########\n");
    ASSERT_EQ(f.result, 0);
    const Position& p = f.root();
    struct Expect {
        unsigned column, row;
        std::uint8_t flags; ///< without CellDead and CellLocked
        std::uint8_t reach;
    };
    for (const Expect e : {Expect{0, 0, CellWall, 0}, Expect{1, 1, 0x16, 1}, Expect{2, 1, 0x02, 1},
                           Expect{3, 1, 0x0A, 0}, Expect{4, 1, 0x0E, 0}, Expect{5, 1, CellWall, 0},
                           // Enclosed cells keep reach 2.
                           Expect{6, 1, 0x06, 2}, Expect{2, 2, 0x02, 1}, Expect{3, 2, 0x0A, 0},
                           Expect{4, 2, 0x02, 2}}) {
        const CellEntry c = p.cells[f.cell(e.column, e.row)];
        EXPECT_EQ(c.flags & ~(CellDead | CellLocked), e.flags) << e.column << "," << e.row;
        EXPECT_EQ(c.reach, e.reach) << e.column << "," << e.row;
    }
    EXPECT_EQ(p.pusherCell, f.cell(1, 1));
    // Tokens in reading order, ranks and slots the identity.
    const unsigned cells[] = {f.cell(3, 1), f.cell(4, 1), f.cell(3, 2)};
    for (unsigned t = 0; t < 3; ++t) {
        EXPECT_EQ(p.tokens[t].cell, cells[t]);
        EXPECT_EQ(p.tokens[t].rank, t);
        EXPECT_EQ(p.tokens[t].tokenAtRank, t);
    }
    EXPECT_EQ(*f.context().homeCells,
              (std::vector<Cell>{static_cast<Cell>(f.cell(1, 1)), static_cast<Cell>(f.cell(4, 1)),
                                 static_cast<Cell>(f.cell(6, 1))}));
    EXPECT_EQ(f.context().floorCells->back(), 0);
}

bool isCorner(const Position& p, unsigned c) {
    const int* off = p.context->directionOffset;
    for (int d = 0; d < 4; ++d)
        if ((p.cells[c + off[d]].flags & CellWall) &&
            (p.cells[c + off[(d + 1) & 3]].flags & CellWall))
            return true;
    return false;
}

// On random puzzles with two or more tokens: dead exactly where no home is in reach, every
// corner that is not a home among them, no home dead, and cell 0 clear.
TEST(MazeModel, DeadCellsOnRandomPuzzles) {
    std::mt19937 rng(5);
    for (int maze = 0; maze < 200; ++maze) {
        std::uniform_int_distribution<unsigned> size(5, 10), tokens(2, 4), walls(5, 35);
        const unsigned n = tokens(rng);
        PuzzleFixture f(randomMaze(rng, size(rng), size(rng), n, n, walls(rng)));
        ASSERT_EQ(f.result, 0);
        const Position& p = f.root();
        EXPECT_EQ(p.cells[0].flags, CellWall);
        for (const Cell* c = f.context().floorCells->data(); *c != 0; ++c) {
            const std::uint8_t flags = p.cells[*c].flags;
            EXPECT_EQ((flags & CellDead) != 0, f.context().minDistance(*c) == Infinity)
                << f.text << *c;
            if (flags & CellHome) {
                EXPECT_FALSE(flags & CellDead) << f.text << *c;
            } else if (isCorner(p, *c)) {
                EXPECT_TRUE(flags & CellDead) << f.text << *c;
            }
        }
    }
}

struct LineCase {
    const char* grid;
    bool locked; ///< row 1 is a locked line
};

class LockedLine : public testing::TestWithParam<LineCase> {};

// Row 1 runs along the top wall between two walls; nothing on it can be pushed off the wall.
TEST_P(LockedLine, AlongTheWall) {
    const LineCase lc = GetParam();
    PuzzleFixture f(lc.grid);
    ASSERT_EQ(f.result, 0);
    const Position& p = f.root();
    EXPECT_FALSE(p.cells[0].flags & CellDead);
    for (unsigned column = 1; column + 1 < f.layout.columns; ++column) {
        const std::uint8_t flags = p.cells[f.cell(column, 1)].flags;
        if (flags & CellDead) {
            EXPECT_FALSE(flags & CellLocked) << column;
        } else {
            EXPECT_EQ((flags & CellLocked) != 0, lc.locked) << column;
        }
    }
    EXPECT_TRUE(p.cells[f.cell(1, 1)].flags & CellDead);
    // Nothing off the line is locked.
    for (std::uint32_t c = 2 * f.layout.columns; c < f.context().ncells; ++c)
        EXPECT_FALSE(p.cells[c].flags & CellLocked) << c;
}

INSTANTIATE_TEST_SUITE_P(Cases, LockedLine,
                         testing::Values(
                             // One token and one home on the line.
                             LineCase{"#########\n"
                                      "#  $ .  #\n"
                                      "#       #\n"
                                      "#  $ .  #\n"
                                      "#@      #\n"
                                      "#########\n",
                                      true},
                             // The home without a token.
                             LineCase{"#########\n"
                                      "#    .  #\n"
                                      "#  $    #\n"
                                      "#  $ .  #\n"
                                      "#@      #\n"
                                      "#########\n",
                                      false},
                             // Two homes for one token.
                             LineCase{"#########\n"
                                      "#  $ . .#\n"
                                      "#       #\n"
                                      "#  $    #\n"
                                      "#@      #\n"
                                      "#########\n",
                                      false}));

} // namespace
} // namespace kravix::test
