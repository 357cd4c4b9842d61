/*
 * Runs solvePuzzle on small texts and checks its result code together with the exact console
 * output. Settings reach a puzzle from the run settings, from the sections in its own text and
 * from the command line, which is passed as section text too. The tests cover values that are
 * refused, the label printed above a layout error and the range of the termination cell.
 */
#include "driver/parameters.h"
#include "driver/puzzle_driver.h"
#include "platform/keyboard.h"
#include "support/scripted_keyboard.h"
#include "types.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace kravix {
namespace {

using support::ScriptedKeyboard;

struct DriverRun {
    int result;
    std::string console;
};

// Each run gets its own console and a keyboard without scripted keys. The log stream is never
// opened, so nothing written to it reaches a file.
DriverRun runPuzzle(const std::string& text, const std::string& commandLine = "[Setup]\n",
                    const RunSettings& settings = RunSettings()) {
    std::ostringstream console;
    std::ofstream noLog;
    ScriptedKeyboard keys;
    const int result = solvePuzzle(text, settings, console, noLog, "", commandLine, keys);
    return {result, console.str()};
}

// Ends in a line break so that a section header can be appended directly.
const std::string Grid = "#####\n#@$.#\n#####\n";

TEST(SolvePuzzle, RejectedValuesOfEitherSourceSkipThePuzzle) {
    const struct {
        const char* sections;
        const char* commandLine;
        const char* console;
    } cases[] = {
        {"[Setup]\nMinPushes=abc\n", "[Setup]\n",
         "\nError: Invalid value syntax for MinPushes [expected: number]\n"},
        {"", "[Setup]\nDynamicOptimization=no\n",
         "\nError: Value \"no\" of DynamicOptimization is invalid [expected: \"on\" or "
         "\"off\"]\n"},
        {"[Setup]\nTerminationCell=x\n", "[Setup]\nMaxPushes=\n",
         "\nError: Value \"x\" of TerminationCell is invalid [expected: I or X,Y]\n"
         "Error: Invalid value syntax for MaxPushes [expected: number]\n"},
    };
    // The console is compared whole, so a refused value must stop the run before anything else is
    // printed. With errors in both sources, those of the puzzle text come first.
    for (const auto& c : cases) {
        DriverRun run = runPuzzle(Grid + c.sections, c.commandLine);
        EXPECT_EQ(run.result, 6) << c.sections << c.commandLine;
        EXPECT_EQ(run.console, c.console);
    }
}

// The command line's label beats the puzzle's, which beats the one of the run. An empty label in
// the puzzle still replaces the run's and prints as an empty line. An adjusted value is only a
// warning: it comes before the label, and the result stays that of the layout error.
TEST(SolvePuzzle, LayoutErrorsPrintTheLabelOfTheLaterSource) {
    RunSettings settings;
    settings.label = "Run label";
    const struct {
        const char* text;
        const char* commandLine;
        const char* console;
    } cases[] = {
        {"#####\n#@$$#\n#####\n", "[Setup]\n",
         "\nRun label\nError: Token count/home-cell count mismatch\n"},
        {"#####\n#@ .#\n#####\n[Setup]\nLabel=Own label\n", "[Setup]\n",
         "\nOwn label\nError: Zero tokens defined\n"},
        {"#####\n#@ .#\n#####\n[Setup]\nLabel=Own label\n", "[Setup]\nLabel=Command line\n",
         "\nCommand line\nError: Zero tokens defined\n"},
        {"#####\n#@ .#\n#####\n[Setup]\nLabel=\n", "[Setup]\n", "\n\nError: Zero tokens defined\n"},
        {"#####\n#@$.#\n#####\n   \n[Setup]\nDeadEndGroupSize=0\nLabel=Low\n", "[Setup]\n",
         "\nWarning: Adjusting value 0 of DeadEndGroupSize to 1 [range: 1 to 255]\n"
         "Low\nError: Perimeter not sealed\n"},
    };
    for (const auto& c : cases) {
        DriverRun run = runPuzzle(c.text, c.commandLine, settings);
        EXPECT_EQ(run.result, 2) << c.text;
        EXPECT_EQ(run.console, c.console);
    }
}

TEST(SolvePuzzle, TerminationCellMustLieInTheMaze) {
    // The grid is 5 x 3: cells 0 to 14. X = 0 means no termination cell, whatever Y is.
    const struct {
        // A pair becomes Y * 5 + X: "1,3" gives 16 and is refused under that number, while "4,2"
        // gives 14. Cell 14 is a corner wall and still accepted, as the range alone decides.
        const char* value;
        bool inside;
        std::int64_t index;
    } cases[] = {
        {"15", false, 15}, {"1,3", false, 16}, {"-1", false, -1}, {"2147483647", false, 2147483647},
        {"0,3", true, 0},  {"4,2", true, 14},  {"14", true, 14},
    };
    for (const auto& c : cases) {
        DriverRun run = runPuzzle(Grid, std::string("[Setup]\nTerminationCell=") + c.value + "\n");
        if (c.inside) {
            EXPECT_EQ(run.result, 0) << c.value;
            EXPECT_EQ(run.console.find("TerminationCell"), std::string::npos) << c.value;
        } else {
            EXPECT_EQ(run.result, 6) << c.value;
            EXPECT_EQ(run.console, "\nError: Value " + std::to_string(c.index) +
                                       " of \"TerminationCell\" is invalid [range: 0 to 14]\n");
        }
    }
}

} // namespace
} // namespace kravix
