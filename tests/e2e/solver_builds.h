// The two solver programs as the end-to-end tests see them, and a fixture that runs one of
// them in a fresh directory.
#pragma once

#include "run_program.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace kravix::e2e {

struct SolverBuild {
    const char* name;
    const char* path;
    const char* programName;
    const char* banner;
    const char* buildSection;
    unsigned cellLimit;
    const char* tooManyCells;
};

inline const SolverBuild SolverBuilds[] = {
    {"lkravix", LKRAVIX_PATH, "lkravix", "Kravix 16-bit, version 1.0d\n", "Setup16Bit", 65535,
     "Too many cells in puzzle"},
    {"kravix", KRAVIX_PATH, "kravix", "Kravix 8-bit, version 1.0d\n", "Setup8Bit", 255,
     "Too many cells in puzzle; try LKravix.exe"},
};

inline std::string buildName(const testing::TestParamInfo<SolverBuild>& info) {
    return info.param.name;
}

/// Replaces what differs from run to run: the seconds of timing lines and the date line.
inline std::string masked(const std::string& text) {
    static const std::regex seconds("(Total time elapsed: |Time elapsed: )[0-9.e+-]+s");
    static const std::regex date("(^|\n)(Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
                                 "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                 "[ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n");
    return std::regex_replace(std::regex_replace(text, seconds, "$1<t>s"), date, "$1<date>\n");
}

class SolverRun : public testing::TestWithParam<SolverBuild> {
protected:
    const SolverBuild& build() const { return GetParam(); }
    ProgramResult run(const std::vector<std::string>& arguments, const std::string& input = "") {
        ProgramResult result = runProgram(build().path, arguments, dir.path(), input);
        EXPECT_FALSE(result.signalled) << result.errors;
        return result;
    }
    /// The console text of a run that passed start-up: banner, empty line and key hint.
    std::string opening() const { return std::string(build().banner) + "\nCtrl+Q to quit\n"; }
    /// The run log's text up to the first puzzle.
    std::string logOpening() const { return std::string(build().banner) + "\n<date>\n"; }

    TemporaryDirectory dir;
};

} // namespace kravix::e2e
