// The vocabulary of the solver. This is the only file that reads KRAVIX_CELL_BITS: the 16-bit
// build (lkravix) and the 8-bit build (kravix) differ in nothing but what is defined here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#ifndef KRAVIX_CELL_BITS
#error "KRAVIX_CELL_BITS must be 16 or 8"
#endif

namespace kravix {

#if KRAVIX_CELL_BITS == 16
using Cell = std::uint16_t;
inline constexpr const char* ProgramName = "lkravix";
inline constexpr const char* BuildWord = "16-bit";
inline constexpr const char* BuildSetupSection = "Setup16Bit";
inline constexpr const char* TooManyCellsText = "Too many cells in puzzle";
#elif KRAVIX_CELL_BITS == 8
using Cell = std::uint8_t;
inline constexpr const char* ProgramName = "kravix";
inline constexpr const char* BuildWord = "8-bit";
inline constexpr const char* BuildSetupSection = "Setup8Bit";
inline constexpr const char* TooManyCellsText = "Too many cells in puzzle; try LKravix.exe";
#else
#error "KRAVIX_CELL_BITS must be 16 or 8"
#endif

/// A push count, a search depth and a push distance share the width of a cell index.
using Pushes = Cell;
using Depth = Cell;
using Distance = Cell;

/// The all-ones value of the width: an unreachable home, and the cap of printed bounds.
inline constexpr Distance Infinity = std::numeric_limits<Distance>::max();
/// Largest number of cells a maze may have (W x H).
inline constexpr std::uint32_t CellLimit = std::numeric_limits<Cell>::max();
/// Largest push limit of the build; also the default of MaxPushes.
inline constexpr std::int32_t PushMaximum = std::numeric_limits<Pushes>::max() - 1;
/// Largest StateStoragePeriod.
inline constexpr std::int32_t StoragePeriodMaximum = std::numeric_limits<Depth>::max();

/// Bytes of a stored state record for n tokens: pushes, limit, count, n cells, representative.
constexpr std::size_t stateRecordSize(std::size_t n) {
    return 3 * sizeof(Cell) + 1 + n * sizeof(Cell);
}
/// Bytes that the memory accounting charges for one stored state (record plus tree overhead).
constexpr std::size_t stateNodeSize(std::size_t n) {
    return stateRecordSize(n) + 13;
}

static_assert(KRAVIX_CELL_BITS != 16 || stateRecordSize(10) == 2 * 10 + 7);
static_assert(KRAVIX_CELL_BITS != 8 || stateRecordSize(10) == 10 + 4);
static_assert(KRAVIX_CELL_BITS != 16 || stateNodeSize(10) == 2 * 10 + 20);
static_assert(KRAVIX_CELL_BITS != 8 || stateNodeSize(10) == 10 + 17);

/// Bytes of one distance-table entry in the accounting of the dynamic optimisation.
inline constexpr std::size_t TableEntryCharge = 4 * sizeof(Distance) + 4;

// Cell flag bits.
inline constexpr std::uint8_t CellWall = 0x01;
inline constexpr std::uint8_t CellFloor = 0x02;
inline constexpr std::uint8_t CellHome = 0x04;
inline constexpr std::uint8_t CellToken = 0x08;
inline constexpr std::uint8_t CellPusher = 0x10;
inline constexpr std::uint8_t CellDead = 0x20;
inline constexpr std::uint8_t CellLocked = 0x40;
inline constexpr std::uint8_t CellFrozen = 0x80;
inline constexpr std::uint8_t CellBlocked = CellWall | CellToken;

// Reach byte values.
inline constexpr std::uint8_t ReachNone = 0;
inline constexpr std::uint8_t ReachPusher = 1;
inline constexpr std::uint8_t ReachOther = 2;

/// Result codes shared by the layout scan, the start-position builder and the search.
enum ResultCode : int {
    ResultOk = 0,
    ResultNoSolution = 1,
    ResultColumnMismatch = 2,
    ResultRowMismatch = 3,
    ResultZeroColumns = 4,
    ResultZeroTokens = 5,
    ResultNoPusher = 6,
    ResultManyPushers = 7,
    ResultIllegalCharacter = 8,
    ResultTokenHomeMismatch = 9,
    ResultTooManyCells = 10,
    ResultNotSealed = 11,
    ResultBadDepth = 12,
    ResultAborted = 13,
};

/// Directions 0 left, 1 up, 2 right, 3 down; the letters of pushes and of walking steps.
inline constexpr const char* PushLetters = "LURD";
inline constexpr const char* WalkLetters = "lurd";

} // namespace kravix
