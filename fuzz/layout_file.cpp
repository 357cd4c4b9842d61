// Fuzz target: a layout file cut into puzzle texts, each of them scanned. Beyond the sanitizers
// it checks what the cutting promises: no line is lost or made up, every grid line of the file
// is a grid row of exactly one puzzle, and the rows of a grid come out without comments, with
// walls for the outside characters at their ends, and of one width.
#include "fuzz_support.h"

#include "driver/file_run.h"
#include "text/layout_scan.h"
#include "text/puzzle_layout.h"
#include "text/text_lines.h"
#include "types.h"

#include <sstream>
#include <vector>

using namespace kravix;
using kravix::fuzz::require;

namespace {

struct LineCount {
    std::size_t lines = 0;
    std::size_t gridLines = 0;
};

LineCount countLines(const std::string& text) {
    LineCount count;
    std::istringstream in(text);
    for (std::string line; readTextLine(in, line);) {
        ++count.lines;
        count.gridLines += isGridLine(line) ? 1 : 0;
    }
    return count;
}

bool isOutside(char c) {
    return c == ' ' || c == '_' || c == '-';
}

/// The lines of a puzzle text, which must each end with a line feed.
std::vector<std::string> linesOf(const std::string& text) {
    require(text.empty() || text.back() == '\n', "a puzzle text ends inside a line");
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

void checkGrid(const std::vector<std::string>& lines, std::size_t& gridRows) {
    std::size_t first = 0;
    while (first < lines.size() && !isGridLine(lines[first]))
        ++first;
    require(first < lines.size(), "a puzzle text without a grid");
    std::size_t end = first;
    while (end < lines.size() && isGridLine(lines[end]))
        ++end;
    for (std::size_t i = end; i < lines.size(); ++i)
        require(!isGridLine(lines[i]), "a puzzle text with a second grid");
    const std::size_t width = lines[first].size();
    const std::size_t rows = end - first;
    const bool padded = static_cast<std::uint64_t>(width) * rows <= PaddingCellBudget;
    for (std::size_t i = first; i < end; ++i) {
        const std::string& row = lines[i];
        // The outside characters at both ends became walls; other characters stay.
        require(row.front() == '#' && !isOutside(row.back()), "a grid row with outside ends");
        require(row.find(';') == std::string::npos, "a grid row kept its comment");
        if (padded)
            require(row.size() == width, "grid rows of different widths");
    }
    gridRows += rows;
}

bool isScanResult(int code) {
    switch (code) {
    case ResultOk:
    case ResultColumnMismatch:
    case ResultZeroColumns:
    case ResultZeroTokens:
    case ResultNoPusher:
    case ResultManyPushers:
    case ResultIllegalCharacter:
    case ResultTokenHomeMismatch:
    case ResultTooManyCells:
    case ResultNotSealed:
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file = kravix::fuzz::textOf(data, size);
    const LineCount input = countLines(file);

    std::istringstream layoutFile(file);
    PendingLine pending;
    std::string text;
    std::size_t puzzles = 0, lines = 0, gridRows = 0;
    while (nextPuzzleText(layoutFile, pending, text)) {
        require(++puzzles <= input.gridLines, "more puzzles than grid lines");
        const std::vector<std::string> puzzleLines = linesOf(text);
        lines += puzzleLines.size();
        checkGrid(puzzleLines, gridRows);

        PuzzleLayout layout;
        std::istringstream scanText(text);
        const int result = scanLayout(scanText, layout, true);
        require(isScanResult(result), "the scan answered a code it never raises");
        if (result == ResultOk) {
            require(layout.columns > 0 && layout.rows > 0, "an accepted grid without cells");
            require(static_cast<std::uint64_t>(layout.columns) * layout.rows <= CellLimit,
                    "an accepted grid above the cell limit");
            require(layout.tokenCount > 0 && layout.tokenCount <= layout.homeCount,
                    "an accepted grid with a wrong token count");
            require(layout.parity <= 1, "a parity other than 0 or 1");
        }
    }
    require(text.empty(), "no puzzle found but a text was left");
    if (input.gridLines == 0) {
        require(puzzles == 0, "a puzzle from a file without grid lines");
    } else {
        require(lines == input.lines, "the puzzle texts lost or added lines");
        require(gridRows == input.gridLines, "grid lines lost or added");
    }
    return 0;
}
