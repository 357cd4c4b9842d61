// Board rows as collection files write them: one character per cell, or in run-length form
// ("3#4-p.#", groups "2(3(#-)#)"), several rows joined by '|' on one line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sokconvert {

/// Cell characters of a row once read, whatever letter the file used.
inline constexpr char Wall = '#';
inline constexpr char Floor = ' ';
inline constexpr char Home = '.';
inline constexpr char Token = '$';
inline constexpr char TokenOnHome = '*';
inline constexpr char Pusher = '@';
inline constexpr char PusherOnHome = '+';

/// A row's cells from its first to its last cell that is not floor. The floor before it only
/// counts; the floor after it is dropped: both ends of a row are the board's outside or, on a
/// board that is not closed, floor the solver takes for wall anyway.
struct Row {
    std::uint64_t lead = 0; ///< floor cells before `cells`, saturated at a huge value
    std::string cells;      ///< at most RowCellLimit characters
    bool tooWide = false;   ///< `cells` would be longer than RowCellLimit: the rest is not kept
};

/// More cells than any board the solver takes; a longer row is known to be too wide.
inline constexpr std::size_t RowCellLimit = 128;

/// A board line longer than this is not laid out: it stands for one row that is too wide. No
/// board that the solver takes needs as much, even with all its rows joined on one line.
inline constexpr std::size_t LineLengthLimit = std::size_t{1} << 16;

/// Reads `line` as one or more board rows and appends them to `rows`. A board row holds only
/// board characters (`#@+$*.pPbB`, space, `-`, `_`), counts and groups, and at least one `#`;
/// one '|' may end the line. Answers false, leaving `rows` as it was, for any other line.
/// The work and the memory stay in proportion to the line's length, whatever its counts say.
bool readBoardLine(std::string_view line, std::vector<Row>& rows);

} // namespace sokconvert
