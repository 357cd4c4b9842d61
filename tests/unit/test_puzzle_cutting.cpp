/*
 * Checks how a puzzle file is cut into one text per puzzle and what the layout scan makes of the
 * pieces. The tests build a file in a string, draw texts with nextPuzzleText until it returns
 * false, and compare them or hand them to scanLayout for its result code. One stream and one
 * PendingLine serve the whole loop, so what a call leaves behind reaches the next. The last two
 * tests use files of many megabytes, where repeated reading or full padding would show.
 */
#include "driver/file_run.h"
#include "text/layout_scan.h"
#include "text/puzzle_layout.h"
#include "types.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kravix {
namespace {

// Returns the texts in file order. The call that returns false must also leave text empty, so that
// no caller takes the last puzzle twice.
std::vector<std::string> cutAll(const std::string& file) {
    std::istringstream in(file);
    PendingLine pending;
    std::vector<std::string> texts;
    std::string text;
    while (nextPuzzleText(in, pending, text))
        texts.push_back(text);
    EXPECT_TRUE(text.empty());
    return texts;
}

// The cases fit one rule: a grid line starts with #, a space, _ or - and has a # somewhere.
// Comments are not cut first, so " ;#" counts although its # stands behind the semicolon.
TEST(GridLines, Recognition) {
    const struct {
        const char* line;
        bool grid;
    } cases[] = {
        {"#", true},        {"  #  ", true}, {"_#", true},   {"-x#", true},
        {" ;#", true},      {"", false},     {"   ", false}, {"x#", false},
        {"[Setup]", false}, {"; #", false},  {"\t#", false}, {"Label=#1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isGridLine(c.line), c.grid) << '"' << c.line << '"';
}

struct CutCase {
    const char* name;
    const char* file;
    std::vector<std::string> texts;
};

TEST(PuzzleCutting, TextsOfAFile) {
    // In the padding case the widest row has 8 characters. "_#@$.#" turns its outer _ into a wall,
    // which gives 6, and two walls added on the right make "##@$.###". The width is taken without
    // comments: "###;#######" counts 3 and grows to the 5 of the row below it.
    const CutCase cases[] = {
        {"no grid", "; nothing\n\n[Setup]\nLabel=x\n", {}},
        {"empty file", "", {}},
        {"one puzzle with sections and text before",
         "; credit\n\n#####\n#@$.#\n#####\n[Setup]\nLabel=One\n",
         {"; credit\n\n#####\n#@$.#\n#####\n[Setup]\nLabel=One\n"}},
        {"sections belong to the earlier grid",
         "####\n#@$.#\n[Setup]\nLabel=A\n\n#####\n#.$@#\n[Setup]\nLabel=B\n",
         {"#####\n#@$.#\n[Setup]\nLabel=A\n\n", "#####\n#.$@#\n[Setup]\nLabel=B\n"}},
        {"an empty line inside a grid starts a new puzzle",
         "###\n#@#\n\n#.#\n###\n",
         {"###\n#@#\n\n", "#.#\n###\n"}},
        {"row ends become walls and short rows are padded",
         "  ####  \n_#@$.#\n-#   #--\n  ##\n",
         {"########\n##@$.###\n##   ###\n########\n"}},
        {"inside characters are kept", "# -_ #\n", {"# -_ #\n"}},
        {"an all-outside row becomes walls", "#####\n   ;#\n", {"#####\n#####\n"}},
        {"comments are cut from grid rows only",
         "; a;b\n#####; x\n#@$.#;;\n####;\n;c;d\n",
         {"; a;b\n#####\n#@$.#\n#####\n;c;d\n"}},
        {"a comment does not count for the width", "###;#######\n#####\n", {"#####\n#####\n"}},
        {"no final line break", "#####\n#@$.#\n#####", {"#####\n#@$.#\n#####\n"}},
        {"carriage returns before line feeds",
         "; c\r\n #### \r\n#@$.#\r\n#####\r\n[Setup]\r\nLabel=A\r\n",
         {"; c\n######\n#@$.##\n######\n[Setup]\nLabel=A\n"}},
        {"a lone carriage return stays", "#####\r\r\n#@$.#\r\n", {"#####\r\n#@$.##\n"}},
        {"a carriage return that ends the file",
         "#####\r\n#@$.#\r\n#####\r",
         {"#####\n#@$.#\n#####\n"}},
    };
    for (const CutCase& c : cases)
        EXPECT_EQ(cutAll(c.file), c.texts) << c.name;
}

TEST(PuzzleCutting, NulAndHighBytesAreKept) {
    // The length is passed because the literal alone would end at its first NUL, after one byte.
    const std::string file("#\0#\xff#\n\xfe\0\n", 9);
    ASSERT_EQ(cutAll(file), std::vector<std::string>{file});
}

// What the scan makes of each puzzle of a file after cutting.
std::vector<int> scanAll(const std::string& file) {
    std::vector<int> codes;
    for (const std::string& text : cutAll(file)) {
        std::istringstream in(text);
        PuzzleLayout layout;
        codes.push_back(scanLayout(in, layout, true));
    }
    return codes;
}

TEST(PuzzleCutting, NormalisedGridsScan) {
    EXPECT_EQ(scanAll("  ####\n###  ####\n#     $ #\n# #  #$ #\n# . .#@ #\n#########\n"
                      "[Setup]\nLabel=Microban 3\n"
                      "; between\n"
                      "####\n# .#\n#  ###\n#*@  #\n#  $ #\n#  ###\n####\n"),
              (std::vector<int>{ResultOk, ResultOk}));
    // A row that ends in a token is sealed by its padding, but not when it is the widest.
    EXPECT_EQ(scanAll("######\n#@$.\n####\n"), std::vector<int>{ResultOk});
    // In the grid of width 6 above, the same row gets two walls behind its home. Here the width is
    // 4, nothing is added and the home stays on the edge.
    EXPECT_EQ(scanAll("####\n#@$.\n####\n"), std::vector<int>{ResultNotSealed});
}

TEST(PuzzleCutting, LargeFilesCutAndScanInOnePass) {
    // About 50 MB: many small puzzles, then one grid far beyond either cell limit whose rows
    // are of one length, then a grid with a multi-megabyte row.
    const std::string puzzle = "; a comment line of the puzzle\n#####\n#@$.#\n#####\n"
                               "[Setup]\nLabel=Small\n\n";
    std::string file;
    const std::size_t smallCount = 30 * 1024 * 1024 / puzzle.size();
    file.reserve(52 * 1024 * 1024);
    for (std::size_t i = 0; i < smallCount; ++i)
        file += puzzle;
    const std::string wideRow(4000, '#');
    for (int r = 0; r < 4000; ++r)
        file += wideRow + "\n";
    // The leading line break makes an empty line that ends the wide grid. Without it these rows
    // would join the 4000 above and the count would be one short.
    file += "\n#" + std::string(4 * 1024 * 1024, ' ') + "#\n#@$.#\n";

    std::istringstream in(file);
    PendingLine pending;
    std::string text;
    std::size_t count = 0;
    std::vector<int> lastCodes;
    while (nextPuzzleText(in, pending, text)) {
        ++count;
        std::istringstream scanText(text);
        PuzzleLayout layout;
        const int code = scanLayout(scanText, layout);
        // The assertion leaves the test at the first bad small puzzle instead of reporting up to
        // 449389 of them. The codes of the two big grids are kept for the check after the loop.
        if (count <= smallCount) {
            ASSERT_EQ(code, ResultOk) << count;
        } else {
            lastCodes.push_back(code);
        }
    }
    EXPECT_EQ(count, smallCount + 2);
    // The wide grid is all walls; the last one's widest row is open at the top.
    EXPECT_EQ(lastCodes, (std::vector<int>{ResultTooManyCells, ResultNotSealed}));
}

TEST(PuzzleCutting, HugeRaggedGridsAreLeftUnpaddedButScanAsPadded) {
    // Padding 20000 rows to a row of 8 MB would take 160 GB; such a grid cannot be a puzzle,
    // and it answers what the padded grid would. Only the first row is padded.
    const std::string wide(8 * 1024 * 1024, '#');
    const struct {
        const char* name;
        std::string first, middle, last;
        int code;
    } cases[] = {
        {"too many cells", "###", "# #", "###", ResultTooManyCells},
        {"short rows ending in a home are sealed by their padding", "###", "# $.", "###",
         ResultTooManyCells},
        {"a rule of an earlier row still comes first", "###", "#@#", "###", ResultManyPushers},
        {"the last row open", "###", "# #", "#-.", ResultNotSealed},
        {"an illegal character", "###", "# #", "#?", ResultIllegalCharacter},
    };
    for (const auto& c : cases) {
        std::string file = c.first + "\n" + wide + "\n";
        for (int r = 0; r < 20000; ++r)
            file += c.middle + "\n";
        file += c.last + "\n";
        const std::vector<std::string> texts = cutAll(file);
        ASSERT_EQ(texts.size(), 1u) << c.name;
        const std::string padded = c.first + std::string(wide.size() - c.first.size(), '#');
        EXPECT_EQ(texts[0].substr(0, padded.size() + 1), padded + "\n") << c.name;
        // Padding the 3 characters of the first row adds wide.size() - 3 bytes, so the bound has 3
        // bytes to spare. One more padded row would add about 8 MB and break it.
        EXPECT_LT(texts[0].size(), file.size() + wide.size()) << c.name;
        std::istringstream in(texts[0]);
        PuzzleLayout layout;
        EXPECT_EQ(scanLayout(in, layout, true), c.code) << c.name;
        // Read strictly, the unpadded rows do not match.
        std::istringstream strict(texts[0]);
        // The same text needs a second stream, since the first scan has consumed its own.
        if (c.code == ResultTooManyCells) {
            EXPECT_EQ(scanLayout(strict, layout), ResultColumnMismatch) << c.name;
        }
    }
}

} // namespace
} // namespace kravix
