// sokconvert end to end: the layout file it writes for each kind of collection file, its
// messages and exit statuses, and what the solver makes of the layout files it writes.
#include "tool_run.h"

#include <fstream>
#include <sstream>

namespace tooltest {
namespace {

using namespace std::string_literals;

const std::string Small = "#####\n#@$.#\n#####\n";

std::string closing(int written, int tooLarge, int blocks) {
    auto plural = [](int n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    return "sokconvert: " + plural(written, "puzzle", "puzzles") + " written; " +
           plural(tooLarge, "board", "boards") + " too large for the solver and " +
           plural(blocks, "solution block", "solution blocks") + " skipped\n";
}

struct Case {
    const char* name;
    std::string input;
    std::string layout;
    std::string messages; ///< standard error before the closing line
    int written, tooLarge, blocks;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const Case Cases[] = {
    {"EmptyFile", "", "", "", 0, 0, 0},
    {"NoBoard", "Just words\n\nand more\n", "; Just words\n\n; and more\n\n", "", 0, 0, 0},
    {"PlainBoardNamedByTheFile", Small, "; in 1\n" + Small + "[Setup]\nLabel=in 1\n\n", "", 1, 0,
     0},
    {"EveryBoardCharacter", "#########\n#@ $*.-_#\n#pPbB   #\n#+      #\n#########\n",
     "; in 1\n#########\n#@ $*.  #\n#@+$*   #\n#+      #\n#########\n[Setup]\nLabel=in 1\n\n", "",
     1, 0, 0},
    {"RunLengthRowsAndNestedGroups", "7#\n#p-b-.#\n2(3(#-)#)\n#3-2B#|7#\n",
     "; in 1\n#######\n#@ $ .#\n# # # ## # # #\n#   **#\n#######\n[Setup]\nLabel=in 1\n\n", "", 1,
     0, 0},
    {"RowsJoinedByBars", "#####|#@$.#|#####|\n",
     "; in 1\n#####\n#@$.#\n#####\n[Setup]\nLabel=in 1\n\n", "", 1, 0, 0},
    {"LeadingFloorIsKeptAndTrailingFloorDropped", "  ###  \n###.#\t\n#@$ #\n#####   \n",
     "; in 1\n  ###\n###.#\n#@$ #\n#####\n[Setup]\nLabel=in 1\n\n", "", 1, 0, 0},
    {"ARowStartingOnACellMovesTheBoardRight", "@$.#\n####\n",
     "; in 1\n @$.#\n ####\n[Setup]\nLabel=in 1\n\n", "", 1, 0, 0},
    {"HeaderCommentsAndBareTitles",
     ":: made by hand ::\nCollection: Tiny\nAuthor: Ann\n\nFirst\n" + Small + "\nSecond one\n" +
         Small + "Not a title\n" + Small + "\nA: with a colon\n" + Small,
     "; :: made by hand ::\n; Collection: Tiny\n; Author: Ann\n\n"
     "; First, by Ann\n" +
         Small +
         "[Setup]\nLabel=First\n\n"
         "; Second one, by Ann\n" +
         Small +
         "[Setup]\nLabel=Second one\n\n"
         "; Tiny 3, by Ann\n" +
         Small +
         "[Setup]\nLabel=Tiny 3\n\n"
         "; Tiny 4, by Ann\n" +
         Small + "[Setup]\nLabel=Tiny 4\n\n",
     "", 4, 0, 0},
    {"ATitleAtTheStartOfTheFile", "Alone\n" + Small,
     "; Alone\n" + Small + "[Setup]\nLabel=Alone\n\n", "", 1, 0, 0},
    {"SemicolonLinesAreCommentsAndNeverTitles",
     "; 1\n" + Small + "\n; 2\n" + Small + "; Title: no\n;Author: no\n\n  ; 3\n" + Small +
         "\nA title\n" + Small + "; 4\n",
     "; ; 1\n\n; in 1\n" + Small + "[Setup]\nLabel=in 1\n\n; in 2\n" + Small +
         "[Setup]\nLabel=in 2\n\n; in 3\n" + Small + "[Setup]\nLabel=in 3\n\n; A title\n" + Small +
         "[Setup]\nLabel=A title\n\n",
     "", 4, 0, 0},
    {"ControlCharactersAreDropped",
     "Collection: Bin\x01\n\x00junk\x1b[0m\tand\x7f\n\x02\n\nTi\x00tle\x03\n"s + Small +
         "Author: A\x7f"
         "B\n\n" +
         Small + "Title: T\x06wo\n\n\x04\x05\n" + Small,
     "; Collection: Bin\n; junk[0m\tand\n\n\n; Title, by AB\n" + Small +
         "[Setup]\nLabel=Title\n\n; Two\n" + Small + "[Setup]\nLabel=Two\n\n; Bin 3\n" + Small +
         "[Setup]\nLabel=Bin 3\n\n",
     "", 3, 0, 0},
    {"TitleAndAuthorInTheNotes",
     "Bare\n" + Small + "Title:  Named  \nAuthor: Bo\nTitle: Second\n\n" + Small +
         "author: cy\n:: Title: no\n",
     "; Named, by Bo\n" + Small + "[Setup]\nLabel=Named\n\n; in 2, by cy\n" + Small +
         "[Setup]\nLabel=in 2\n\n",
     "", 2, 0, 0},
    {"SolutionBlocksAreSkipped",
     Small + "Solution 11/1\nrrRR\nlluu\nSave\n2(lu)R\n\nlurd alone\n\nNext\n" + Small +
         "Solution\nR\n",
     "; in 1\n" + Small + "[Setup]\nLabel=in 1\n\n; Next\n" + Small + "[Setup]\nLabel=Next\n\n", "",
     2, 0, 3},
    {"CarriageReturnLineEnds",
     "Collection: CR\r\n\r\nOne\r\n#####\r\n#@$.#\r\n#####\r\n\r\nTwo\r#####\r#@$.#\r#####\r",
     "; Collection: CR\n\n; One\n" + Small + "[Setup]\nLabel=One\n\n; Two\n" + Small +
         "[Setup]\nLabel=Two\n\n",
     "", 2, 0, 0},
    {"BoardsTheSolverRejectsAreWritten", "No pusher\n#####\n# $.#\n#####\n\nOpen\n## ##\n#@$.#\n",
     "; No pusher\n#####\n# $.#\n#####\n[Setup]\nLabel=No pusher\n\n; Open\n## ##\n#@$.#\n"
     "[Setup]\nLabel=Open\n\n",
     "", 2, 0, 0},
    {"BoardsTooLargeAreSkipped",
     "Wide\n128#\n#@$.123-#\n128#\n\nTall\n" + std::string("#\n") + "3#\n#@#\n#$#\n" +
         [] {
             std::string rows;
             for (int i = 0; i < 123; ++i)
                 rows += "#.#\n";
             return rows;
         }() +
         "3#\n\nHuge\n999999(#)\n\nFits\n127#\n#@$.122-#\n127#\n",
     "; Fits\n" + std::string(127, '#') + "\n#@$." + std::string(122, ' ') + "#\n" +
         std::string(127, '#') + "\n[Setup]\nLabel=Fits\n\n",
     "sokconvert: skipped Wide: its board of 128 x 3 cells is larger than the solver takes "
     "(127 x 127)\n"
     "sokconvert: skipped Tall: its board of 3 x 128 cells is larger than the solver takes "
     "(127 x 127)\n"
     "sokconvert: skipped Huge: its board of 999999 x 1 cells is larger than the solver takes "
     "(127 x 127)\n",
     1, 3, 0},
    {"BoardsTooLargeAreReportedWithTheirOwnSize",
     "Wider\n200#\n#@$.195-#\n200#\n\nGroups\n4(40#-)\n\nLong line\n" + std::string(70000, '#') +
         "|#@$.#\n\nWide below the rows kept\n" +
         [] {
             std::string rows;
             for (int i = 0; i < 129; ++i)
                 rows += "#.#\n";
             return rows;
         }() +
         "#150-#\n\nMoved right\n@$.123-#\n\nCount past the cap\n99999999999999999999#\n\n"
         "Floor past the cap\n#1099511627776(1099511627776-)#\n",
     "",
     "sokconvert: skipped Wider: its board of 200 x 3 cells is larger than the solver takes "
     "(127 x 127)\n"
     "sokconvert: skipped Groups: its board of 163 x 1 cells is larger than the solver takes "
     "(127 x 127)\n"
     "sokconvert: skipped Long line: its board of 70000 x 2 cells is larger than the solver "
     "takes (127 x 127)\n"
     "sokconvert: skipped Wide below the rows kept: its board of 152 x 130 cells is larger "
     "than the solver takes (127 x 127)\n"
     "sokconvert: skipped Moved right: its board of 128 x 1 cells is larger than the solver "
     "takes (127 x 127)\n"
     "sokconvert: skipped Count past the cap: its board of over 999999999999 x 1 cells is "
     "larger than the solver takes (127 x 127)\n"
     "sokconvert: skipped Floor past the cap: its board of over 999999999999 x 1 cells is "
     "larger than the solver takes (127 x 127)\n",
     0, 7, 0},
    {"LinesThatAreNoRows", Small + "#1\n#5x\n3\n0#\n2()\n(#\n#)\n" + Small,
     "; in 1\n" + Small + "[Setup]\nLabel=in 1\n\n; in 2\n" + Small + "[Setup]\nLabel=in 2\n\n", "",
     2, 0, 0},
};

class SokconvertCases : public ToolTest, public testing::WithParamInterface<Case> {};

TEST_P(SokconvertCases, WriteTheLayoutFile) {
    const Case& c = GetParam();
    writeFile("in.sok", c.input);
    const RunResult toFile = run(SOKCONVERT_PATH, {"in.sok", "out.txt"});
    ASSERT_TRUE(toFile.exitedNormally);
    EXPECT_EQ(toFile.status, 0);
    EXPECT_EQ(toFile.out, "");
    const Bytes written = readFile("out.txt");
    EXPECT_EQ(std::string(written.begin(), written.end()), c.layout);
    EXPECT_EQ(toFile.err, c.messages + closing(c.written, c.tooLarge, c.blocks));
    // Without a second argument, the same text goes to the standard output.
    const RunResult toConsole = run(SOKCONVERT_PATH, {"in.sok"});
    EXPECT_EQ(toConsole.status, 0);
    EXPECT_EQ(toConsole.out, c.layout);
    EXPECT_EQ(toConsole.err, toFile.err);
}

INSTANTIATE_TEST_SUITE_P(Inputs, SokconvertCases, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

class Sokconvert : public ToolTest {};

TEST_F(Sokconvert, UsageErrorsAndFilesThatCannotBeUsed) {
    writeFile("in.sok", Small);
    std::filesystem::create_directory(file("folder"));
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{}, 2, "Usage: sokconvert collection.sok [out.txt]\n"},
        {{"in.sok", "a.txt", "b.txt"}, 2, "Usage: sokconvert collection.sok [out.txt]\n"},
        {{"missing.sok", "a.txt"}, 1, "sokconvert: cannot read missing.sok\n"},
        {{"folder", "a.txt"}, 1, "sokconvert: cannot read folder\n"},
        {{"in.sok", "no-such-dir/a.txt"}, 1, "sokconvert: cannot write no-such-dir/a.txt\n"},
        {{"in.sok", "folder"}, 1, "sokconvert: cannot write folder\n"},
        {{"in.sok", "/dev/full"}, 1, "sokconvert: cannot write /dev/full\n"},
    };
    for (const auto& c : cases) {
        const RunResult result = run(SOKCONVERT_PATH, c.args);
        EXPECT_TRUE(result.exitedNormally);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(entries(), (std::vector<std::string>{"folder", "in.sok"}));
    }
}

TEST_F(Sokconvert, TheSolverReportsTheBoardsItRejectsByTheirLabels) {
    writeFile("in.sok", "No pusher\n#####\n# $.#\n#####\n\nOpen\n## ##\n#@$.#\n#####\n\n"
                        "Fine\n#####\n#@$.#\n#####\n");
    ASSERT_EQ(run(SOKCONVERT_PATH, {"in.sok", "in.txt"}).status, 0);
    writeFile("Kravix.ini", "[General]\n");
    const RunResult solved = run(LKRAVIX_PATH, {"in.txt"});
    EXPECT_EQ(solved.status, 0);
    EXPECT_NE(solved.out.find("\nNo pusher\nError: Location of Tobble not specified\n"),
              std::string::npos)
        << solved.out;
    EXPECT_NE(solved.out.find("\nOpen\nError: Perimeter not sealed\n"), std::string::npos);
    EXPECT_NE(solved.out.find("\nFine\n#####\n#@$.#\n#####\n"), std::string::npos);
    EXPECT_NE(solved.out.find("\n*** SOLVED ***\n"), std::string::npos);
}

} // namespace
} // namespace tooltest
