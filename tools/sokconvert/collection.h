// A collection file as the community writes it (XSB or SOK), read into its header and puzzles,
// and written out in the solver's layout format.
#pragma once

#include "board_row.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sokconvert {

/// The widest and the tallest board that the solver takes.
inline constexpr std::size_t BoardSideLimit = 127;

struct Puzzle {
    std::string title;       ///< empty when the file gives none
    std::string author;      ///< the puzzle's own; empty when the file gives none
    std::vector<Row> rows;   ///< no more than BoardSideLimit + 1: a taller board is not kept
    std::size_t height = 0;  ///< the board's rows, kept or not
    std::uint64_t width = 0; ///< its widest row's width, kept or not; at most WidthCap
    bool offWall = false;    ///< a row begins on a cell other than wall
};

struct Collection {
    std::vector<std::string> header; ///< the lines before the first board, less its title
    std::string name;                ///< "Collection:" of the header
    std::string author;              ///< "Author:" of the header
    std::vector<Puzzle> puzzles;
    std::size_t solutionBlocks = 0; ///< title lines followed by LURD lines, in the notes
};

/// Reads a collection. Lines end with LF, CR LF or CR. Any line that is not a board row parts
/// two boards; "::" lines and lines that begin with ';' are comments, never titles. Control
/// characters other than tab are dropped from the header, titles and authors. A puzzle's title is a
/// line before its board, after an empty line (or at the start of the file) and without a ':', or a
/// "Title:" line in the notes after the board, which wins; an "Author:" line there names its
/// author.
Collection readCollection(std::string_view text);

/// A board of the collection as the conversion left it.
struct BoardEntry {
    bool written = false; ///< false: too large for the solver
    std::string columns;  ///< as the message of a skipped board gives them
    std::size_t rows = 0;
    std::string label; ///< the Label= of its layout, written or not
};

/// The layout file of a collection and what writing it skipped.
struct Conversion {
    std::string layout;
    std::vector<BoardEntry> boards;    ///< every board, in the collection's order
    std::vector<std::string> messages; ///< one line for each board skipped
    std::size_t written = 0;
    std::size_t tooLarge = 0;
    std::size_t solutionBlocks = 0;
};

/// Writes the header as comment lines and each puzzle as a comment line with its title and
/// author, its grid, and a [Setup] section with its label: the title, or the collection's name
/// (`fallbackName` when the header names none) and the puzzle's number. A board wider or taller
/// than BoardSideLimit is skipped with a message.
Conversion convert(const Collection& collection, const std::string& fallbackName);

/// One line for each board: its number from 1, "written" or "too large", its columns, rows and
/// label, parted by tabs; a tab in the label becomes a space.
std::string indexText(const Conversion& conversion);

/// The closing line: what was written and what was skipped.
std::string closingLine(const Conversion& conversion);

} // namespace sokconvert
