/*
 * Checks scanLayout on small puzzle texts: which result code a text gives, which fault is reported
 * when there are several, and what is left in the PuzzleLayout. The scan helpers wrap a string in
 * a stream, and sealedGrid builds valid grids of a chosen size, some of which are then damaged on
 * purpose. Sizes are derived from CellLimit, 65535 or 255 depending on the build, so the same
 * tests hold for both. The last test ties the result codes to their messages.
 */
#include "text/layout_scan.h"
#include "text/puzzle_layout.h"
#include "types.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace kravix {
namespace {

int scan(const std::string& text, PuzzleLayout& layout) {
    std::istringstream in(text);
    return scanLayout(in, layout);
}

int scan(const std::string& text) {
    PuzzleLayout layout;
    return scan(text, layout);
}

struct ScanCase {
    const char* name;
    const char* text;
    int code;
};

// Each case also shows which check comes first when a text breaks several rules.
TEST(LayoutScan, ResultCodesAndTheirOrder) {
    // Characters are judged as they are read, before the row's length: "#@@." is one cell shorter
    // than the row above but reports the second pusher. Length comes before the closing wall, so
    // the six cells of "#@$.  " are a mismatch, not an open side. A missing pusher is reported
    // before missing tokens.
    const ScanCase cases[] = {
        {"valid", "#####\n#@$.#\n#####\n", ResultOk},
        {"comments and empty lines before the grid", "\n; title\n\n#####\n#@$.#\n#####\n",
         ResultOk},
        {"a section ends the grid", "#####\n#@$.#\n#####\n[Setup]\n   \nx\n", ResultOk},
        {"comment and empty line inside the grid", "#####\n;x\n\n#@$.#; c\n#####;\n", ResultOk},
        {"more homes than tokens", "######\n#@$..#\n######\n", ResultOk},
        {"other spellings", "#######\n#p t x#\n#  T  #\n#######\n", ResultOk},
        {"no rows at all", "; only a comment\n\n", ResultZeroColumns},
        {"empty text", "", ResultZeroColumns},
        {"row length differs", "#####\n#@$.#\n####\n", ResultColumnMismatch},
        {"length before the row end", "#####\n#@$.  \n", ResultColumnMismatch},
        {"length after a second pusher", "#####\n#@@.\n", ResultManyPushers},
        {"two pushers", "#####\n#@$+#\n#####\n", ResultManyPushers},
        {"p and P", "######\n#p$.P#\n######\n", ResultManyPushers},
        {"illegal character inside a row", "#####\n#@\t.#\n#####\n", ResultIllegalCharacter},
        {"byte above 127 inside a row", "#####\n#@\xe9.#\n#####\n", ResultIllegalCharacter},
        {"letter before the grid", "Level\n#####\n#@$.#\n#####\n", ResultIllegalCharacter},
        {"T before the grid", "Tobble\n#####\n#@$.#\n#####\n", ResultNotSealed},
        {"carriage return inside a row", "#####\n#@$.#\r\n#####\n", ResultIllegalCharacter},
        {"row starts with floor", "#####\n @$.#\n#####\n", ResultNotSealed},
        {"row ends with floor", "#####\n#@$. \n#####\n", ResultNotSealed},
        {"top row not all walls", "## ##\n#@$.#\n#####\n", ResultNotSealed},
        {"bottom row not all walls", "#####\n#@$.#\n## ##\n", ResultNotSealed},
        {"line of spaces below the grid", "#####\n#@$.#\n#####\n   \n", ResultNotSealed},
        {"dash line below the grid", "#####\n#@$.#\n#####\n-- notes\n", ResultNotSealed},
        {"bottom row before the size", "#####\n#@$.#\n#   #\n", ResultNotSealed},
        {"no pusher and no token", "#####\n#  .#\n#####\n", ResultNoPusher},
        {"no token", "#####\n#@ .#\n#####\n", ResultZeroTokens},
        {"more tokens than homes", "######\n#@$$.#\n######\n", ResultTokenHomeMismatch},
    };
    for (const ScanCase& c : cases)
        EXPECT_EQ(scan(c.text), c.code) << c.name;
}

TEST(LayoutScan, MeasuresTheGrid) {
    PuzzleLayout layout;
    layout.parity = 1;
    // Comment and section lines add no rows. The tokens are '$' and '*'; the homes are two '.'
    // plus the cells under '*' and '+', which makes four.
    ASSERT_EQ(scan("; comment\n#######\n# $ *.#\n# +  .#\n#######\n[Setup]\n", layout), ResultOk);
    EXPECT_EQ(layout.columns, 7u);
    EXPECT_EQ(layout.rows, 4u);
    EXPECT_EQ(layout.tokenCount, 2u);
    EXPECT_EQ(layout.homeCount, 4u);
}

TEST(LayoutScan, ParityOfTokensAgainstHomes) {
    // The parity is that of S, the row and column sums of the tokens minus those of the homes. In
    // the second case S = 3 - 4 = -1, which must give 1, not the -1 that % yields in C++. In the
    // last the '+' brings a home of its own: S = 3 - (2 + 5) = -4, so 0.
    const struct {
        const char* text;
        int parity;
    } cases[] = {
        // Token at row 1, column 2; home at row 1, column 4: S = 3 - 5.
        {"######\n#@$ .#\n######\n", 0},
        {"#####\n#@$.#\n#####\n", 1},
        // A token on a home cell and a pusher on a home cell change nothing but the home.
        {"######\n#@$ .#\n#*   #\n######\n", 0},
        {"######\n#+$  #\n######\n", 1},
        {"######\n#+$ .#\n######\n", 0},
    };
    for (const auto& c : cases) {
        PuzzleLayout layout;
        ASSERT_EQ(scan(c.text, layout), ResultOk) << c.text;
        EXPECT_EQ(layout.parity, c.parity) << c.text;
    }
}

TEST(LayoutScan, FailureClearsTheCounts) {
    PuzzleLayout layout;
    // The nonzero start shows that old counts are wiped. The missing token is certain only after
    // the whole grid has been read, so counts gathered on the way must go too.
    layout.columns = layout.rows = layout.homeCount = layout.tokenCount = 9;
    EXPECT_EQ(scan("#####\n#@ .#\n#####\n", layout), ResultZeroTokens);
    EXPECT_EQ(layout.columns, 0u);
    EXPECT_EQ(layout.rows, 0u);
    EXPECT_EQ(layout.homeCount, 0u);
    EXPECT_EQ(layout.tokenCount, 0u);
}

/// A sealed grid of `columns` x `rows` cells with a pusher, a token and a home inside.
std::string sealedGrid(std::size_t columns, std::size_t rows) {
    const std::string wall(columns, '#');
    std::string inside(columns, ' ');
    inside.front() = inside.back() = '#';
    std::string first = inside;
    // Needs at least 5 columns, as cells 1 to 3 would otherwise overwrite the right wall.
    first.replace(1, 3, "@$.");
    std::string text = wall;
    text.append("\n").append(first).append("\n");
    // The two walls and the first inner row already make three rows, so this adds rows - 3 more,
    // and a smaller request still gives three.
    for (std::size_t r = 2; r + 1 < rows; ++r)
        text.append(inside).append("\n");
    return text.append(wall).append("\n");
}

TEST(LayoutScan, CellLimitOfTheBuild) {
    // Both widths: W x H at the limit is accepted, one cell more is too many.
    const struct {
        std::size_t columns;
        std::size_t rows;
    } atLimit[] = {{5, CellLimit / 5}, {CellLimit / 3, 3}, {CellLimit / 15, 15}};
    for (const auto& size : atLimit) {
        // The divisions must leave no remainder, or the grid would stay below the limit. 3, 5 and
        // 15 divide both limits: 65535 = 5 x 13107 and 255 = 5 x 51.
        ASSERT_EQ(size.columns * size.rows, static_cast<std::size_t>(CellLimit));
        PuzzleLayout layout;
        EXPECT_EQ(scan(sealedGrid(size.columns, size.rows), layout), ResultOk) << size.columns;
        EXPECT_EQ(layout.columns * layout.rows, CellLimit);
    }
    // CellLimit + 1 is a power of two in both builds: 65536 = 256 x 256, 256 = 16 x 16.
    const std::size_t side = CellLimit == 65535 ? 256 : 16;
    EXPECT_EQ(scan(sealedGrid(side, side)), ResultTooManyCells);
    EXPECT_EQ(scan(sealedGrid(CellLimit + 1, 3)), ResultTooManyCells);
    EXPECT_EQ(scan(sealedGrid(CellLimit / 3, 4)), ResultTooManyCells);

    // Of the final checks, the bottom row comes before the size and the size before the rest.
    std::string noPusher = sealedGrid(side, side);
    noPusher[noPusher.find('@')] = ' ';
    EXPECT_EQ(scan(noPusher), ResultTooManyCells);
    std::string openBottom = noPusher;
    // The text ends with the corner wall and a line feed, so size - 3 is the cell beside the
    // corner. The row still starts and ends with a wall, and only a check of the whole bottom row
    // finds the gap.
    openBottom[openBottom.size() - 3] = ' ';
    EXPECT_EQ(scan(openBottom), ResultNotSealed);
}

TEST(ResultText, EveryCode) {
    // The index is the result code, so the order here must follow the codes 0 to 13. Numbers just
    // outside that range give an empty text.
    const char* const texts[] = {"",
                                 "No solution",
                                 "Column count mismatch",
                                 "Row count mismatch",
                                 "Zero columns defined",
                                 "Zero tokens defined",
                                 "Location of Tobble not specified",
                                 "Multiple Tobble locations specified",
                                 "Illegal character in layout",
                                 "Token count/home-cell count mismatch",
                                 TooManyCellsText,
                                 "Perimeter not sealed",
                                 "Max. search depth invalid",
                                 "<aborted by user>"};
    for (int code = 0; code <= 13; ++code)
        EXPECT_STREQ(resultText(code), texts[code]) << code;
    EXPECT_STREQ(resultText(-1), "");
    EXPECT_STREQ(resultText(14), "");
    const std::string tooMany = TooManyCellsText;
    EXPECT_TRUE(tooMany == "Too many cells in puzzle" ||
                tooMany == "Too many cells in puzzle; try LKravix.exe");
    // Two truth values have to agree: the shorter message goes with the larger limit, the longer
    // one with the smaller.
    EXPECT_EQ(tooMany == "Too many cells in puzzle", CellLimit == 65535);
}

} // namespace
} // namespace kravix
