// The solver programs from start-up to the end of the run: files, messages, logs and exit
// statuses, compared exactly.
#include "solver_builds.h"

namespace kravix::e2e {
namespace {

// Runs a solver build as a separate program on small INI and layout files written into `dir`, then
// compares its exit status, console text and files left behind with expected text. How far a run
// gets decides what that text starts with: nothing before start-up failures, the build's banner
// before settings and layout-file errors, and `opening()` once puzzles are being handled. Where
// the run log is checked, it repeats the console text and closes with two extra line ends. Times
// vary from run to run, so `masked()` is applied before texts containing them are compared.
const std::string Sealed = "#####\n#@$.#\n#####\n";

// The program name goes in three times, so the text differs per build. The shorthands in the
// example are just long enough to be unique: "mi" because MaxPushes also starts with "m", "de"
// because DynamicOptimization also starts with "d", while "s" fits StateStoragePeriod alone.
std::string usageOf(const std::string& program) {
    return "Usage: " + program +
           " layout_filename <param=value> <param=value>...\n"
           "    where 'param' is one of the parameters listed below and 'value' is the\n"
           "    desired value. 'param' is not case sensitive and may be given in\n"
           "    shorthand by including only as many letters as necessary to uniquely\n"
           "    identify it. The following two examples are equivalent:\n" +
           program + " puzzle.txt MinPushes=25 StateStoragePeriod=2 DeadEndGroupSize=4\n" +
           program +
           " puzzle.txt mi=25 s=2 de=4\n"
           "\n"
           "-- Parameters --\n"
           "AvailableMemoryMBytes\nPushesPerProgressDisplay\nDeadEndGroupSize\n"
           "OptimizationLevel\nStateStoragePeriod\nMinPushes\nMaxPushes\nLabel\n"
           "TerminationCell\nDynamicOptimization\n_PallLog\n";
}

TEST_P(SolverRun, NoArgumentPrintsTheUsage) {
    // The pass without an INI file has to come first, because the file written in the second pass
    // stays in the directory. Together they show that the usage needs no INI file and that an
    // existing one does not get its log created.
    for (bool withIni : {false, true}) {
        if (withIni)
            dir.write("Kravix.ini", "[General]\nLogFileName=run.log\n");
        ProgramResult result = run({});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.output, usageOf(build().programName));
        EXPECT_FALSE(dir.exists("run.log"));
    }
}

TEST_P(SolverRun, TheIniFileIsRequired) {
    dir.write("p.txt", Sealed);
    ProgramResult result = run({"p.txt"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.output, "Error opening or reading file: Kravix.ini\n");
}

// The message comes without the banner, so the log has to be opened before anything is printed.
TEST_P(SolverRun, ARunLogThatCannotBeOpenedEndsTheRun) {
    dir.write("Kravix.ini", "[General]\nLogFileName=no-such-dir/run.log\n");
    dir.write("p.txt", Sealed);
    ProgramResult result = run({"p.txt"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.output, "Cannot open log file no-such-dir/run.log\n");
}

TEST_P(SolverRun, AMissingLayoutFile) {
    dir.write("Kravix.ini", "[General]\nLogFileName=run.log\n");
    std::filesystem::create_directory(dir.path() / "folder");
    // A directory in place of the layout file must fail just like a missing file. The bad
    // parameter "xyz=1" goes unreported, which pins the order: the layout file is tried before
    // parameter names are judged.
    for (const char* name : {"missing.txt", "folder"}) {
        // The log is appended to from run to run, so the text of the previous name would otherwise
        // still be in it. Removing a file that does not exist yet is no error.
        std::filesystem::remove(dir.path() / "run.log");
        ProgramResult result = run({name, "xyz=1"});
        EXPECT_EQ(result.exitStatus, 7) << name;
        const std::string expected =
            std::string(build().banner) + "Error opening or reading file: " + name + "\n";
        EXPECT_EQ(result.output, expected);
        EXPECT_EQ(dir.read("run.log"), expected + "\n\n");
    }
}

TEST_P(SolverRun, InvalidAndAmbiguousCommandLineNames) {
    dir.write("Kravix.ini", "[General]\nLogFileName=run.log\n");
    dir.write("p.txt", Sealed);
    // "mi=3" is the one good argument and draws no message. "m" fits MinPushes and MaxPushes, "d"
    // fits two names as well, and the empty name in "=4" is a prefix of them all, hence ambiguous.
    // "MinPushes" is a full name but has no value. The run reports all the bad arguments in order
    // instead of stopping at the first.
    ProgramResult result = run({"p.txt", "m=5", "mi=3", "xyz=1", "d/2", "MinPushes", "=4"});
    EXPECT_EQ(result.exitStatus, 6);
    const std::string expected = std::string(build().banner) +
                                 "Ambiguous command line parameter: \"m=5\"\n"
                                 "Invalid command line parameter: \"xyz=1\"\n"
                                 "Ambiguous command line parameter: \"d/2\"\n"
                                 "Invalid command line parameter: \"MinPushes\"\n"
                                 "Ambiguous command line parameter: \"=4\"\n";
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(dir.read("run.log"), expected + "\n\n");
}

TEST_P(SolverRun, ARejectedIniValueEndsTheRunBeforeAnyPuzzle) {
    dir.write("Kravix.ini", "[General]\nLogFileName=run.log\n"
                            "[Setup]\nDeadEndGroupSize=0\nDynamicOptimization=maybe\n");
    dir.write("p.txt", Sealed);
    ProgramResult result = run({"p.txt"});
    EXPECT_EQ(result.exitStatus, 6);
    // An out-of-range number is only adjusted with a warning and reading goes on, so the unusable
    // value after it is still reported. It is the error that gives status 6.
    const std::string expected =
        std::string(build().banner) +
        "Warning: Adjusting value 0 of DeadEndGroupSize to 1 [range: 1 to 255]\n"
        "Error: Value \"maybe\" of DynamicOptimization is invalid [expected: \"on\" or "
        "\"off\"]\n";
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(dir.read("run.log"), expected + "\n\n");
}

TEST_P(SolverRun, ARejectedBoundSwitchEndsTheRunBeforeAnyPuzzle) {
    // These switches stand in [General], not [Setup], yet a bad value ends the run with the same
    // status and wording as one in [Setup].
    for (const char* key : {"GroupBound", "StrongBound"}) {
        dir.write("Kravix.ini", std::string("[General]\nLogFileName=run.log\n") + key + "=maybe\n");
        dir.write("p.txt", Sealed);
        ProgramResult result = run({"p.txt"});
        EXPECT_EQ(result.exitStatus, 6) << key;
        EXPECT_EQ(result.output, std::string(build().banner) + "Error: Value \"maybe\" of " + key +
                                     " is invalid [expected: \"on\" or \"off\"]\n");
    }
}

TEST_P(SolverRun, OnlyTheBuildsOwnIniSectionApplies) {
    // Each build section rejects a value; only the one of the running build is read.
    dir.write("Kravix.ini", "[Setup16Bit]\nMinPushes=sixteen\n[Setup8Bit]\nMaxPushes=eight\n");
    // The grid has no token, which would end in status 2 if the puzzle were reached. Status 6
    // therefore shows that the INI error came first.
    dir.write("p.txt", "#####\n#@ .#\n#####\n");
    ProgramResult result = run({"p.txt"});
    EXPECT_EQ(result.exitStatus, 6);
    const std::string name =
        std::string(build().buildSection) == "Setup16Bit" ? "MinPushes" : "MaxPushes";
    EXPECT_EQ(result.output, std::string(build().banner) + "Error: Invalid value syntax for " +
                                 name + " [expected: number]\n");
}

// One faulty layout: `name` goes into the file's comment line and its label, and `text` is what
// must follow "Error: " in the output.
struct LayoutError {
    const char* name;
    std::string grid;
    std::string text;
};

TEST_P(SolverRun, EachLayoutErrorWithItsLabel) {
    // The square grid must exceed the build's cell limit by its size alone: 256 x 256 is 65536
    // cells, one more than 65535. The other build gets 16 x 16, or 256 cells.
    const std::size_t side = build().cellLimit == 65535 ? 256 : 16;
    // The second row is four characters, side - 5 spaces and a closing wall, so exactly `side`
    // wide; for 16 that is 4 + 11 + 1. The loop starts at 2 because two rows exist already, and
    // the rest are solid wall, which leaves the cell count as the only fault.
    std::string tooMany = std::string(side, '#') + "\n#@$." + std::string(side - 5, ' ') + "#\n";
    for (std::size_t r = 2; r < side; ++r)
        tooMany += std::string(side, '#') + "\n";
    const LayoutError errors[] = {
        {"no token", "#####\n#@ .#\n#####\n", "Zero tokens defined"},
        {"no pusher", "#####\n# $.#\n#####\n", "Location of Tobble not specified"},
        {"two pushers", "######\n#@$.@#\n######\n", "Multiple Tobble locations specified"},
        {"illegal character", "#####\n#@$.#\n#\t  #\n#####\n", "Illegal character in layout"},
        // On Windows a text stream would end the file there.
        {"end-of-file mark", "#####\n#@$.#\n#\x1a  #\n#####\n", "Illegal character in layout"},
        {"tokens and homes", "######\n#@$$.#\n######\n", "Token count/home-cell count mismatch"},
        {"too many cells", tooMany, build().tooManyCells},
        {"open perimeter", "#####\n#@$. \n", "Perimeter not sealed"},
        {"text below the grid", "#####\n#@$.#\n#####\nx marks the spot\n", "Perimeter not sealed"},
    };
    dir.write("Kravix.ini", "[General]\nLogFileName=run.log\n");
    for (const LayoutError& error : errors) {
        std::filesystem::remove(dir.path() / "run.log");
        dir.write("p.txt", "; " + std::string(error.name) + "\n" + error.grid +
                               "[Setup]\nLabel=Level " + error.name + "\n");
        ProgramResult result = run({"p.txt"});
        EXPECT_EQ(result.exitStatus, 2) << error.name;
        const std::string puzzle =
            std::string("\nLevel ") + error.name + "\nError: " + error.text + "\n";
        EXPECT_EQ(result.output, opening() + puzzle) << error.name;
        EXPECT_EQ(masked(dir.read("run.log")), logOpening() + puzzle + "\n\n") << error.name;
    }
}

TEST_P(SolverRun, AFileWithoutAGrid) {
    dir.write("Kravix.ini", "");
    dir.write("notes.txt", "; no grid here\n[Setup]\nLabel=x\n");
    ProgramResult result = run({"notes.txt"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, opening() + "No puzzle found in file: notes.txt\n");
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces. The listing also proves that an INI file without LogFileName leaves no log.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"Kravix.ini", "notes.txt"}));
}

TEST_P(SolverRun, TheLastPuzzleGivesTheExitStatus) {
    dir.write("Kravix.ini", "");
    // The first two puzzles are sound and the third has a token but no home, so status 2 can only
    // come from the last one.
    dir.write("three.txt", Sealed + "[Setup]\nLabel=One\n\n" + Sealed +
                               "[Setup]\nLabel=Two\n\n#####\n#@$ #\n#####\n"
                               "[Setup]\nLabel=Three\n");
    ProgramResult result = run({"three.txt"});
    EXPECT_EQ(result.exitStatus, 2);
    const std::string output = masked(result.output);
    const std::string ending = "\nThree\nError: Token count/home-cell count mismatch\n"
                               "Total time elapsed: <t>s\n";
    EXPECT_EQ(output.substr(0, opening().size()), opening());
    // Has to be an ASSERT: with a shorter output the unsigned subtraction below would wrap around
    // and `substr` would throw.
    ASSERT_GE(output.size(), ending.size());
    EXPECT_EQ(output.substr(output.size() - ending.size()), ending);
}

TEST_P(SolverRun, CommandLineMessagesComeOncePerPuzzle) {
    dir.write("Kravix.ini", "[General]\nLogFileName=run.log\n");
    dir.write("two.txt", "#####\n#@ .#\n#####\n[Setup]\nLabel=First\n\n"
                         "#####\n#@$.#\n#   #\n[Setup]\nLabel=Second\n");
    // "LA=Both" overrides the labels in the file, and 300 is cut to 255. Command line values are
    // applied anew for each puzzle, so the warning appears twice, before the label.
    ProgramResult result = run({"two.txt", "de=300", "LA=Both"});
    EXPECT_EQ(result.exitStatus, 2);
    const std::string warning =
        "Warning: Adjusting value 300 of DeadEndGroupSize to 255 [range: 1 to 255]\n";
    const std::string puzzles = "\n" + warning + "Both\nError: Zero tokens defined\n" + "\n" +
                                warning + "Both\nError: Perimeter not sealed\n";
    // The total time line belongs to files with more than one puzzle; the single-puzzle tests
    // expect none.
    EXPECT_EQ(masked(result.output), opening() + puzzles + "Total time elapsed: <t>s\n");
    EXPECT_EQ(masked(dir.read("run.log")),
              logOpening() + puzzles + "Total time elapsed: <t>s\n\n\n");
}

// Unlike an unknown name, which stops the run right after the banner, a bad value is found while a
// puzzle is being set up. So the opening is printed and the error appears once for each of the two
// puzzles.
TEST_P(SolverRun, ACommandLineValueErrorSkipsEveryPuzzle) {
    dir.write("Kravix.ini", "");
    dir.write("two.txt", Sealed + "\n" + Sealed);
    ProgramResult result = run({"two.txt", "MinPushes=abc"});
    EXPECT_EQ(result.exitStatus, 6);
    const std::string skipped = "\nError: Invalid value syntax for MinPushes [expected: number]\n";
    EXPECT_EQ(masked(result.output), opening() + skipped + skipped + "Total time elapsed: <t>s\n");
}

TEST_P(SolverRun, APuzzlesOwnSectionsDoNotReachTheNextPuzzle) {
    dir.write("Kravix.ini", "[Setup]\nLabel=From the INI file\n");
    // The bad TerminationCell sits in the section of the running build, so it is really read. It
    // stops the first puzzle before its label is shown; the second puzzle falls back to the INI
    // label and gives the status, 2 rather than 6.
    dir.write("two.txt", "#####\n#@ .#\n#####\n[Setup]\nLabel=Own\n"
                         "[" +
                             std::string(build().buildSection) +
                             "]\nTerminationCell=x\n\n"
                             "#####\n#@ .#\n#####\n");
    ProgramResult result = run({"two.txt"});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(masked(result.output),
              opening() +
                  "\nError: Value \"x\" of TerminationCell is invalid [expected: I or X,Y]\n"
                  "\nFrom the INI file\nError: Zero tokens defined\n"
                  "Total time elapsed: <t>s\n");
}

TEST_P(SolverRun, TerminationCellOutsideTheMaze) {
    dir.write("Kravix.ini", "");
    dir.write("p.txt", Sealed);
    // Both arguments name the same parameter and the later one wins. X,Y becomes Y * width + X, so
    // 2,3 on the five-wide grid is 3 * 5 + 2 = 17, beyond the last of its 15 cells, 14. The
    // overridden 0,3 would be 15, also outside, but is not reported.
    ProgramResult result = run({"p.txt", "T=0,3", "t=2,3"});
    EXPECT_EQ(result.exitStatus, 6);
    EXPECT_EQ(result.output,
              opening() + "\nError: Value 17 of \"TerminationCell\" is invalid [range: 0 to 14]\n");
}

TEST_P(SolverRun, RunLogsOfTwoRunsFollowOneAnother) {
    dir.write("Kravix.ini", "[General]\nLogFileName=run.log\n");
    dir.write("p.txt", "#####\n#@ .#\n#####\n[Setup]\nLabel=Lonely\n");
    const std::string puzzle = "\nLonely\nError: Zero tokens defined\n";
    for (int runs = 1; runs <= 2; ++runs) {
        ProgramResult result = run({"p.txt"});
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.output, opening() + puzzle);
    }
    const std::string oneRun = logOpening() + puzzle + "\n\n";
    // The second run must append to the log, not replace it.
    EXPECT_EQ(masked(dir.read("run.log")), oneRun + oneRun);
}

TEST_P(SolverRun, NoRunLogWithoutALogFileName) {
    dir.write("Kravix.ini", "[General]\nLogFileName=\n[Setup]\nLabel=No log\n");
    dir.write("p.txt", "#####\n#@ .#\n#####\n");
    ProgramResult result = run({"p.txt"});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.output, opening() + "\nNo log\nError: Zero tokens defined\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"Kravix.ini", "p.txt"}));
}

TEST_P(SolverRun, CarriageReturnLineEndsReadLikeLineFeeds) {
    // The shorthand "de" works in the INI file too. Stray carriage returns would show up in the
    // log file name, the label or the numbers.
    const std::string ini = "[General]\nLogFileName=run.log\n[Setup]\nLabel=Same\nde=2\n";
    // 300000 is above the limit of both builds, so it is cut to `cellLimit - 1`, for instance
    // 65534. The second puzzle has no such setting and must come without the warning.
    const std::string layout = "; comment\n  ####  \n#@ .#\n#####\n[Setup]\nMinPushes=300000\n\n"
                               "#####\n# $.#\n#####\n";
    auto crlf = [](const std::string& text) {
        std::string converted;
        for (char c : text)
            converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return converted;
    };
    std::string outputs[2], logs[2];
    for (int i = 0; i < 2; ++i) {
        std::filesystem::remove(dir.path() / "run.log");
        dir.write("Kravix.ini", i == 0 ? ini : crlf(ini));
        dir.write("p.txt", i == 0 ? layout : crlf(layout));
        ProgramResult result = run({"p.txt"});
        EXPECT_EQ(result.exitStatus, 2);
        outputs[i] = masked(result.output);
        logs[i] = masked(dir.read("run.log"));
    }
    // Only the line-feed run is compared with literal text; the carriage-return run then has to
    // match it, in output and log alike.
    EXPECT_EQ(outputs[0],
              opening() + "\nWarning: Adjusting value 300000 of MinPushes to " +
                  std::to_string(build().cellLimit - 1) + " [range: 0 to " +
                  std::to_string(build().cellLimit - 1) + "]\nSame\nError: Zero tokens defined\n" +
                  "\nSame\nError: Location of Tobble not specified\nTotal time elapsed: <t>s\n");
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(logs[1], logs[0]);
}

TEST_P(SolverRun, TheCheckedInConfigurationRunsTheSampleQuietly) {
    const std::filesystem::path source = KRAVIX_SOURCE_DIR;
    // Works on copies, so the final listing can show that the shipped configuration leaves no log
    // or other file beside them.
    std::filesystem::copy_file(source / "Kravix.ini", dir.path() / "Kravix.ini");
    std::filesystem::copy_file(source / "levels" / "microban-sample.txt",
                               dir.path() / "sample.txt");
    ProgramResult result = run({"sample.txt"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output.substr(0, opening().size()), opening());
    EXPECT_EQ(result.output.find("Error"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Warning"), std::string::npos) << result.output;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"Kravix.ini", "sample.txt"}));
}

// Without this the tests above would not run at all; it repeats them for each entry of
// `SolverBuilds`.
INSTANTIATE_TEST_SUITE_P(Builds, SolverRun, testing::ValuesIn(SolverBuilds), buildName);

} // namespace
} // namespace kravix::e2e
