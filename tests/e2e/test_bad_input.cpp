// Layout and INI files of arbitrary bytes: every run ends with a defined status, never a crash.
#include "solver_builds.h"

#include <algorithm>
#include <cstdint>

namespace kravix::e2e {
namespace {

/// Deterministic bytes: `noise` draws from all 256 values, otherwise from the characters that
/// make grids, sections and key lines, with NUL, CR and bytes above 127 among them.
std::string randomBytes(std::uint32_t seed, std::size_t size, bool noise) {
    // The explicit length is needed because the text holds a NUL: without it the string would end
    // after 29 characters and lose the high bytes, the tab and the letters. It must be changed
    // together with the text. Repeating a character raises its share, so '#' comes up in 4 of 43
    // draws and a line feed in 3.
    static const std::string alphabet("####   --__.$*@+xtTpP;[]=\r\n\n\n\0\x80\xff\tSetupLabel",
                                      43);
    std::string bytes;
    bytes.reserve(size);
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes on every platform
        // and a failing seed can be run again.
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods (the lowest one just
        // alternates), so the draw leaves out the bottom eight.
        const std::uint32_t draw = state >> 8;
        bytes += noise ? static_cast<char>(draw & 0xFF) : alphabet[draw % alphabet.size()];
    }
    return bytes;
}

using BadInput = SolverRun;

TEST_P(BadInput, ArbitraryLayoutFiles) {
    dir.write("Kravix.ini", "[General]\nLogFileName=run.log\n");
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        // Seeds 3, 6, 9 and 12 give pure noise, the others text made of grid and section
        // characters.
        std::string layout = randomBytes(seed, 20000, seed % 3 == 0);
        // Seeds 4, 8 and 12 also end in one line of 3 MiB with no line feed: blanks for seed 8,
        // walls for 4 and 12.
        if (seed % 4 == 0)
            layout += "#" + std::string(3 * 1024 * 1024, seed % 8 == 0 ? ' ' : '#');
        dir.write("p.txt", layout);
        ProgramResult result = run({"p.txt"});
        EXPECT_TRUE(result.exitStatus == 0 || result.exitStatus == 2 || result.exitStatus == 6)
            << "seed " << seed << ": " << result.exitStatus << result.errors;
        // Searching backwards from position 0 can match only at the start, so this demands that
        // the banner comes first even when the layout is rejected.
        EXPECT_EQ(result.output.rfind(build().banner, 0), 0u) << "seed " << seed;
    }
}

TEST_P(BadInput, ArbitraryIniFiles) {
    // The grid has a goal but no token, so status 0 is not among the accepted results below,
    // whatever the settings say.
    dir.write("p.txt", "#####\n#@ .#\n#####\n");
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        std::string ini = randomBytes(seed, 20000, seed % 2 == 0);
        // For seeds 3, 6, 9 and 12 the random bytes follow the label directly, so the 2 MiB value
        // runs on into them up to their first line break.
        if (seed % 3 == 0)
            ini = "[Setup]\nLabel=" + std::string(2 * 1024 * 1024, '\xfe') + ini;
        dir.write("Kravix.ini", ini);
        ProgramResult result = run({"p.txt"});
        // 2: the puzzle has no token; 6: a value was rejected; 1: a run log could not be opened.
        EXPECT_TRUE(result.exitStatus == 1 || result.exitStatus == 2 || result.exitStatus == 6)
            << "seed " << seed << ": " << result.exitStatus << result.errors;
    }
}

TEST_P(BadInput, AFiftyMegabyteGrid) {
    dir.write("Kravix.ini", "");
    // Each row is 5000 columns and a line feed, 5001 bytes, so it takes more than 10 000 rows to
    // reach 50 MiB. The rows have equal width, so the size of the grid alone is tested, without
    // any padding.
    const std::string row = "#" + std::string(4998, ' ') + "#\n";
    std::string layout = std::string(5000, '#') + "\n#@$." + std::string(4995, ' ') + "#\n";
    layout.reserve(50 * 1024 * 1024 + 100);
    while (layout.size() < 50 * 1024 * 1024)
        layout += row;
    layout += std::string(5000, '#') + "\n[Setup]\nLabel=Big\n";
    dir.write("big.txt", layout);
    ProgramResult result = run({"big.txt"});
    EXPECT_EQ(result.exitStatus, 2);
    // The whole output is compared: the label is still printed, although it stands after the grid,
    // and the error follows it with no grid in between.
    EXPECT_EQ(result.output, opening() + "\nBig\nError: " + build().tooManyCells + "\n");
}

TEST_P(BadInput, ARaggedGridTooLargeToPadAnswersAsPadded) {
    dir.write("Kravix.ini", "");
    // 70 000 columns by 1 002 rows once padded: far beyond the padding budget.
    std::string layout = "#####\n" + std::string(70000, '#') + "\n";
    for (int r = 0; r < 1000; ++r)
        layout += r == 0 ? "#@$.\n" : "# $.\n";
    layout += "###\n[Setup]\nLabel=Ragged\n";
    dir.write("ragged.txt", layout);
    ProgramResult result = run({"ragged.txt"});
    EXPECT_EQ(result.exitStatus, 2);
    // The message has to be the one that a truly large grid gets, so how the size was found out
    // does not show.
    EXPECT_EQ(result.output, opening() + "\nRagged\nError: " + build().tooManyCells + "\n");
}

TEST_P(BadInput, ByteOrderMarksAreSkipped) {
    // These three bytes are the UTF-8 byte order mark.
    const std::string mark = "\xEF\xBB\xBF";
    dir.write("Kravix.ini", mark + "[General]\nLogFileName=run.log\n");
    dir.write("p.txt", mark + "#####\n#@$.#\n#####\n[Setup]\nLabel=Marked\n");
    ProgramResult result = run({"p.txt"});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_NE(result.output.find("\nMarked\n#####\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("\nSolution pushes: 1\n"), std::string::npos) << result.output;
    // The log exists under this name only if the section header right behind the mark was
    // recognised in the INI file.
    EXPECT_NE(dir.read("run.log").find("\nMarked\n"), std::string::npos);
}

// Quadratic work on inputs of these sizes would run far past the time limit of the run.
TEST_P(BadInput, TenMegabyteLines) {
    dir.write("Kravix.ini", "[General]\nLogFileName=run.log\n");
    const std::string line(10 * 1024 * 1024, 'x');
    const std::string grid = "#####\n#@$.#\n#####\n";
    const std::string label(10 * 1024 * 1024, 'L');
    // Four puzzles share the file, each with the long line in another place. The first three can
    // be solved with one push, and the last is too wide for either build.
    std::string layout;
    layout += ";" + line + "\n";                                            // before the first grid
    layout += "#####\n#@$.#;" + line + "\n#####\n[Setup]\nLabel=Comment\n"; // a comment
    layout += grid + "[Setup]\nLabel=" + label + "\n";                      // a label
    layout += grid + "[" + line + "\n[Setup]\nLabel=Bracket\n";             // no header
    layout += "#####\n#@$.#\n" + std::string(line.size(), '#') + "\n";      // a grid row
    layout += "[Setup]\nLabel=Wide\n";
    dir.write("long.txt", layout);
    ProgramResult result = run({"long.txt"});
    // The status is 2 although three puzzles were solved, because the wide one was refused.
    EXPECT_EQ(result.exitStatus, 2);
    const std::string out = masked(result.output);
    std::size_t solved = 0;
    // Stepping on by one character is enough to get past the match just counted.
    for (std::size_t at = 0; (at = out.find("\n*** SOLVED ***\n", at)) != std::string::npos; ++at)
        ++solved;
    EXPECT_EQ(solved, 3u);
    EXPECT_NE(out.find("\nComment\n" + grid), std::string::npos);
    EXPECT_NE(out.find("\n" + label + "\n" + grid), std::string::npos);
    EXPECT_NE(out.find("\nBracket\n" + grid), std::string::npos);
    const std::string end =
        "\nWide\nError: " + std::string(build().tooManyCells) + "\nTotal time elapsed: <t>s\n";
    // With an output shorter than the expected ending, the minimum makes substr start at 0, so the
    // comparison fails with a readable text instead of an exception.
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), end.size())), end);
}

TEST_P(BadInput, AFiftyMegabyteFileOfCommentsAndSettings) {
    dir.write("Kravix.ini", "[General]\nLogFileName=run.log\n");
    // Each comment line has 101 bytes, so about 260 000 of them come before the grid.
    const std::string comment = "; " + std::string(98, 'c') + "\n";
    std::string layout;
    layout.reserve(51 * 1024 * 1024);
    while (layout.size() < 25 * 1024 * 1024)
        layout += comment;
    layout += "#######\n#@ $ .#\n#######\n[Setup]\nLabel=Fifty\n";
    // The key is repeated about 2.2 million times in the puzzle's own section. Its value of 1 does
    // not rule out the solution of two pushes.
    while (layout.size() < 50 * 1024 * 1024)
        layout += "MinPushes=1\n";
    dir.write("fifty.txt", layout);
    ProgramResult result = run({"fifty.txt"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.output.find("\nFifty\n#######\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("\nSolution pushes: 2\n"), std::string::npos) << result.output;
}

// Each test runs once for each entry of SolverBuilds, and buildName puts the program's name at the
// end of the test's name.
INSTANTIATE_TEST_SUITE_P(Builds, BadInput, testing::ValuesIn(SolverBuilds), buildName);

} // namespace
} // namespace kravix::e2e
