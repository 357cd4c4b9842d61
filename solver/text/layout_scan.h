// The layout scan: the first pass over a puzzle text, which validates the grid and measures it
// before anything is built; and the texts of the shared result codes.
#pragma once

#include <istream>

namespace kravix {

struct PuzzleLayout;

/// Layout characters and what they stand for.
constexpr bool isWallCharacter(char c) {
    return c == '#';
}
constexpr bool isFloorCharacter(char c) {
    return c == ' ' || c == '-' || c == '_';
}
constexpr bool isLayoutCharacter(char c) {
    switch (c) {
    case '#':
    case ' ':
    case '-':
    case '_':
    case '.':
    case 'x':
    case '$':
    case 't':
    case '*':
    case 'T':
    case '@':
    case 'p':
    case '+':
    case 'P':
        return true;
    default:
        return false;
    }
}

/// Scans the puzzle text from its current position. Sets columns, rows, homeCount and
/// tokenCount to 0 first; on success (0) stores them and parity. Otherwise returns the code of
/// the first rule that failed: 2, 4, 5, 6, 7, 8, 9, 10 or 11.
///
/// With `padShortRows`, a row shorter than the first is read as if padded with walls to the
/// first row's width: the puzzle cutter leaves a grid too large to pad so, with only its
/// first row padded, and the scan must answer what the padded grid would.
int scanLayout(std::istream& puzzleText, PuzzleLayout& layout, bool padShortRows = false);

/// The fixed text of a result code; the empty text for codes outside 0 to 13.
const char* resultText(int code);

} // namespace kravix
