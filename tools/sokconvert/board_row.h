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

/// More cells than any board the solver takes; a longer row is known to be too wide.
inline constexpr std::size_t RowCellLimit = 128;

/// Counts and widths stop growing here: a row's width is exact below it, and at least it
/// otherwise. Far beyond any row, and small enough that no sum of two overflows.
inline constexpr std::uint64_t WidthCap = 1'000'000'000'000;

/// A row's cells from its first to its last cell that is not floor. The floor before it only
/// counts; the floor after it is dropped: both ends of a row are the board's outside or, on a
/// board that is not closed, floor the solver takes for wall anyway.
struct Row {
    std::uint64_t lead = 0;  ///< floor cells before `cells`, at most WidthCap
    std::string cells;       ///< at most RowCellLimit characters; only the first when tooWide
    std::uint64_t width = 0; ///< `lead` and all the cells up to the last that is not floor
    bool tooWide = false;    ///< the cells are more than RowCellLimit: only the first is kept
};

/// What a board line holds, all its rows counted.
struct BoardLine {
    std::size_t rows = 0;    ///< 0 for a line that is no board row
    std::uint64_t width = 0; ///< the widest row's width
    bool offWall = false;    ///< a row begins on a cell other than wall, without floor before it
};

/// Reads `line` as one or more board rows and appends the first `keep` of them to `rows`. A
/// board row holds only board characters (`#@+$*.pPbB`, space, `-`, `_`), counts and groups,
/// and at least one `#`; one '|' may end the line. Leaves `rows` as it was for any other line.
/// The work stays in proportion to the line's length and the memory bounded, whatever its
/// counts say: a row's width is counted, and its cells are kept only while they are few.
BoardLine readBoardLine(std::string_view line, std::vector<Row>& rows, std::size_t keep);

} // namespace sokconvert
