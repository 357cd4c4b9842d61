// The two solver programs as the end-to-end tests see them, and a fixture that runs one of
// them in a fresh directory.
#pragma once

#include "run_program.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>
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
    {"lkravix", programPath("KRAVIX_E2E_LKRAVIX", LKRAVIX_PATH), "lkravix",
     "Kravix 16-bit, version 1.0d\n", "Setup16Bit", 65535, "Too many cells in puzzle"},
    {"kravix", programPath("KRAVIX_E2E_KRAVIX", KRAVIX_PATH), "kravix",
     "Kravix 8-bit, version 1.0d\n", "Setup8Bit", 255, "Too many cells in puzzle; try LKravix.exe"},
};

inline void PrintTo(const SolverBuild& build, std::ostream* out) {
    *out << build.name;
}

inline std::string buildName(const testing::TestParamInfo<SolverBuild>& info) {
    return info.param.name;
}

/// Does `line` have the layout of the run log's date line, "Tue Dec 22 03:17:44 2026"?
inline bool isDateLine(const std::string& line) {
    static const std::string days = "SunMonTueWedThuFriSat";
    static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    auto digit = [&](std::size_t i) { return line[i] >= '0' && line[i] <= '9'; };
    if (line.size() != 24 || days.find(line.substr(0, 3)) % 3 != 0 ||
        months.find(line.substr(4, 3)) % 3 != 0)
        return false;
    const std::string layout = "... ... Dd dd:dd:dd dddd";
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const char want = layout[i];
        if ((want == 'd' && !digit(i)) || (want == 'D' && line[i] != ' ' && !digit(i)) ||
            (want != 'd' && want != 'D' && want != '.' && line[i] != want))
            return false;
    }
    return true;
}

/// Replaces what differs from run to run: the seconds of timing lines become "<t>" and the
/// date line becomes "<date>".
inline std::string masked(const std::string& text) {
    std::string result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        const bool ended = !line.empty() && line.back() == '\n';
        if (ended)
            line.pop_back();
        for (const char* label : {"Total time elapsed: ", "Time elapsed: "}) {
            const std::string prefix = label;
            if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size() && line.back() == 's' &&
                line.find_first_not_of("0123456789.e+-", prefix.size()) == line.size() - 1) {
                line = prefix + "<t>s";
                break;
            }
        }
        if (isDateLine(line))
            line = "<date>";
        result += line;
        if (ended)
            result += '\n';
        start = end;
    }
    return result;
}

class SolverRun : public testing::TestWithParam<SolverBuild> {
protected:
    const SolverBuild& build() const { return GetParam(); }
    ProgramResult run(const std::vector<std::string>& arguments, const std::string& input = "") {
        ProgramResult result = runProgram(build().path, arguments, dir.path(), input);
        EXPECT_FALSE(result.signalled) << result.errors;
        return result;
    }
    /// Runs the program on each of `files` in the fixture's directory, all at once, one process
    /// each; the results in the order of the files.
    std::vector<ProgramResult> runAtOnce(const std::vector<std::string>& files) {
        std::vector<std::future<ProgramResult>> runs;
        for (const std::string& file : files)
            runs.push_back(std::async(std::launch::async, [this, file] {
                return runProgram(build().path, {file}, dir.path());
            }));
        std::vector<ProgramResult> results;
        for (auto& r : runs)
            results.push_back(r.get());
        return results;
    }
    /// The console text of a run that passed start-up: banner, empty line and key hint.
    std::string opening() const { return std::string(build().banner) + "\nCtrl+Q to quit\n"; }
    /// The run log's text up to the first puzzle.
    std::string logOpening() const { return std::string(build().banner) + "\n<date>\n"; }

    TemporaryDirectory dir;
};

/// The lines of a text, without their line breaks.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

/// The console text of each puzzle of a run, cut after its "Time elapsed: " line.
inline std::vector<std::string> puzzleOutputs(const std::string& output) {
    std::vector<std::string> parts;
    std::size_t start = output.find("Ctrl+Q to quit\n");
    start = start == std::string::npos ? 0 : start + 15;
    for (std::size_t at; (at = output.find("\nTime elapsed: ", start)) != std::string::npos;) {
        const std::size_t end = output.find('\n', at + 1);
        parts.push_back(output.substr(start, end + 1 - start));
        start = end + 1;
    }
    return parts;
}

/// A solver run over one puzzle file "p.txt", with the given command-line items and keys.
class SolveRun : public SolverRun {
protected:
    void SetUp() override { dir.write("Kravix.ini", "[General]\n"); }
    ProgramResult solve(const std::string& text, const std::vector<std::string>& items = {},
                        const std::string& keys = "") {
        dir.write("p.txt", text);
        std::vector<std::string> arguments{"p.txt"};
        arguments.insert(arguments.end(), items.begin(), items.end());
        return run(arguments, keys);
    }
};

} // namespace kravix::e2e
