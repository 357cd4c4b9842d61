// SolutionFileName: every solved puzzle appends an entry in SOK form, whose moves replay on its
// board; the console stays as it is without the key.
#include "solver_builds.h"
#include "support/replay.h"

#include <fstream>
#include <set>
#include <sstream>

namespace kravix::e2e {
namespace {

using kravix::support::movesFromOutput;
using kravix::support::replayMoves;

// Binary mode keeps the fixture's bytes, line ends included, as they are on disk. A file that
// cannot be opened reads as an empty string.
std::string fixture(const std::string& name) {
    std::ifstream file(std::string(KRAVIX_SOURCE_DIR) + "/tests/fixtures/" + name,
                       std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The test for empty comes first because an empty line has no foreign character either and would
// pass for a board row. A row of spaces alone does count as board; a title line or a row of LURD
// letters does not.
bool isBoardLine(const std::string& line) {
    return !line.empty() && line.find_first_not_of("#@+$*. ") == std::string::npos;
}

/// One entry of a solution file as the test reads it back.
struct Entry {
    std::vector<std::string> board;
    std::string title;
    // Starts at -1, which no real count can equal, so that an entry whose solution line was not
    // read cannot pass for one of zero pushes.
    int pushes = -1;
    int moves = -1;
    // The rest of the solution line after "moves", with its leading space, which the expected
    // values therefore carry too.
    std::string note;
    // All LURD rows joined without the line breaks, so its length is the number of moves.
    std::string lurd;
    // Kept because joining the rows loses the wrapping: 150 moves must come as rows of 70, 70 and
    // 10.
    std::vector<std::size_t> lineLengths; ///< of the LURD lines
};

/// Reads a solution file entry by entry. Anything out of the expected order is a failure.
std::vector<Entry> entriesOf(const std::string& text) {
    std::vector<Entry> entries;
    const std::vector<std::string> rows = lines(text);
    std::size_t i = 0;
    while (i < rows.size()) {
        Entry e;
        while (i < rows.size() && isBoardLine(rows[i]))
            e.board.push_back(rows[i++]);
        // At this point i stands on the title row, and the entry needs two more rows after it: the
        // empty line and the solution line. The bounds test stands before the rows are indexed.
        // After a failure the entries read so far are returned, so the caller's check of the count
        // can fail as well.
        if (e.board.empty() || i + 2 >= rows.size() || rows[i].rfind("Title: ", 0) != 0 ||
            !rows[i + 1].empty()) {
            ADD_FAILURE() << "no board, title and empty line at line " << i;
            return entries;
        }
        e.title = rows[i].substr(7);
        // For "Solution 8 pushes, 12 moves (push-optimal)" the extractions give the word, 8,
        // "pushes,", 12 and "moves", and getline takes what is left as the note.
        std::istringstream head(rows[i + 2]);
        std::string word, pushesWord, movesWord;
        head >> word >> e.pushes >> pushesWord >> e.moves >> movesWord;
        std::getline(head, e.note);
        // A count that is not a number also ends up here: the stream fails, and the words after it
        // stay empty.
        if (word != "Solution" || pushesWord != "pushes," || movesWord != "moves") {
            ADD_FAILURE() << "not a solution line: " << rows[i + 2];
            return entries;
        }
        // The step of 3 passes the title, the empty line and the solution line. A solution without
        // moves has no LURD row, so the loop ends at once and lurd stays empty.
        for (i += 3; i < rows.size() && !rows[i].empty(); ++i) {
            e.lurd += rows[i];
            e.lineLengths.push_back(rows[i].size());
        }
        ++i; // the empty line that ends the entry
        entries.push_back(e);
    }
    return entries;
}

/// The label and the maze that the console shows at the start of a puzzle's output.
std::vector<std::string> shownMaze(const std::string& out, std::string& label) {
    // Row 0 is skipped, row 1 is the label, and the maze runs from row 2 to the next empty row.
    // Output with fewer than two rows gives an empty label and an empty maze.
    const std::vector<std::string> rows = lines(out);
    std::vector<std::string> maze;
    label = rows.size() > 1 ? rows[1] : "";
    for (std::size_t i = 2; i < rows.size() && !rows[i].empty(); ++i)
        maze.push_back(rows[i]);
    return maze;
}

// Reads the number behind the 17 characters of the marker; stoi stops at the end of the digits.
// Output without the marker gives -1.
int solutionPushes(const std::string& output) {
    const std::size_t at = output.find("Solution pushes: ");
    return at == std::string::npos ? -1 : std::stoi(output.substr(at + 17));
}

class SolutionFile : public SolverRun {
protected:
    // Writes both input files into the shared dir and passes the items after the puzzle file, as a
    // command line has them. What the solver itself wrote stays in dir from call to call, so tests
    // that loop must remove it.
    ProgramResult solveWith(const std::string& ini, const std::string& puzzles,
                            const std::vector<std::string>& items = {}) {
        dir.write("Kravix.ini", ini);
        dir.write("p.txt", puzzles);
        std::vector<std::string> arguments{"p.txt"};
        arguments.insert(arguments.end(), items.begin(), items.end());
        return run(arguments);
    }
};

TEST_P(SolutionFile, EntriesOfTheQuickCollectionsReplayAsTheConsoleShowsThem) {
    for (const char* file : {"microban-quick.txt", "boxoban-quick.txt"}) {
        SCOPED_TRACE(file);
        const std::string text = fixture(file);
        // The run without the key is the reference for the console output. It writes no solution
        // file, so it can share dir with the run after it.
        const ProgramResult plain = solveWith("[General]\n", text);
        const ProgramResult result = solveWith("[General]\nSolutionFileName=solved.sok\n", text);
        ASSERT_EQ(result.exitStatus, 0);
        EXPECT_EQ(masked(result.output), masked(plain.output));

        const std::vector<std::string> outputs = puzzleOutputs(result.output);
        const std::vector<Entry> entries = entriesOf(dir.read("solved.sok"));
        // Fatal, because the loop uses the index of an entry for outputs as well.
        ASSERT_EQ(entries.size(), outputs.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            std::string label;
            const std::vector<std::string> maze = shownMaze(outputs[i], label);
            SCOPED_TRACE(label);
            EXPECT_EQ(e.title, label);
            EXPECT_EQ(e.board, maze);
            EXPECT_EQ(e.note, " (push-optimal)");
            EXPECT_EQ(e.lurd, movesFromOutput(outputs[i]));
            EXPECT_EQ(e.moves, static_cast<int>(e.lurd.size()));
            EXPECT_EQ(e.pushes, solutionPushes(outputs[i]));
            // The replay uses the board from the file and not the fixture, so the entry must hold
            // all that is needed to follow its moves.
            const auto replay = replayMoves(e.board, e.lurd);
            EXPECT_TRUE(replay.ok) << replay.error;
            EXPECT_EQ(replay.pushes, e.pushes);
            // Full lines of 70, then the rest.
            for (std::size_t k = 0; k < e.lineLengths.size(); ++k)
                EXPECT_EQ(e.lineLengths[k], k + 1 < e.lineLengths.size()
                                                ? 70u
                                                : e.lurd.size() - 70 * (e.lineLengths.size() - 1));
        }
        // The solver appends, so without this the entries of the first collection would stand
        // before those of the second and the count would not match.
        std::filesystem::remove(dir.path() / "solved.sok");
    }
}

TEST_P(SolutionFile, TitlesAndWhetherTheSolutionIsProvedShortest) {
    // Two tokens, one home: five pushes, which is also the bound.
    const std::string room = "#########\n#@$    .#\n#*      #\n#########\n";
    // Microban 1: a bound of 4, eight pushes at best, and ten found first from a limit of 12.
    const std::string microban1 = "######\n# .###\n#  ###\n#*@  #\n#  $ #\n#  ###\n######\n";
    // One row per case: items are command line parameters for the whole run, while titles and
    // notes hold one value for each puzzle. A puzzle with no label, or an empty one, is titled by
    // its number in the file. The note says push-optimal unless MinPushes lay above the bound and
    // the solution is longer than the bound: with mi=7 the five pushes of the room still meet its
    // bound of 5, but with mi=12 the ten of Microban 1 exceed its bound of 4.
    const struct {
        const char* what;
        std::string puzzles;
        std::vector<std::string> items;
        std::vector<std::string> titles;
        std::vector<std::string> notes;
    } cases[] = {
        {"labels and numbers",
         room + "[Setup]\nLabel=Room\n\n" + room + "\n" + room + "[Setup]\nLabel=\n",
         {},
         {"Room", "2", "3"},
         {" (push-optimal)", " (push-optimal)", " (push-optimal)"}},
        {"MinPushes below and at the bound",
         room + "[Setup]\nMinPushes=3\n\n" + room + "[Setup]\nMinPushes=5\nLabel=At\n",
         {},
         {"1", "At"},
         {" (push-optimal)", " (push-optimal)"}},
        {"MinPushes above the bound, the solution longer than it",
         microban1 + "[Setup]\nLabel=Above\n",
         {"mi=12"},
         {"Above"},
         {" (shortest found from MinPushes 12)"}},
        {"MinPushes above the bound, the solution as short as the bound",
         room + "[Setup]\nLabel=Meets\n",
         {"mi=7"},
         {"Meets"},
         {" (push-optimal)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult result =
            solveWith("[General]\nSolutionFileName=s.sok\n", c.puzzles, c.items);
        EXPECT_EQ(result.exitStatus, 0);
        const std::vector<Entry> entries = entriesOf(dir.read("s.sok"));
        ASSERT_EQ(entries.size(), c.titles.size()) << result.output;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            EXPECT_EQ(e.title, c.titles[i]);
            EXPECT_EQ(e.note, c.notes[i]);
            // Each case repeats a single board, so the text before the first section header is the
            // board of every entry.
            EXPECT_EQ(e.board, lines(c.puzzles.substr(0, c.puzzles.find('['))));
            const auto replay = replayMoves(e.board, e.lurd);
            EXPECT_TRUE(replay.ok) << replay.error;
            EXPECT_EQ(replay.pushes, e.pushes);
        }
        std::filesystem::remove(dir.path() / "s.sok");
    }
}

TEST_P(SolutionFile, OnlySolvedPuzzlesAndNothingWithoutTheKey) {
    // Done has its only token home already and is solved in 0 pushes. Short needs two pushes but
    // may make one, and Broken has no token.
    const std::string puzzles = "#####\n#@*.#\n#####\n[Setup]\nLabel=Done\n\n"
                                "#######\n#@ $ .#\n#######\n[Setup]\nLabel=Short\nMaxPushes=1\n\n"
                                "####\n#@ #\n####\n[Setup]\nLabel=Broken\n";
    const ProgramResult written = solveWith("[General]\nSolutionFileName=s.sok\n", puzzles);
    // The status of Broken, the last puzzle; the entry for Done is written all the same.
    EXPECT_EQ(written.exitStatus, 2);
    EXPECT_EQ(dir.read("s.sok"), "#####\n#@*.#\n#####\nTitle: Done\n\n"
                                 "Solution 0 pushes, 0 moves (push-optimal)\n\n");
    // The key counts as missing when its value is empty and when it stands in a section other than
    // [General].
    for (const char* ini :
         {"[General]\nSolutionFileName=\n", "[Setup]\nSolutionFileName=x.sok\n"}) {
        // A fresh directory, since dir already holds s.sok and the check below wants the two input
        // files and nothing else.
        TemporaryDirectory here;
        here.write("Kravix.ini", ini);
        here.write("p.txt", puzzles);
        const ProgramResult result = runProgram(build().path, {"p.txt"}, here.path());
        EXPECT_EQ(masked(result.output), masked(written.output)) << ini;
        EXPECT_EQ(here.entries(), (std::vector<std::string>{"Kravix.ini", "p.txt"})) << ini;
    }
}

TEST_P(SolutionFile, AFileThatCannotBeWrittenIsAWarningAndTheRunGoesOn) {
    // Two puzzles that can be solved, so that the second shows the run going on after the first
    // failed write.
    const std::string puzzles = "#####\n#@$.#\n#####\n[Setup]\nLabel=First\n\n"
                                "######\n#@$ .#\n#  $.#\n######\n[Setup]\nLabel=Second\n";
    const ProgramResult reference = solveWith("[General]\n", puzzles);
    std::filesystem::create_directory(dir.path() / "folder");
    // Two ways to fail: the parent directory does not exist, or the name belongs to a directory.
    for (const std::string name : {"no-such-dir/s.sok", "folder"}) {
        SCOPED_TRACE(name);
        const ProgramResult result =
            solveWith("[General]\nLogFileName=run.log\nSolutionFileName=" + name + "\n", puzzles);
        EXPECT_EQ(result.exitStatus, 0);
        // The warning follows each verdict; all else is as without the key.
        const std::string warning = "Warning: Cannot append the solution to " + name + "\n";
        std::string expected = masked(reference.output);
        // The marker is 15 characters long, so the warning goes in right behind it and the search
        // resumes there. The warning does not contain the marker, so the loop ends after the last
        // verdict.
        for (std::size_t at = 0; (at = expected.find("*** SOLVED ***\n", at)) != std::string::npos;)
            expected.insert(at += 15, warning);
        EXPECT_EQ(masked(result.output), expected);
        EXPECT_NE(dir.read("run.log").find("*** SOLVED ***\n" + warning), std::string::npos);
        std::filesystem::remove(dir.path() / "run.log");
    }
    // The directory must still be there after the failed attempts, not replaced by a file.
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder"));
}

TEST_P(SolutionFile, EightSolversAppendWholeEntriesToOneFile) {
    constexpr int Solvers = 8;
    constexpr int PuzzlesEach = 12;
    // Titles and moves longer than any stream buffer: an entry written in pieces would be torn.
    const std::string padding(20000, 'x');
    // The solver and puzzle numbers at the front make each title unique; the padding only adds
    // length.
    auto titleOf = [&](int solver, int puzzle) {
        return "S" + std::to_string(solver) + " P" + std::to_string(puzzle) + " " + padding;
    };
    // A corridor of 60 pushes, so that each entry has a line of 70 moves and one of the rest.
    const std::string corridor = std::string(64, '#') + "\n#@$" + std::string(59, ' ') + ".#\n" +
                                 std::string(64, '#') + "\n";
    dir.write("Kravix.ini", "[General]\nSolutionFileName=all.sok\n");
    for (int s = 0; s < Solvers; ++s) {
        std::string file;
        for (int p = 0; p < PuzzlesEach; ++p)
            file += corridor + "[Setup]\nLabel=" + titleOf(s, p) + "\n";
        dir.write("p" + std::to_string(s) + ".txt", file);
    }
    std::vector<std::string> files;
    for (int s = 0; s < Solvers; ++s)
        files.push_back("p" + std::to_string(s) + ".txt");
    // All eight programs run at the same time and append to the one all.sok named in the shared
    // INI file.
    for (const ProgramResult& result : runAtOnce(files))
        EXPECT_EQ(result.exitStatus, 0) << result.errors;

    // Compared as sets, because the order of the entries depends on how the runs interleave.
    std::set<std::string> expected, found;
    for (int s = 0; s < Solvers; ++s)
        for (int p = 0; p < PuzzlesEach; ++p)
            expected.insert(titleOf(s, p));
    const std::vector<Entry> entries = entriesOf(dir.read("all.sok"));
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(Solvers * PuzzlesEach));
    for (const Entry& e : entries) {
        EXPECT_EQ(e.board, lines(corridor));
        EXPECT_EQ(e.pushes, 60);
        // The pusher starts right beside the token, so every move is a push to the right and moves
        // and pushes are both 60.
        EXPECT_EQ(e.lurd, std::string(60, 'R'));
        // A second insert of the same title fails, which catches an entry written twice. The
        // message cuts the title to leave out the padding.
        EXPECT_TRUE(found.insert(e.title).second) << "twice: " << e.title.substr(0, 20);
    }
    // A plain comparison, since EXPECT_EQ would print titles of 20000 characters on a failure.
    EXPECT_TRUE(found == expected);
}

INSTANTIATE_TEST_SUITE_P(Builds, SolutionFile, testing::ValuesIn(SolverBuilds), buildName);

} // namespace
} // namespace kravix::e2e
