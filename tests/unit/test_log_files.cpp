/*
 * Checks timing, summary and log output character by character, using string streams in place of
 * the screen and the log file.
 */
#include "driver/log_files.h"
#include "report/reporter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace kravix {
namespace {

TEST(ReportElapsed, DefaultDoubleFormat) {
    // Times are unsigned 32-bit milliseconds, so a counter that wraps still works: 0x100 -
    // 0xFFFFFF00 = 0x200 = 512, or 0.512 s. The printed number has six significant digits,
    // 1234.57, while the returned one keeps 1234.567.
    const struct {
        std::uint32_t start;
        std::uint32_t end;
        const char* line;
        double seconds;
    } cases[] = {
        {1000, 3500, "Time elapsed: 2.5s\n", 2.5},
        {0, 0, "Time elapsed: 0s\n", 0.0},
        {7, 8, "Time elapsed: 0.001s\n", 0.001},
        {0, 1234567, "Time elapsed: 1234.57s\n", 1234.567},
        {0xFFFFFF00u, 0x00000100u, "Time elapsed: 0.512s\n", 0.512},
    };
    for (const auto& c : cases) {
        std::ostringstream screen, log;
        Reporter out(screen, log);
        EXPECT_DOUBLE_EQ(reportElapsed(out, "Time elapsed: ", c.start, c.end), c.seconds);
        EXPECT_EQ(screen.str(), c.line);
        EXPECT_EQ(log.str(), c.line);
    }
}

TEST(SummaryLine, FieldsOfSolvedAndUnsolvedPuzzles) {
    // The columns are at least 8, 8, 12 and 12 wide. Longer values aren't cut, so in the last case
    // they run together. An unsolved puzzle leaves out its three counts.
    const struct {
        double seconds;
        bool solved;
        std::uint32_t pushes;
        std::uint64_t made;
        std::uint64_t pruned;
        const char* label;
        const char* line;
    } cases[] = {
        {0.25, true, 97, 123456, 789, "Microban 1",
         "    0.25      97      123456         789  ;Microban 1\n"},
        {3.5, false, 97, 123456, 789, "with  two spaces", "     3.5  ;with  two spaces\n"},
        {123456789.0, true, 123456789, 1234567890123ull, 0, "",
         "1.23457e+081234567891234567890123           0  ;\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        writeSummaryLine(out, c.seconds, c.solved, c.pushes, c.made, c.pruned, c.label);
        EXPECT_EQ(out.str(), c.line);
    }
}

TEST(RunLog, WritesToAnUnopenedLogAreDropped) {
    // Writing to a file stream that isn't open only sets its error state, so the screen must still
    // get the full text.
    std::ofstream log;
    std::ostringstream screen;
    Reporter out(screen, log);
    out << "text" << 5;
    out.endLine();
    reopenRunLog(log, "");
    EXPECT_FALSE(log.is_open());
    out << "more";
    out.endLine();
    EXPECT_EQ(screen.str(), "text5\nmore\n");
    closeRunLog(log);
}

} // namespace
} // namespace kravix
