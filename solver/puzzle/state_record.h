// A stored search state as bytes: pushes, limit, token count, the token cells in ascending
// order and the pusher representative. Cells are kept low byte first; pushes and limit are
// payload and take no part in comparisons.
#pragma once

#include "types.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace kravix::record {

// Cells are copied as native values; the byte order of the records relies on this.
static_assert(std::endian::native == std::endian::little);

inline constexpr std::size_t PushesOffset = 0;
inline constexpr std::size_t LimitOffset = sizeof(Cell);
inline constexpr std::size_t CountOffset = 2 * sizeof(Cell);
inline constexpr std::size_t CellsOffset = 2 * sizeof(Cell) + 1;

inline Cell readCell(const std::uint8_t* at) {
    Cell value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
inline void writeCell(std::uint8_t* at, Cell value) {
    std::memcpy(at, &value, sizeof value);
}

inline Pushes pushes(const std::uint8_t* r) {
    return readCell(r + PushesOffset);
}
inline void setPushes(std::uint8_t* r, Pushes v) {
    writeCell(r + PushesOffset, v);
}
inline Pushes limit(const std::uint8_t* r) {
    return readCell(r + LimitOffset);
}
inline void setLimit(std::uint8_t* r, Pushes v) {
    writeCell(r + LimitOffset, v);
}
inline unsigned count(const std::uint8_t* r) {
    return r[CountOffset];
}
inline Cell cell(const std::uint8_t* r, unsigned i) {
    return readCell(r + CellsOffset + i * sizeof(Cell));
}
inline void setCell(std::uint8_t* r, unsigned i, Cell v) {
    writeCell(r + CellsOffset + i * sizeof(Cell), v);
}
/// The pusher representative follows the n token cells.
inline Cell representative(const std::uint8_t* r) {
    return cell(r, count(r));
}
inline void setRepresentative(std::uint8_t* r, Cell v) {
    setCell(r, count(r), v);
}

} // namespace kravix::record
