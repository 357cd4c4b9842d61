// The round trip: every puzzle of the collections in levels/ written out as XSB by the test,
// imported by sokconvert, and read by the solver as from the original file; the puzzles that solve
// quickly solve with the same push counts.
#include "support/fixture_puzzles.h"
#include "tool_run.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace tooltest {
namespace {

using kravix::support::FixturePuzzle;
using kravix::support::textLines;

std::string readText(const std::filesystem::path& path) {
    return kravix::support::readWholeFile(path.string());
}

/// A grid row in the characters of XSB files.
std::string xsbRow(const std::string& row) {
    std::string xsb = row;
    for (char& c : xsb) {
        const std::string layout = "xtTpP", standard = ".$*@+";
        const auto at = layout.find(c);
        if (at != std::string::npos)
            c = standard[at];
    }
    return xsb;
}

/// The puzzles as an XSB collection, the titles in both conventions by turns, with a solution
/// block after every fifth puzzle. Counts the blocks.
std::string xsbOf(const std::vector<FixturePuzzle>& puzzles, const std::string& name, int& blocks) {
    std::string text = "Collection: " + name + "\nAuthor: various\n";
    blocks = 0;
    for (std::size_t i = 0; i < puzzles.size(); ++i) {
        std::string grid;
        for (const std::string& row : puzzles[i].grid)
            grid += xsbRow(row) + "\n";
        if (i % 2 == 0)
            text += "\n" + puzzles[i].label + "\n" + grid;
        else
            text += "\n" + grid + "Title: " + puzzles[i].label + "\n";
        if (i % 5 == 0) {
            text += "Solution 3/1\nlurDl\n";
            ++blocks;
        }
    }
    return text;
}

std::string layoutOf(const std::vector<FixturePuzzle>& puzzles) {
    std::string text;
    for (const FixturePuzzle& p : puzzles) {
        for (const std::string& row : p.grid)
            text += row + "\n";
        text += "[Setup]\nLabel=" + p.label + "\n\n";
    }
    return text;
}

/// The console text with the seconds of its timing lines masked.
std::string masked(const std::string& text) {
    std::string result;
    for (const std::string& line : textLines(text)) {
        const bool timing =
            line.rfind("Time elapsed: ", 0) == 0 || line.rfind("Total time elapsed: ", 0) == 0;
        result += (timing ? line.substr(0, line.find(':')) : line) + "\n";
    }
    return result;
}

/// The solution's pushes of each puzzle of a solver's output, by label; -1 when unsolved.
std::map<std::string, int> pushesByLabel(const std::string& output,
                                         const std::vector<FixturePuzzle>& puzzles) {
    std::map<std::string, int> pushes;
    std::size_t at = output.find("Ctrl+Q to quit\n");
    for (const FixturePuzzle& p : puzzles) {
        at = output.find("\n" + p.label + "\n", at);
        if (at == std::string::npos)
            break;
        const std::size_t end = output.find("\nTime elapsed: ", at);
        const std::size_t solution = output.find("\nSolution pushes: ", at);
        pushes[p.label] = solution < end ? std::stoi(output.substr(solution + 18)) : -1;
        at = end;
    }
    return pushes;
}

class SokconvertRoundTrip : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        // The collections are part of the checkout: one that is missing is a fault, not a skip.
        for (const char* name : {"boxoban_test300.txt", "microban.txt", "xsokoban90.txt"}) {
            const std::filesystem::path path = std::filesystem::path(KRAVIX_LEVELS_DIR) / name;
            ASSERT_TRUE(std::filesystem::is_regular_file(path)) << "missing " << path;
            files.push_back(path);
        }
        writeFile("Kravix.ini", "[General]\n");
    }

    /// Writes the file's puzzles as XSB, imports them and answers the imported layout text.
    std::string imported(const std::vector<FixturePuzzle>& puzzles, const std::string& name) {
        int blocks = 0;
        writeFile("collection.sok", xsbOf(puzzles, name, blocks));
        const RunResult result = run(SOKCONVERT_PATH, {"collection.sok", "imported.txt"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "sokconvert: " + std::to_string(puzzles.size()) +
                                  " puzzles written; 0 boards too large for the solver and " +
                                  std::to_string(blocks) + " solution blocks skipped\n");
        const Bytes bytes = readFile("imported.txt");
        return std::string(bytes.begin(), bytes.end());
    }

    std::vector<std::filesystem::path> files;
};

TEST_F(SokconvertRoundTrip, TheSolverReadsEveryImportedPuzzleAsTheOriginal) {
    for (const std::filesystem::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        const std::string original = readText(path);
        const std::vector<FixturePuzzle> puzzles = kravix::support::fixturePuzzles(original);
        ASSERT_FALSE(puzzles.empty());
        const std::string layout = imported(puzzles, path.stem().string());
        EXPECT_EQ(kravix::support::fixturePuzzles(layout).size(), puzzles.size());
        writeFile("original.txt", original);
        // No push limit to try: each puzzle shows its label, its maze and its bound.
        const RunResult before = run(LKRAVIX_PATH, {"original.txt", "ma=0"});
        const RunResult after = run(LKRAVIX_PATH, {"imported.txt", "ma=0"});
        EXPECT_EQ(before.status, 0);
        EXPECT_EQ(after.status, before.status);
        EXPECT_NE(before.out.find("\n" + puzzles.back().label + "\n"), std::string::npos);
        EXPECT_EQ(masked(after.out), masked(before.out));
    }
}

TEST_F(SokconvertRoundTrip, TheQuickPuzzlesSolveWithTheSamePushes) {
    // The puzzles of the test fixtures solve in moments.
    std::set<std::string> quick;
    for (const char* fixture : {"microban-quick.txt", "boxoban-quick.txt"})
        for (const FixturePuzzle& p : kravix::support::fixturePuzzles(readText(
                 std::filesystem::path(KRAVIX_SOURCE_DIR) / "tests" / "fixtures" / fixture)))
            quick.insert(p.label);
    auto quickOnes = [&](const std::vector<FixturePuzzle>& all) {
        std::vector<FixturePuzzle> chosen;
        std::copy_if(all.begin(), all.end(), std::back_inserter(chosen),
                     [&](const FixturePuzzle& p) { return quick.count(p.label) != 0; });
        return chosen;
    };
    std::size_t solved = 0;
    for (const std::filesystem::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        const std::vector<FixturePuzzle> puzzles = kravix::support::fixturePuzzles(readText(path));
        const std::vector<FixturePuzzle> before = quickOnes(puzzles);
        const std::vector<FixturePuzzle> after =
            quickOnes(kravix::support::fixturePuzzles(imported(puzzles, path.stem().string())));
        ASSERT_EQ(after.size(), before.size());
        if (before.empty())
            continue;
        writeFile("before.txt", layoutOf(before));
        writeFile("after.txt", layoutOf(after));
        const auto pushesBefore = pushesByLabel(run(LKRAVIX_PATH, {"before.txt"}).out, before);
        const auto pushesAfter = pushesByLabel(run(LKRAVIX_PATH, {"after.txt"}).out, after);
        EXPECT_EQ(pushesBefore.size(), before.size());
        EXPECT_EQ(pushesAfter, pushesBefore);
        for (const auto& [label, pushes] : pushesAfter) {
            EXPECT_GT(pushes, 0) << label;
            solved += pushes > 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(solved, quick.size());
}

} // namespace
} // namespace tooltest
