/*
 * Validates a puzzle grid in one pass over the text, counting rows, width, tokens and homes and
 * checking the walls as characters arrive. Faults within a row end the scan at once; totals such
 * as the cell limit and token count are judged after the last row. The layout receives its
 * measurements only when every check has passed. A separate lookup turns result codes into their
 * fixed texts.
 */
#include "text/layout_scan.h"

#include "text/puzzle_layout.h"
#include "types.h"

#include <cstdint>
#include <string>

namespace kravix {

int scanLayout(std::istream& puzzleText, PuzzleLayout& layout, bool padShortRows) {
    layout.columns = 0;
    layout.rows = 0;
    layout.homeCount = 0;
    layout.tokenCount = 0;

    // 64-bit counts: a text of any size is measured without wrapping before the cell limit
    // rejects it.
    std::uint64_t rows = 0;
    std::uint64_t width = 0;
    std::int64_t sum = 0;
    std::uint64_t tokens = 0;
    std::uint64_t homes = 0;
    bool pusherSeen = false;
    bool lastWall = false;
    bool rowAllWalls = false;

    std::string line;
    bool gridEnded = false;
    // Puzzle texts end their lines with a line feed alone: the cutter has already taken any
    // carriage return that belonged to a line end.
    while (!gridEnded && std::getline(puzzleText, line)) {
        std::uint64_t i = 0;
        for (char c : line) {
            // A semicolon cuts off the rest of the line; a line that starts with one leaves i at 0
            // and is skipped like a blank line.
            if (c == ';')
                break;
            // After at least one row, a foreign character in the first column ends the grid;
            // anywhere else it is an error.
            if (!isLayoutCharacter(c)) {
                if (rows == 0 || i > 0)
                    return ResultIllegalCharacter;
                gridEnded = true;
                break;
            }
            const std::int64_t place = static_cast<std::int64_t>(rows + i);
            if (isWallCharacter(c)) {
                lastWall = true;
                if (i == 0)
                    rowAllWalls = true;
            } else {
                lastWall = false;
                switch (c) {
                case '$':
                case 't':
                    sum += place;
                    ++tokens;
                    break;
                // A token already on a home would add and subtract the same place, so sum stays
                // untouched.
                case '*':
                case 'T':
                    ++tokens;
                    ++homes;
                    break;
                case '.':
                case 'x':
                    sum -= place;
                    ++homes;
                    break;
                case '+':
                case 'P':
                    sum -= place;
                    ++homes;
                    [[fallthrough]];
                case '@':
                case 'p':
                    if (pusherSeen)
                        return ResultManyPushers;
                    pusherSeen = true;
                    break;
                default:
                    break;
                }
            }
            ++i;
            // The left edge must be wall. This return also keeps a rowAllWalls left over from the
            // previous row from being used.
            if (i == 1 && !lastWall)
                return ResultNotSealed;
            rowAllWalls = rowAllWalls && lastWall;
        }
        if (gridEnded || i == 0)
            continue;
        // The first row fixes the width. Padding counts as wall, so a padded row is closed on the
        // right and rowAllWalls needs no change.
        if (width == 0)
            width = i;
        else if (padShortRows && i < width)
            lastWall = true;
        else if (i != width)
            return ResultColumnMismatch;
        ++rows;
        if (!lastWall)
            return ResultNotSealed;
        if (rows == 1 && !rowAllWalls)
            return ResultNotSealed;
    }

    if (width == 0)
        return ResultZeroColumns;
    // Skipped lines leave rowAllWalls alone, so here it still describes the bottom row.
    if (!rowAllWalls)
        return ResultNotSealed;
    // Dividing avoids an overflowing product, and width is nonzero by now. With a limit of 255 and
    // width 20, 12 rows pass and 13 fail.
    if (width > CellLimit || rows > CellLimit / width)
        return ResultTooManyCells;
    if (!pusherSeen)
        return ResultNoPusher;
    if (tokens == 0)
        return ResultZeroTokens;
    if (tokens > homes)
        return ResultTokenHomeMismatch;

    layout.columns = static_cast<std::uint32_t>(width);
    layout.rows = static_cast<std::uint32_t>(rows);
    layout.homeCount = static_cast<std::uint32_t>(homes);
    layout.tokenCount = static_cast<std::uint32_t>(tokens);
    // Each push changes a token's row plus column by one. A token at place 3 and a home at place 5
    // give sum -2, hence parity 0. The sign goes first because -3 % 2 is -1.
    layout.parity = static_cast<std::uint8_t>((sum < 0 ? -sum : sum) % 2);
    return ResultOk;
}

const char* resultText(int code) {
    switch (code) {
    case ResultOk:
        return "";
    case ResultNoSolution:
        return "No solution";
    case ResultColumnMismatch:
        return "Column count mismatch";
    case ResultRowMismatch:
        return "Row count mismatch";
    case ResultZeroColumns:
        return "Zero columns defined";
    case ResultZeroTokens:
        return "Zero tokens defined";
    case ResultNoPusher:
        return "Location of Tobble not specified";
    case ResultManyPushers:
        return "Multiple Tobble locations specified";
    case ResultIllegalCharacter:
        return "Illegal character in layout";
    case ResultTokenHomeMismatch:
        return "Token count/home-cell count mismatch";
    case ResultTooManyCells:
        return TooManyCellsText;
    case ResultNotSealed:
        return "Perimeter not sealed";
    case ResultBadDepth:
        return "Max. search depth invalid";
    case ResultAborted:
        return "<aborted by user>";
    default:
        return "";
    }
}

} // namespace kravix
