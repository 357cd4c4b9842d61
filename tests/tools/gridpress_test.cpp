// gridpress end to end: the console text, the exit status and the exact bytes of "output.bin".
#include "tool_run.h"

#include <array>
#include <string_view>

namespace tooltest {
namespace {

const std::string Banner = "GRIDPRESS v.0.1 - converts TXT files to MSX Crateline levels\n";

std::string closingLines(int levels, int written) {
    return std::to_string(levels) + ": 0 vs 0 (nan%)\n" + std::to_string(written) + " niveles OK\n";
}

// An 8 x 8 frame drawn with the level characters, row 0 first.
using Frame = std::array<std::string_view, 8>;

int codeOf(char c) {
    return static_cast<int>(std::string_view(" .$*#@+").find(c));
}

// The record of a frame: its inner 6 x 6 cells as 3-bit fields, most significant bit first,
// padded with zero bits to 14 bytes.
Bytes record(const Frame& frame) {
    Bytes bytes(14, 0);
    int bit = 0;
    for (int row = 1; row <= 6; ++row)
        for (int column = 1; column <= 6; ++column)
            for (int k = 2; k >= 0; --k, ++bit)
                if ((codeOf(frame[row][column]) >> k) & 1)
                    bytes[bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
    return bytes;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Frame AllWall = {"########", "########", "########", "########",
                       "########", "########", "########", "########"};

// A small level that appears in several inputs, and where it lands.
const std::string SmallLevel = "#####\n#@$.#\n#####\n";
const Frame SmallLevelFrame = {"########", "########", "########", "##@$.###",
                               "########", "########", "########", "########"};

class GridpressTest : public ToolTest {
protected:
    RunResult convert(const std::string& text) {
        writeFile("levels.txt", text);
        RunResult result = run(GRIDPRESS_PATH, {"levels.txt"});
        EXPECT_TRUE(result.exitedNormally);
        EXPECT_EQ(result.err, "");
        return result;
    }
};

TEST_F(GridpressTest, WrongArgumentCountPrintsSyntaxAndFailsWithoutOutputFile) {
    writeFile("a.txt", SmallLevel);
    const std::vector<std::vector<std::string>> argLists = {{}, {"a.txt", "a.txt"}};
    for (const auto& args : argLists) {
        RunResult result = run(GRIDPRESS_PATH, args);
        EXPECT_EQ(result.out, Banner + "Syntax: GRIDPRESS [file.txt]\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(entries(), std::vector<std::string>{"a.txt"});
    }
}

TEST_F(GridpressTest, UnreadableInputFailsWithoutOutputFile) {
    std::filesystem::create_directory(file("folder"));
    for (const std::string name : {"missing.txt", "folder"}) {
        RunResult result = run(GRIDPRESS_PATH, {name});
        EXPECT_EQ(result.out, Banner + "Cannot open " + name + "\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_FALSE(exists("output.bin"));
    }
}

TEST_F(GridpressTest, OutputThatCannotBeCreatedStopsWithMessage) {
    std::filesystem::create_directory(file("output.bin"));
    RunResult result = convert(SmallLevel + "\n");
    EXPECT_EQ(result.out, Banner + "Cannot create output.bin\n");
    EXPECT_EQ(result.status, 1);
}

TEST_F(GridpressTest, ExistingOutputIsTruncatedEvenWithoutLevels) {
    writeFile("output.bin", std::string(100, 'x'));
    RunResult result = convert("\n; nothing here\n");
    EXPECT_EQ(result.out, Banner + closingLines(0, 0));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(readFile("output.bin"), Bytes{});
}

TEST_F(GridpressTest, CodesPackAsThreeBitFields) {
    struct Case {
        std::string text;
        Bytes bytes;
    };
    const Case cases[] = {
        // Frame row 3 holds 4 1 2 3 5 6 4 in columns 0 to 6; everything else is wall.
        {"#.$*@+#\n\n",
         {0x92, 0x49, 0x24, 0x92, 0x42, 0x9D, 0xD2, 0x49, 0x24, 0x92, 0x49, 0x24, 0x92, 0x40}},
        // All 36 inner cells wall: four groups of 0x92 0x49 0x24, then four cells and padding.
        {"######\n######\n######\n######\n######\n######\n\n",
         {0x92, 0x49, 0x24, 0x92, 0x49, 0x24, 0x92, 0x49, 0x24, 0x92, 0x49, 0x24, 0x92, 0x40}},
    };
    for (const Case& c : cases) {
        RunResult result = convert(c.text);
        EXPECT_EQ(result.out, Banner + closingLines(1, 1));
        EXPECT_EQ(readFile("output.bin"), c.bytes) << c.text;
    }
    EXPECT_EQ(record(AllWall), cases[1].bytes);
}

struct PlacementCase {
    const char* name;
    std::string text; // one level
    Frame frame;      // where it lands, walled
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class GridpressPlacement : public GridpressTest,
                           public testing::WithParamInterface<PlacementCase> {};

TEST_P(GridpressPlacement, LevelIsCentredAndWalled) {
    RunResult result = convert(GetParam().text + "\n");
    EXPECT_EQ(result.out, Banner + closingLines(1, 1));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(readFile("output.bin"), record(GetParam().frame));
}

const Frame SevenByFiveFrame = {"########", "########", "#.$ @ ##", "#  *  ##",
                                "# +.$ ##", "########", "########", "########"};

const PlacementCase PlacementCases[] = {
    // Odd margins leave the extra row at the bottom and the extra column on the right.
    {"SevenByFive", "#######\n#.$ @ #\n#  *  #\n# +.$ #\n#######\n", SevenByFiveFrame},
    {"LeadingSpaces", "  #######\n  #.$ @ #\n  #  *  #\n  # +.$ #\n  #######\n", SevenByFiveFrame},
    {"FillsTheFrame",
     "########\n#@ $ . #\n#      #\n#  ##  #\n#      #\n#  *   #\n# $  . #\n########\n",
     {"########", "#@ $ . #", "#      #", "#  ##  #", "#      #", "#  *   #", "# $  . #",
      "########"}},
    // Gaps in the level's own wall: after row 0 and column 0 are walled, fills from the top and
    // the left stop at once, so the gaps there stay floor; the fill through the right-hand gap
    // walls its row first, and the one through the bottom gap then stops under it.
    {"WallGaps",
     "## ###\n#    #\n  $  #\n#    \n#   .#\n### ##\n",
     {"########", "### ####", "##    ##", "#  $  ##", "########", "##  #.##", "########",
      "########"}},
    // A level that fills the frame lets the fills from the top and the left in through its gaps;
    // the one along row 2 stops at the token.
    {"GapsAtTheFrameEdge",
     "### ####\n#      #\n   $   #\n#      #\n#  .   #\n#      #\n#      #\n########\n",
     {"########", "#  #   #", "###$   #", "#      #", "#  .   #", "#      #", "#      #",
      "########"}},
    // Column 99 is the last one the working area holds.
    {"CellInLastColumn",
     std::string(99, ' ') + "@\n",
     {"########", "########", "########", "###@####", "########", "########", "########",
      "########"}},
    {"TrailingSpacesBeyondLastColumn",
     "@$." + std::string(300, ' ') + "\n",
     {"########", "########", "########", "##@$.###", "########", "########", "########",
      "########"}},
};

INSTANTIATE_TEST_SUITE_P(Levels, GridpressPlacement, testing::ValuesIn(PlacementCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GridpressTest, RecordsFollowOneAnotherInInputOrder) {
    RunResult result = convert("#.$*@+#\n\n" + SmallLevel + "\n\n\n######\n######\n######\n" +
                               "######\n######\n######\n\n");
    EXPECT_EQ(result.out, Banner + closingLines(3, 3));
    const Frame mixed = {"########", "########", "########", "#.$*@+##",
                         "########", "########", "########", "########"};
    EXPECT_EQ(readFile("output.bin"), record(mixed) + record(SmallLevelFrame) + record(AllWall));
    EXPECT_EQ(readFile("output.bin").size(), 42u);
}

std::string indented(const std::string& level, std::size_t columns) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t end; (end = level.find('\n', start)) != std::string::npos; start = end + 1)
        out += std::string(columns, ' ') + level.substr(start, end - start + 1);
    return out;
}

TEST_F(GridpressTest, AnIndentedLevelIsWrittenWhileItEndsBeforeColumn100) {
    RunResult result = convert(indented(SmallLevel, 95) + "\n");
    EXPECT_EQ(result.out, Banner + closingLines(1, 1));
    EXPECT_EQ(readFile("output.bin"), record(SmallLevelFrame));
}

TEST_F(GridpressTest, LevelsTooLargeAreCountedButNotWritten) {
    std::string hundredOneRows;
    for (int i = 0; i < 101; ++i)
        hundredOneRows += "#\n";
    const std::pair<const char*, std::string> cases[] = {
        {"nine columns", "#########\n#@$.    #\n#########\n"},
        {"nine rows", "###\n#@#\n#$#\n#.#\n# #\n# #\n# #\n# #\n###\n"},
        {"cell beyond column 99", std::string(100, ' ') + "@\n"},
        {"cell beyond column 99 in a long line",
         std::string(1, '@') + std::string(5000, ' ') + "$\n"},
        {"more than 100 rows", hundredOneRows},
        {"a small level indented to column 100", indented(SmallLevel, 100)},
    };
    for (const auto& [name, level] : cases) {
        RunResult result = convert(SmallLevel + "\n" + level + "\n" + SmallLevel + "\n");
        EXPECT_EQ(result.out, Banner + closingLines(3, 2)) << name;
        EXPECT_EQ(readFile("output.bin"), record(SmallLevelFrame) + record(SmallLevelFrame))
            << name;
    }
}

TEST_F(GridpressTest, BadCharacterReportsZeroBasedLineAndEndsTheLevel) {
    RunResult result = convert("#####\n#@$.#\n#-###\n#####\n\n");
    EXPECT_EQ(result.out, Banner + "Error in line 2 - skipped\n" + closingLines(2, 2));
    const Frame twoRows = {"########", "########", "########", "########",
                           "##@$.###", "########", "########", "########"};
    EXPECT_EQ(readFile("output.bin"), record(twoRows) + record(AllWall));
}

TEST_F(GridpressTest, CommentEndsTheLevelAndItsCellsStillWidenIt) {
    // The comment line after the first level holds 9 cells: that level becomes too wide.
    RunResult result =
        convert("; levels\n" + SmallLevel + "#########; wide\n" + SmallLevel + "; done\n\n");
    EXPECT_EQ(result.out, Banner + closingLines(2, 1));
    EXPECT_EQ(readFile("output.bin"), record(SmallLevelFrame));
}

TEST_F(GridpressTest, CarriageReturnLineEndsAreErrors) {
    RunResult result = convert("#####\r\n#@$.#\r\n#####\r\n\r\n");
    EXPECT_EQ(result.out, Banner + "Error in line 0 - skipped\n" + "Error in line 1 - skipped\n" +
                              "Error in line 2 - skipped\n" + "Error in line 3 - skipped\n" +
                              closingLines(0, 0));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(readFile("output.bin"), Bytes{});
}

// The closing lines appear only when the end of the input is met while the next level is looked
// for. A last line without a line feed ends as if it had one.
TEST_F(GridpressTest, EndOfInput) {
    const Frame oneRow = {"########", "########", "########", "##@$.###",
                          "########", "########", "########", "########"};
    struct Case {
        const char* name;
        std::string text;
        std::string out;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty input", "", Banner + closingLines(0, 0), {}},
        {"right after the last row", SmallLevel, Banner, record(SmallLevelFrame)},
        {"after an empty line", SmallLevel + "\n", Banner + closingLines(1, 1),
         record(SmallLevelFrame)},
        {"last row without line feed", "#####\n#@$.#\n#####", Banner, record(SmallLevelFrame)},
        {"only row without line feed", "#@$.#", Banner, record(oneRow)},
        {"comment without line feed", SmallLevel + "\n;end", Banner + closingLines(1, 1),
         record(SmallLevelFrame)},
        {"bad character without line feed", SmallLevel + "\n-",
         Banner + "Error in line 4 - skipped\n" + closingLines(1, 1), record(SmallLevelFrame)},
    };
    for (const Case& c : cases) {
        RunResult result = convert(c.text);
        EXPECT_EQ(result.out, c.out) << c.name;
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(readFile("output.bin"), c.bytes) << c.name;
    }
}

} // namespace
} // namespace tooltest
