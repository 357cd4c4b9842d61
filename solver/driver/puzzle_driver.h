// The per-puzzle driver: one puzzle text from its parameters to its verdict.
#pragma once

#include "driver/parameters.h"

#include <fstream>
#include <ostream>
#include <string>

namespace kravix {

class Keyboard;

/// Runs one puzzle. `puzzleText` is read from its start as often as needed; the run-level
/// settings are copied, never changed. The run log is closed and reopened by `runLogName`
/// (when not empty). Returns 0 (a verdict), 2 (the layout was rejected) or 6 (a rejected
/// parameter value, or TerminationCell outside the maze). `general` holds the keys of [General]
/// that act on each puzzle: its time limit and the solution file, where a solution without a
/// label is titled by `puzzleNumber`, the puzzle's place in its file.
int solvePuzzle(const std::string& puzzleText, const RunSettings& runSettings,
                std::ostream& console, std::ofstream& runLog, const std::string& runLogName,
                const std::string& commandLineSection, Keyboard& keyboard,
                const GeneralSettings& general = GeneralSettings(), int puzzleNumber = 1);

} // namespace kravix
