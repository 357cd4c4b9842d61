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

/// A solution block of the notes: a title line followed by lines of moves.
struct SolutionBlock {
    std::size_t board = 0; ///< the number of the board whose notes hold it, from 1
    std::string title;     ///< its title line, trimmed, control characters dropped
    std::string moves;     ///< its move lines joined, blanks dropped, counts and groups expanded
                           ///< (or left as written when they do not read, see solutionsText)
};

/// Moves that one block may expand to: past them, its counts are left as written.
inline constexpr std::size_t BlockMoveLimit = 1'000'000;

struct Collection {
    std::vector<std::string> header; ///< the lines before the first board, less its title
    std::string name;                ///< "Collection:" of the header
    std::string author;              ///< "Author:" of the header
    std::vector<Puzzle> puzzles;
    std::vector<SolutionBlock> solutions; ///< in the notes, in the file's order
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

/// One line for each solution block: the number of its board, its title (a tab in it becomes a
/// space) and its moves, parted by tabs. Moves whose counts or groups do not read (a count with
/// nothing after it, a count of 0, an empty or unclosed group) or would expand past
/// BlockMoveLimit are given as written, so that a replay finds where they stop being moves.
std::string solutionsText(const Collection& collection);

/// The closing line: what was written and what was skipped.
std::string closingLine(const Conversion& conversion);

} // namespace sokconvert
