// The per-puzzle driver: one puzzle text from its parameters to its verdict.
#pragma once

#include <cstdint>
#include <fstream>
#include <limits>
#include <ostream>
#include <string>

namespace kravix {

class Keyboard;
struct RunSettings;

/// A search that may go as deep as it likes.
inline constexpr std::uint32_t NoDepthLimit = std::numeric_limits<std::uint32_t>::max();

/// The error line of a puzzle that ran out of memory, before its bracket.
inline constexpr const char* InsufficientMemoryText = "Insufficient memory for this puzzle";

/// Runs one puzzle. `puzzleText` is read from its start as often as needed; the run-level
/// settings are copied, never changed. The run log is closed and reopened by `runLogName`
/// (when not empty). A search is not let go deeper than `depthLimit` pushes (the stack it
/// runs on holds no more). Returns 0 (a verdict), 2 (the layout was rejected), 3 (a failed
/// allocation, or a search deeper than the limit: the puzzle printed the insufficient-memory
/// error instead of its verdict) or 6 (a rejected parameter value, or TerminationCell outside
/// the maze).
int solvePuzzle(const std::string& puzzleText, const RunSettings& runSettings,
                std::ostream& console, std::ofstream& runLog, const std::string& runLogName,
                const std::string& commandLineSection, Keyboard& keyboard,
                std::uint32_t depthLimit = NoDepthLimit);

} // namespace kravix
