// Out of memory, as a user meets it: an address-space limit on the process (as `ulimit -v` or a
// container sets it) that a puzzle needs more than, in the search or in the dead-end analysis;
// and a stack smaller than the search asks for, forced through the platform's test hook.
#include "solver_builds.h"
#include "support/mazes.h"

#include <cstdlib>

namespace kravix::e2e {
namespace {

/// Sets an environment variable, which the programs run meanwhile inherit, for the life of the
/// object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name(name) {
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() { unsetenv(name); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name;
};

/// Would an address-space limit stop the program before it starts? The sanitizers reserve
/// terabytes of shadow memory at the start, and Wine maps large areas for itself.
const char* addressSpaceLimitUnusable() {
#if defined(__SANITIZE_ADDRESS__)
    return "AddressSanitizer reserves its shadow memory at the start, beyond any useful "
           "address-space limit";
#else
    if (windowsText())
        return "Wine maps more address space for itself than the limit leaves";
    return nullptr;
#endif
}

/// What the programs may take: room to start (about 12 MB) and to solve a small puzzle beside
/// a search stack of an eighth of it, but not for the 32 MB chunk that a state table takes
/// once it has outgrown its first 4 MB.
constexpr std::uint64_t AddressSpaceLimit = std::uint64_t{36} << 20;

const std::string MemoryError =
    "Error: Insufficient memory for this puzzle [AvailableMemoryMBytes: 2000]\n";

/// The search stores more and more states; no dead-end analysis runs before it.
const std::string HungrySearch = support::FrozenSquareGrid +
                                 "[Setup]\nLabel=Hungry search\nDeadEndGroupSize=1\n"
                                 "AvailableMemoryMBytes=2000\n";

/// Microban 145: its dead-end analysis of groups of up to six tokens fills its tables long
/// before the search starts.
const std::string HungryAnalysis = "   #####\n"
                                   "   # @ #\n"
                                   "  ##   ##\n"
                                   "###.$$$.###\n"
                                   "#  $...$  #\n"
                                   "#  $.#.$  #\n"
                                   "#  $...$  #\n"
                                   "###.$$$.###\n"
                                   "  ##   ##\n"
                                   "   #   #\n"
                                   "   #####\n"
                                   "[Setup]\nLabel=Hungry analysis\nDeadEndGroupSize=6\n"
                                   "AvailableMemoryMBytes=2000\n";

const std::string Tiny = "#####\n#@$.#\n#####\n[Setup]\nLabel=Tiny\n";

/// The text from the line `first` (a whole line) through the end of the line that holds the
/// next `last` after it; empty when either is missing.
std::string section(const std::string& text, const std::string& first, const std::string& last,
                    std::size_t from = 0) {
    const std::size_t start = text.find("\n" + first + "\n", from);
    if (start == std::string::npos)
        return {};
    const std::size_t at = text.find(last, start + 1);
    if (at == std::string::npos)
        return {};
    const std::size_t end = text.find('\n', at);
    return text.substr(start + 1, (end == std::string::npos ? text.size() : end + 1) - start - 1);
}

/// The number in `line` when it reads `before`, a decimal number and `after`; -1 otherwise.
long numberBetween(const std::string& line, const std::string& before, const std::string& after) {
    if (line.size() <= before.size() + after.size() ||
        line.compare(0, before.size(), before) != 0 ||
        line.compare(line.size() - after.size(), after.size(), after) != 0)
        return -1;
    const std::string digits =
        line.substr(before.size(), line.size() - before.size() - after.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
        return -1;
    return std::stol(digits);
}

/// Is `text` the analysis's heading followed by lines of group sizes that it finished?
bool analysisLines(const std::string& text) {
    const std::vector<std::string> shown = lines(text);
    if (shown.empty() || shown[0] != "Dead-end search:" || text.back() != '\n')
        return false;
    for (std::size_t i = 1; i < shown.size(); ++i) {
        const std::string& line = shown[i];
        if (line.size() < 13 || line.compare(0, 4, "    ") != 0 || line[4] < '2' || line[4] > '6' ||
            numberBetween(line.substr(5), "-token: ", " found         ") < 0)
            return false;
    }
    return true;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size()))
        ++n;
    return n;
}

using OutOfMemory = SolverRun;

/// Runs `hungry`, Tiny and `hungry` again under the address-space limit and checks the
/// orderly ends; `analysis` tells where the limit is to be met.
void checkHungryRun(const SolverBuild& build, const TemporaryDirectory& dir,
                    const std::string& hungry, const std::string& label, bool analysis) {
    dir.write("Kravix.ini", "[General]\nLogFileName=run.log\n[Setup]\n_PallLog=on\n");
    dir.write("tiny.txt", Tiny);
    const ProgramResult reference = runProgram(build.path, {"tiny.txt"}, dir.path());
    ASSERT_EQ(reference.exitStatus, 0) << reference.output;
    const std::string tinyLog = section(masked(dir.read("run.log")), "Tiny", "Time elapsed: ");
    ASSERT_FALSE(tinyLog.empty()) << dir.read("run.log");
    std::filesystem::remove(dir.path() / "run.log");
    std::filesystem::remove(dir.path() / "Pall.log");

    dir.write("p.txt", hungry + "\n" + Tiny + "\n" + hungry);
    const ProgramResult result = runProgram(build.path, {"p.txt"}, dir.path(), "",
                                            std::chrono::seconds(300), AddressSpaceLimit);
    ASSERT_FALSE(result.signalled) << result.errors << result.output.substr(0, 3000);
    // The last puzzle ran out of memory.
    EXPECT_EQ(result.exitStatus, 3) << result.output.substr(0, 3000);
    const std::string console = masked(result.output);
    EXPECT_EQ(count(console, MemoryError), 2u) << console.substr(0, 3000);
    EXPECT_EQ(count(console, "Error: "), 2u) << console.substr(0, 3000);
    EXPECT_EQ(count(console, "*** SOLVED ***"), 1u) << console.substr(0, 3000);
    EXPECT_EQ(result.errors, "");

    // Each hungry puzzle got as far as its analysis (or its search) and stopped there.
    for (std::size_t from = 0, n = 0; n < 2; ++n) {
        const std::string shown = section(console, label, MemoryError, from);
        ASSERT_FALSE(shown.empty()) << console.substr(0, 3000);
        from = console.find(shown, from) + shown.size();
        EXPECT_NE(shown.find("\nMinimum pushes required: "), std::string::npos) << shown;
        EXPECT_EQ(shown.find("SOLVED"), std::string::npos) << shown;
        if (analysis) {
            // Stopped inside the analysis: no push limit was tried.
            EXPECT_NE(shown.find("\nDead-end search (ESC to skip):\n"), std::string::npos) << shown;
            EXPECT_EQ(shown.find("\nD="), std::string::npos) << shown;
        } else {
            EXPECT_EQ(shown.find("Dead-end search"), std::string::npos) << shown;
        }
    }
    // The small puzzle between them was solved as it is alone.
    EXPECT_EQ(section(console, "Tiny", "Time elapsed: "),
              section(masked(reference.output), "Tiny", "Time elapsed: "));

    // The run log holds all that each puzzle wrote to it before the error line, the error line,
    // the whole next puzzle, and the end of the run.
    const std::string log = masked(dir.read("run.log"));
    EXPECT_EQ(count(log, MemoryError), 2u) << log;
    EXPECT_EQ(count(log, "    DeadEndGroupSize = "), 3u) << log;
    // The label, the maze and the bound as on the console; then the analysis's heading and the
    // group sizes it finished, or with no analysis the empty line that ends it.
    const std::string maze = section(console, label, "Minimum pushes required: ");
    ASSERT_FALSE(maze.empty()) << console.substr(0, 3000);
    for (std::size_t from = 0, n = 0; n < 2; ++n) {
        const std::string logged = section(log, label, MemoryError, from);
        ASSERT_FALSE(logged.empty()) << log;
        from = log.find(logged, from) + logged.size();
        ASSERT_EQ(logged.substr(0, maze.size()), maze);
        const std::string between =
            logged.substr(maze.size(), logged.size() - maze.size() - MemoryError.size());
        if (analysis)
            EXPECT_TRUE(analysisLines(between)) << between;
        else
            EXPECT_EQ(between, "\n");
    }
    EXPECT_NE(log.find(tinyLog), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - 4), "s\n\n\n");
    EXPECT_NE(log.find("\nTotal time elapsed: <t>s\n\n\n"), std::string::npos) << log;
    // Only the puzzle that reached a verdict has a summary line.
    const std::vector<std::string> summary = lines(dir.read("Pall.log"));
    ASSERT_EQ(summary.size(), 1u) << dir.read("Pall.log");
    EXPECT_EQ(summary[0].substr(summary[0].find("  ;")), "  ;Tiny");
}

TEST_P(OutOfMemory, AnAddressSpaceLimitInTheSearchEndsThatPuzzleOnly) {
    if (const char* reason = addressSpaceLimitUnusable())
        GTEST_SKIP() << reason;
    checkHungryRun(build(), dir, HungrySearch, "Hungry search", false);
}

TEST_P(OutOfMemory, AnAddressSpaceLimitInTheDeadEndAnalysisEndsThatPuzzleOnly) {
    if (const char* reason = addressSpaceLimitUnusable())
        GTEST_SKIP() << reason;
    checkHungryRun(build(), dir, HungryAnalysis, "Hungry analysis", true);
}

INSTANTIATE_TEST_SUITE_P(Builds, OutOfMemory, testing::ValuesIn(SolverBuilds), buildName);

// ---- A small stack ----

using SmallStack = SolveRun;

TEST_P(SmallStack, ASearchDeeperThanTheStackHoldsEndsInOrder) {
    if (build().cellLimit < 65535)
        GTEST_SKIP() << "an 8-bit maze is too small for a search deeper than a small stack holds";
    // The platform refuses every stack above 2 MB, as a system short of address space would.
    ScopedVariable hook("KRAVIX_TEST_STACK_LIMIT", std::to_string(2u << 20));
    const int pushes = support::serpentinePushes(17);
    const std::string deep =
        support::serpentine(17) + "[Setup]\nLabel=Deep\nMinPushes=" + std::to_string(pushes) + "\n";
    const std::string shallow = support::serpentine(1) + "[Setup]\nLabel=Shallow\n";
    dir.write("Kravix.ini", "[General]\nLogFileName=run.log\n");
    const ProgramResult result = solve(deep + "\n" + shallow + "\n" + deep);
    EXPECT_EQ(result.exitStatus, 3) << result.output.substr(0, 3000);

    // One warning, right after the banner, with the depth that the stack holds.
    const std::vector<std::string> shown = lines(result.output);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0] + "\n", build().banner);
    const long depth =
        numberBetween(shown[1], "Warning: Search depth limited to ", " pushes [stack: 2048 KB]");
    ASSERT_GT(depth, 0) << shown[1];
    EXPECT_EQ(count(result.output, "Warning: "), 1u);
    EXPECT_LT(depth, pushes);
    EXPECT_GT(depth, 122); // the shallow puzzle's pushes
    EXPECT_EQ(lines(dir.read("run.log"))[1], shown[1]);

    // Both deep puzzles stop with the memory error instead of overflowing the stack; the
    // shallow one between them is solved.
    const std::string depthError =
        "Error: Insufficient memory for this puzzle [search depth limit: " + std::to_string(depth) +
        "]\n";
    EXPECT_EQ(count(result.output, depthError), 2u) << result.output.substr(0, 3000);
    EXPECT_EQ(count(result.output, "Error: "), 2u);
    EXPECT_EQ(count(result.output, "*** SOLVED ***"), 1u);
    const std::string stopped = section(result.output, "Deep", depthError);
    EXPECT_NE(stopped.find("\nMinimum pushes required: "), std::string::npos) << stopped;
    EXPECT_NE(section(result.output, "Shallow", "*** SOLVED ***"), "");
    EXPECT_EQ(count(dir.read("run.log"), depthError), 2u) << dir.read("run.log");
}

TEST_P(SmallStack, WithoutAnyThreadTheSearchRunsOnTheCallersStack) {
    if (build().cellLimit < 65535)
        GTEST_SKIP() << "every stack holds the deepest search of an 8-bit maze";
    ScopedVariable hook("KRAVIX_TEST_STACK_LIMIT", "0");
    const ProgramResult result = solve(support::serpentine(1) + "[Setup]\nLabel=Shallow\n");
    EXPECT_EQ(result.exitStatus, 0) << result.output.substr(0, 3000);
    const std::vector<std::string> shown = lines(result.output);
    ASSERT_GE(shown.size(), 2u);
    const std::size_t stack = shown[1].find(" pushes [stack: ");
    ASSERT_NE(stack, std::string::npos) << shown[1];
    EXPECT_GT(numberBetween(shown[1].substr(0, stack + 8), "Warning: Search depth limited to ",
                            " pushes "),
              0)
        << shown[1];
    EXPECT_GT(numberBetween(shown[1].substr(stack + 8), "[stack: ", " KB]"), 0) << shown[1];
    EXPECT_NE(section(result.output, "Shallow", "*** SOLVED ***"), "");
}

TEST_P(SmallStack, AStackThatHoldsEverySearchOfTheBuildNeedsNoWarning) {
    if (build().cellLimit == 65535)
        GTEST_SKIP() << "a 16-bit search may go deeper than a small stack holds";
    // 4 MB hold the 254 pushes of the deepest 8-bit search, even with the sanitizers' frames.
    ScopedVariable hook("KRAVIX_TEST_STACK_LIMIT", std::to_string(4u << 20));
    const std::string wall(85, '#');
    const std::string corridor = wall + "\n#@$" + std::string(80, ' ') + ".#\n" + wall + "\n";
    const ProgramResult result = solve(corridor + "[Setup]\nLabel=Corridor\nMinPushes=81\n");
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(result.output.find("Warning: "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("\nSolution pushes: 81\n"), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Builds, SmallStack, testing::ValuesIn(SolverBuilds), buildName);

} // namespace
} // namespace kravix::e2e
