// sokconvert end to end: the layout file it writes for each kind of collection file, its
// messages and exit statuses, and what the solver makes of the layout files it writes.
#include "tool_run.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tooltest {
namespace {

using namespace std::string_literals;

// A board of 5 x 3 cells that one push to the right solves. It ends in a newline so that text can
// be joined directly after it. The tables below are built from it during static initialization,
// which runs in order of definition within a file, so it must stay above them.
const std::string Small = "#####\n#@$.#\n#####\n";

// Builds the closing line of standard error. Only a count of exactly 1 takes the singular, so
// closing(1, 0, 0) reads "1 puzzle written; 0 boards too large for the solver and 0 solution
// blocks skipped".
std::string closing(int written, int tooLarge, int blocks) {
    auto plural = [](int n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    return "sokconvert: " + plural(written, "puzzle", "puzzles") + " written; " +
           plural(tooLarge, "board", "boards") + " too large for the solver and " +
           plural(blocks, "solution block", "solution blocks") + " skipped\n";
}

// One collection text with everything a run on it must produce. The three counts serve twice: they
// form the closing line, and they give the number of lines in the index and solutions files.
struct Case {
    const char* name;
    std::string input;
    std::string layout;
    std::string messages; ///< standard error before the closing line
    int written, tooLarge, blocks;
};

// Without this overload GoogleTest would print the raw bytes of the struct in a failure.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Boards without a title are named by the collection, or else by the file in.sok, plus their
// number: "in 1", "Tiny 3". In rows, a number repeats the next character or group, '-' is floor,
// 'B' a box on a goal and '|' ends the row, so "#3-2B#|7#" becomes "#   **#" and "#######". Sizes
// are taken after trailing floor is dropped: "4(40#-)" expands to 4 x 41 = 164 cells and is
// reported as 163. A row that starts on a cell other than wall or floor shifts its board one
// column right, which makes "@$.123-#" 128 wide.
const Case Cases[] = {
    {"AllBoardsTooLargeLeaveTheHeader", "Just words\n\nand more\n\nBig\n200#\n",
     "; Just words\n\n; and more\n\n",
     "sokconvert: skipped Big: its board of 200 x 1 cells is larger than the solver takes "
     "(127 x 127)\n",
     0, 1, 0},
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
             // With the four rows before and the "3#" after, 123 rows make 128, one more than the
             // solver takes. The board "Fits" has the full width of 127 and must still be written,
             // so the two together pin the limit from both sides.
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
             // The 129 narrow rows already pass the limit of 127, and the widest row, 1 + 150 + 1
             // = 152 cells, comes after them as row 130. The expected "152 x 130" thus requires
             // that measuring goes on after the board is known to be too large.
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

// Converts the same input three times: to a file, to standard output, and to standard output with
// both side files. The first run is checked against the table, and the later ones must give the
// same layout and messages.
TEST_P(SokconvertCases, WriteTheLayoutFile) {
    const Case& c = GetParam();
    // The name matters: the expected labels "in 1", "in 2" and so on are derived from it, so
    // renaming the file breaks the table.
    writeFile("in.sok", c.input);
    const RunResult toFile = run(SOKCONVERT_PATH, {"in.sok", "out.txt"});
    // Stops the test here, since a status, messages and files left by a run that a signal ended
    // would mean little.
    ASSERT_TRUE(toFile.exitedNormally);
    EXPECT_EQ(toFile.status, 0);
    // With an output file named, standard output stays empty; the messages go to standard error in
    // both forms, so they can't mix with a layout sent to the console.
    EXPECT_EQ(toFile.out, "");
    const Bytes written = readFile("out.txt");
    EXPECT_EQ(std::string(written.begin(), written.end()), c.layout);
    // Messages about skipped boards come first, in the order of the boards, and the closing line
    // ends the text.
    EXPECT_EQ(toFile.err, c.messages + closing(c.written, c.tooLarge, c.blocks));
    // Without a second argument, the same text goes to the standard output.
    const RunResult toConsole = run(SOKCONVERT_PATH, {"in.sok"});
    EXPECT_EQ(toConsole.status, 0);
    EXPECT_EQ(toConsole.out, c.layout);
    EXPECT_EQ(toConsole.err, toFile.err);
    // An index and the solutions beside change neither; the index has a line for every board,
    // the solutions one for every block counted.
    const RunResult indexed =
        run(SOKCONVERT_PATH, {"--index", "index.tsv", "--solutions", "solutions.tsv", "in.sok"});
    EXPECT_EQ(indexed.status, 0);
    EXPECT_EQ(indexed.out, c.layout);
    EXPECT_EQ(indexed.err, toFile.err);
    const Bytes index = readFile("index.tsv");
    // Skipped boards have their line too: BoardsTooLargeAreSkipped writes 1 and skips 3, so its
    // index has 4 lines.
    EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), c.written + c.tooLarge);
    const Bytes solutions = readFile("solutions.tsv");
    // In SolutionBlocksAreSkipped the count is 3: "Solution 11/1" and "Save" after the first
    // board, and "Solution" after the second. The line "lurd alone" opens no block.
    EXPECT_EQ(std::count(solutions.begin(), solutions.end(), '\n'), c.blocks);
}

// The generator turns each case name into part of a test name, so a new case needs a unique name
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Inputs, SokconvertCases, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

class Sokconvert : public ToolTest {};

// Compared with the whole of standard error, so a usage error must print this line and nothing
// else.
const std::string Usage =
    "Usage: sokconvert [--index FILE] [--solutions FILE] collection.sok [out.txt]\n";

// Runs the converter with arguments it must refuse and with paths it can't read or write, and
// checks after every run that the directory is as it was.
TEST_F(Sokconvert, UsageErrorsAndFilesThatCannotBeUsed) {
    writeFile("in.sok", Small);
    // A path that exists but is no regular file; the cases use it as the collection, the layout,
    // the index and the solutions file.
    std::filesystem::create_directory(file("folder"));
    // Status 2 means that the arguments are wrong, status 1 that a file could not be used. Options
    // have to stand before the collection, may be given once each, and don't accept an option's
    // name as their FILE: in "--index --index in.sok" the second word is not taken for a file
    // name.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{}, 2, Usage},
        {{"in.sok", "a.txt", "b.txt"}, 2, Usage},
        {{"--index"}, 2, Usage},
        {{"--index", "i.tsv"}, 2, Usage},
        {{"--index", "i.tsv", "in.sok", "a.txt", "b.txt"}, 2, Usage},
        {{"in.sok", "--index", "i.tsv"}, 2, Usage},
        {{"in.sok", "--index"}, 2, Usage},
        {{"--index", "--index", "in.sok"}, 2, Usage},
        {{"--index", "i.tsv", "--index", "in.sok"}, 2, Usage},
        {{"missing.sok", "a.txt"}, 1, "sokconvert: cannot read missing.sok\n"},
        {{"folder", "a.txt"}, 1, "sokconvert: cannot read folder\n"},
        {{"in.sok", "no-such-dir/a.txt"}, 1, "sokconvert: cannot write no-such-dir/a.txt\n"},
        {{"in.sok", "folder"}, 1, "sokconvert: cannot write folder\n"},
        {{"in.sok", "/dev/full"}, 1, "sokconvert: cannot write /dev/full\n"},
        // An index that cannot be opened stops the run before the layout is written.
        {{"--index", "no-such-dir/i.tsv", "in.sok", "a.txt"},
         1,
         "sokconvert: cannot write no-such-dir/i.tsv\n"},
        {{"--index", "folder", "in.sok"}, 1, "sokconvert: cannot write folder\n"},
        {{"--index", "i.tsv", "missing.sok"}, 1, "sokconvert: cannot read missing.sok\n"},
        {{"--solutions"}, 2, Usage},
        {{"--solutions", "s.tsv"}, 2, Usage},
        {{"--solutions", "--index", "in.sok"}, 2, Usage},
        {{"--solutions", "s.tsv", "--solutions", "t.tsv", "in.sok"}, 2, Usage},
        {{"--index", "i.tsv", "--index", "j.tsv", "in.sok"}, 2, Usage},
        {{"--index", "i.tsv", "in.sok", "--solutions", "s.tsv"}, 2, Usage},
        {{"in.sok", "a.txt", "--solutions"}, 2, Usage},
        {{"--solutions", "s.tsv", "--index", "i.tsv", "in.sok", "a.txt", "b.txt"}, 2, Usage},
        {{"--solutions", "no-such-dir/s.tsv", "in.sok", "a.txt"},
         1,
         "sokconvert: cannot write no-such-dir/s.tsv\n"},
        {{"--solutions", "folder", "--index", "i.tsv", "in.sok"},
         1,
         "sokconvert: cannot write folder\n"},
        {{"--solutions", "s.tsv", "missing.sok"}, 1, "sokconvert: cannot read missing.sok\n"},
    };
    for (const auto& c : cases) {
        const RunResult result = run(SOKCONVERT_PATH, c.args);
        EXPECT_TRUE(result.exitedNormally);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
        // A refused run may leave no file behind. With "--index i.tsv missing.sok" there must be
        // no i.tsv, and a solutions file that can't be opened must not leave an index either. The
        // cases share one directory, so a leftover would also fail those after it.
        EXPECT_EQ(entries(), (std::vector<std::string>{"folder", "in.sok"}));
    }
}

// Input without a single board must end with status 1 and one message, whichever way the output
// was asked for.
TEST_F(Sokconvert, AFileWithoutABoardIsRefusedAndGetsNoOutput) {
    // The "comments" case holds grid characters behind "::" and ';', which must not count as rows.
    // The "no rows" case has counts without a cell, a zero count, an open group and a row without
    // a wall. The binary text needs the s suffix, because a plain literal would end at its first
    // zero byte, and it is split after \x7f because the escape would otherwise take in the 'E' as
    // another hex digit.
    const struct {
        const char* name;
        std::string input;
    } cases[] = {
        {"empty", ""},
        {"words", "Just words\n\nand more\n"},
        {"binary", "\x7f"
                   "ELF\x02\x01\x01\x00\x00\x00#\x00\x00\x03\x00>\x00\x01\n\x00\xff\xfe"s},
        {"comments", ":: ####\n; #@$.#\n  ; ####\n"},
        {"no rows", "#1\n#5x\n0#\n(#\n@$.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("in.sok", c.input);
        // The first list spells out its type so that the element type of the braced list can be
        // deduced; the others are converted to it.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"in.sok", "out.txt"},
              {"in.sok"},
              {"--index", "index.tsv", "in.sok", "out.txt"}}) {
            const RunResult result = run(SOKCONVERT_PATH, args);
            EXPECT_TRUE(result.exitedNormally);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "sokconvert: in.sok holds no board\n");
            // Neither the layout nor the index may be there, so the lack of a board has to be
            // dealt with before any output file is left in place.
            EXPECT_EQ(entries(), std::vector<std::string>{"in.sok"});
        }
    }
}

// Mixes boards that are written with boards that are too large, titled and untitled, to show how
// the index numbers, measures and labels them.
TEST_F(Sokconvert, TheIndexHasALineForEveryBoardWrittenOrSkipped) {
    std::string tall = "Tall\n";
    // 130 rows of one cell make a board that is too large by its height alone.
    for (int i = 0; i < 130; ++i)
        tall += "#\n";
    // The untitled third board becomes "Mix 3" although the second is skipped, so skipped boards
    // use up a number. "@$.#" starts on a cell, which moves the board one column right: its 4 x 2
    // cells are indexed as 5 x 2.
    writeFile("in.sok", "Collection: Mix\n\nFirst\n" + Small + "\nWide\n200#\n\n" + Small +
                            "\nTab\there\n" + Small + "\n" + tall + "\n@$.#\n####\n\nHuge\n" +
                            "99999999999999999999#\n\n" + Small + "Title: Last\n");
    // A run without the index gives the messages and the layout that the indexed run must match.
    const RunResult plain = run(SOKCONVERT_PATH, {"in.sok", "plain.txt"});
    const RunResult indexed = run(SOKCONVERT_PATH, {"--index", "index.tsv", "in.sok", "out.txt"});
    EXPECT_EQ(indexed.status, 0);
    EXPECT_EQ(indexed.out, "");
    EXPECT_EQ(indexed.err, plain.err);
    EXPECT_EQ(readFile("out.txt"), readFile("plain.txt"));
    const Bytes index = readFile("index.tsv");
    // The fields are number, outcome, width, height and label, with tabs between them. That is why
    // the tab in "Tab\there" must become a space here: left as it is, it would add a field to the
    // line. A size past the counting cap is given as "over 999999999999", so the width is not a
    // plain number in every line.
    EXPECT_EQ(std::string(index.begin(), index.end()), "1\twritten\t5\t3\tFirst\n"
                                                       "2\ttoo large\t200\t1\tWide\n"
                                                       "3\twritten\t5\t3\tMix 3\n"
                                                       "4\twritten\t5\t3\tTab here\n"
                                                       "5\ttoo large\t1\t130\tTall\n"
                                                       "6\twritten\t5\t2\tMix 6\n"
                                                       "7\ttoo large\tover 999999999999\t1\tHuge\n"
                                                       "8\twritten\t5\t3\tLast\n");
    // The labels are those of the layout, a tab and all.
    const Bytes layout = readFile("out.txt");
    const std::string text(layout.begin(), layout.end());
    // The newlines on both sides make the search match a whole label line, not a part of a longer
    // one. Only the five boards that were written are looked for.
    for (const char* label : {"First", "Mix 3", "Tab\there", "Mix 6", "Last"})
        EXPECT_NE(text.find(std::string("\nLabel=") + label + "\n"), std::string::npos) << label;
}

// Covers two ways in which an index ends up without its text: the layout fails first, or the index
// itself opens but can't take the data.
TEST_F(Sokconvert, AnIndexThatCannotBeFilledFailsTheRun) {
    writeFile("in.sok", Small);
    // The layout goes first: the index was opened, but stays empty when the layout fails.
    const RunResult noLayout =
        run(SOKCONVERT_PATH, {"--index", "index.tsv", "in.sok", "no-such-dir/a.txt"});
    EXPECT_EQ(noLayout.status, 1);
    EXPECT_EQ(noLayout.err, "sokconvert: cannot write no-such-dir/a.txt\n");
    EXPECT_TRUE(readFile("index.tsv").empty());
    // On Linux /dev/full opens normally and refuses writes for lack of space. The failure
    // therefore shows only when text is written or flushed, and this run passes only if the
    // converter checks the result of its writing, not just of the opening.
    const RunResult full = run(SOKCONVERT_PATH, {"--index", "/dev/full", "in.sok", "out.txt"});
    EXPECT_TRUE(full.exitedNormally);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.out, "");
    EXPECT_EQ(full.err, "sokconvert: cannot write /dev/full\n");
}

// A collection text and the solution lines expected from it. Each line holds the number of the
// board, the title of the block and its moves, separated by tabs.
struct SolutionsCase {
    const char* name;
    std::string input;
    std::string solutions; ///< the file that --solutions writes
};

// Moves expand from the inside out: in "2(d2(Rl))u" the inner group gives RlRl, the outer one
// dRlRldRlRl, and u follows. The rows of a block are joined, so "lR" and "uR" become lRuR. The
// last case sets the limit between two sizes: 1000 x 1000 = 1000000 moves are written out, while
// 1000 x 1001 = 1001000 stay as the text "1000(1001r)". A board that is too large keeps its number
// and its solutions.
const SolutionsCase SolutionsCases[] = {
    {"NoBlocks", Small + "\nSecond\n" + Small + "Title: x\nrR alone after a key line\n", ""},
    {"BlocksOfEveryBoardInTheirOrder",
     Small + "Solution\nrR\n\nSecond\n" + Small + "Save 2\nlR\nuR\nSolution 11/1\nrR\n",
     "1\tSolution\trR\n2\tSave 2\tlRuR\n2\tSolution 11/1\trR\n"},
    {"ABoardTooLargeKeepsItsNumber", "Wide\n200#\nSolution\nR\n\n" + Small + "Solution\nrR\n",
     "1\tSolution\tR\n2\tSolution\trR\n"},
    {"CountsAndNestedGroupsAreExpanded", Small + "Solution\n3r2(lU)\n2(d2(Rl))u\n",
     "1\tSolution\trrrlUlUdRlRldRlRlu\n"},
    {"BlanksAreDroppedAndLettersKeepTheirCase", Small + "  Save\t2 \n r R\tl u \n",
     "1\tSave 2\trRlu\n"},
    {"ControlCharactersAreDroppedFromTheTitle", Small + "So\x01lution\nR\n", "1\tSolution\tR\n"},
    // Counts and groups that do not read are handed over as written, blanks dropped.
    {"UnreadableCountsAndGroupsAreLeftAsWritten",
     Small + "Open\n3(R\n\nClosed\nR)\n\nEmpty\nr()\n\nZero\n0R\n\nCount at the end\nrR 3\n",
     "1\tOpen\t3(R\n1\tClosed\tR)\n1\tEmpty\tr()\n1\tZero\t0R\n1\tCount at the end\trR3\n"},
    {"MovesPastTheLimitAreLeftAsWritten", Small + "Huge\n1000(1001r)\n\nFits\n1000(1000r)\n",
     "1\tHuge\t1000(1001r)\n1\tFits\t" + std::string(1000000, 'r') + "\n"},
};

void PrintTo(const SolutionsCase& c, std::ostream* os) {
    *os << c.name;
}

class SokconvertSolutions : public ToolTest, public testing::WithParamInterface<SolutionsCase> {};

// Runs a collection once without options, then with the solutions file under each arrangement of
// the two options, and compares both the side file and the ordinary output.
TEST_P(SokconvertSolutions, AreHandedOverOneLineABlock) {
    const SolutionsCase& c = GetParam();
    writeFile("in.sok", c.input);
    const RunResult plain = run(SOKCONVERT_PATH, {"in.sok", "plain.txt"});
    // The options appear in both orders, since neither may depend on coming first. All three runs
    // write to the same names, and each must produce the full text again.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--solutions", "s.tsv", "in.sok", "out.txt"},
          {"--index", "i.tsv", "--solutions", "s.tsv", "in.sok", "out.txt"},
          {"--solutions", "s.tsv", "--index", "i.tsv", "in.sok", "out.txt"}}) {
        const RunResult result = run(SOKCONVERT_PATH, args);
        EXPECT_EQ(result.status, 0);
        // The messages match the run without options, so the closing line still counts blocks as
        // skipped when they are handed over.
        EXPECT_EQ(result.err, plain.err);
        EXPECT_EQ(readFile("out.txt"), readFile("plain.txt"));
        const Bytes written = readFile("s.tsv");
        EXPECT_EQ(std::string(written.begin(), written.end()), c.solutions);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, SokconvertSolutions, testing::ValuesIn(SolutionsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The counterpart for solutions of the index test above, with an index added to show in which
// order the side files are filled.
TEST_F(Sokconvert, SolutionsThatCannotBeFilledFailTheRun) {
    // The block is needed: a collection without one gives an empty solutions file, and with
    // nothing to write /dev/full could not make the run fail.
    writeFile("in.sok", Small + "Solution\nrR\n");
    const RunResult noLayout =
        run(SOKCONVERT_PATH, {"--solutions", "s.tsv", "in.sok", "no-such-dir/a.txt"});
    EXPECT_EQ(noLayout.status, 1);
    EXPECT_EQ(noLayout.err, "sokconvert: cannot write no-such-dir/a.txt\n");
    // The file is there but empty: it is opened before the layout is written and filled only
    // afterwards.
    EXPECT_TRUE(readFile("s.tsv").empty());
    const RunResult full =
        run(SOKCONVERT_PATH, {"--index", "i.tsv", "--solutions", "/dev/full", "in.sok", "o.txt"});
    EXPECT_TRUE(full.exitedNormally);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.out, "");
    EXPECT_EQ(full.err, "sokconvert: cannot write /dev/full\n");
    // The index, written before, is whole.
    const Bytes index = readFile("i.tsv");
    EXPECT_EQ(std::string(index.begin(), index.end()), "1\twritten\t5\t3\tin 1\n");
}

// Takes three boards through the converter and then the solver, so that the labels written by the
// one are seen in the reports of the other. The converter doesn't judge whether a board can be
// played; that is left to the solver.
TEST_F(Sokconvert, TheSolverReportsTheBoardsItRejectsByTheirLabels) {
    writeFile("in.sok", "No pusher\n#####\n# $.#\n#####\n\nOpen\n## ##\n#@$.#\n#####\n\n"
                        "Fine\n#####\n#@$.#\n#####\n");
    // Everything after this needs in.txt, so a failed conversion ends the test.
    ASSERT_EQ(run(SOKCONVERT_PATH, {"in.sok", "in.txt"}).status, 0);
    writeFile("Kravix.ini", "[General]\n");
    const RunResult solved = run(LKRAVIX_PATH, {"in.txt"});
    // A rejected board does not fail the solver's run: two of the three are refused and the status
    // is still 0.
    EXPECT_EQ(solved.status, 0);
    // Searching for the label and the error as neighbouring lines ties the message to its board;
    // the message alone could belong to another.
    EXPECT_NE(solved.out.find("\nNo pusher\nError: Location of Tobble not specified\n"),
              std::string::npos)
        << solved.out;
    // The gap in the top row "## ##" lies right above the box, so the wall around the board is
    // open there.
    EXPECT_NE(solved.out.find("\nOpen\nError: Perimeter not sealed\n"), std::string::npos);
    EXPECT_NE(solved.out.find("\nFine\n#####\n#@$.#\n#####\n"), std::string::npos);
    // The other two boards are rejected, so this line has to come from "Fine", which a single push
    // to the right solves.
    EXPECT_NE(solved.out.find("\n*** SOLVED ***\n"), std::string::npos);
}

} // namespace
} // namespace tooltest
