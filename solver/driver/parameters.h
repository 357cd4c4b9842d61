// The run parameters: their table, the record of their values, and how a text source of
// parameters (INI-style sections) or the command line sets them.
#pragma once

#include "types.h"

#include <array>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace kravix {

class Reporter;

enum class ParameterKind { Number, Text, Cell, Switch };

struct ParameterEntry {
    const char* name;
    ParameterKind kind;
    std::int32_t minimum; ///< numbers only
    std::int32_t maximum; ///< numbers only
};

/// Positions in the ParameterTable.
enum ParameterIndex : int {
    ParamAvailableMemoryMBytes,
    ParamPushesPerProgressDisplay,
    ParamDeadEndGroupSize,
    ParamOptimizationLevel,
    ParamStateStoragePeriod,
    ParamMinPushes,
    ParamMaxPushes,
    ParamLabel,
    ParamTerminationCell,
    ParamDynamicOptimization,
    ParamLogFileName,
    ParamPallLog,
    ParameterCount
};

/// The order of the usage list and of abbreviation matching. LogFileName is only a name here:
/// it is read from [General] of the INI file and nowhere else.
inline constexpr std::array<ParameterEntry, ParameterCount> ParameterTable = {{
    {"AvailableMemoryMBytes", ParameterKind::Number, 1, 2047},
    {"PushesPerProgressDisplay", ParameterKind::Number, 2, 2147483647},
    {"DeadEndGroupSize", ParameterKind::Number, 1, 255},
    {"OptimizationLevel", ParameterKind::Number, 1, 255},
    {"StateStoragePeriod", ParameterKind::Number, 1, StoragePeriodMaximum},
    {"MinPushes", ParameterKind::Number, 0, PushMaximum},
    {"MaxPushes", ParameterKind::Number, 0, PushMaximum},
    {"Label", ParameterKind::Text, 0, 0},
    {"TerminationCell", ParameterKind::Cell, 0, 0},
    {"DynamicOptimization", ParameterKind::Switch, 0, 0},
    {"LogFileName", ParameterKind::Text, 0, 0},
    {"_PallLog", ParameterKind::Switch, 0, 0},
}};

/// The values of one run or one puzzle; a plain value, copied for every puzzle.
struct RunSettings {
    std::int32_t availableMemoryMBytes = 128;
    std::int32_t pushesPerProgressDisplay = 1000000;
    std::int32_t deadEndGroupSize = 3;
    std::int32_t optimizationLevel = 8;
    std::int32_t storagePeriod = 1;
    std::int32_t minPushes = 0;
    std::int32_t maxPushes = PushMaximum;
    std::string label = "(no label)";
    std::int32_t terminationX = 0; ///< TerminationCell's first number: the index I, or X
    std::int32_t terminationY = 0; ///< TerminationCell's second number, Y
    bool dynamicOptimization = true;
    bool pallLog = false;
};

/// The keys of [General] in "Kravix.ini" that hold for the whole run, besides LogFileName. They
/// are no parameters: no puzzle section and no command-line item sets them, and the usage text
/// does not list them.
struct GeneralSettings {
    std::uint32_t puzzleSeconds = 0; ///< PuzzleSeconds: the time limit of each puzzle; 0 for none
    std::string solutionFileName;    ///< SolutionFileName: the solutions' SOK file; empty for none
    bool groupBound = false;         ///< GroupBound: the bound from small groups of tokens
    bool strongBound = false;        ///< StrongBound: the exact assignment and the room
    bool tunnelMacros = false;       ///< TunnelMacros: pushes through a tunnel as one step
    /// CorralPruning: at a position with a corral that must be opened, only its tokens' pushes
    bool corralPruning = false;
    std::uint32_t threads = 1; ///< Threads: search threads of one puzzle; 0 for one per core
    /// Moves=fewest: among the solutions with the proved fewest pushes, one with the fewest
    /// moves; Moves=any, the default, keeps whichever the push search meets first.
    bool fewestMoves = false;
};

/// The largest PuzzleSeconds: its milliseconds still fit the 32 bits of the process clock.
inline constexpr std::int32_t PuzzleSecondsMaximum = 4294967;

/// The largest Threads.
inline constexpr std::int32_t ThreadsMaximum = 256;

/// Reads PuzzleSeconds, SolutionFileName, GroupBound, StrongBound, TunnelMacros, CorralPruning,
/// Threads and Moves from [General] of `ini` into `general`. An absent or empty PuzzleSeconds is
/// 0, an absent or empty Threads 1; any other value is read as a number of the range 0 to
/// PuzzleSecondsMaximum or ThreadsMaximum, with the messages of readNumberValue.
/// SolutionFileName is a text, taken whole. GroupBound, StrongBound, TunnelMacros and
/// CorralPruning are switches, off when absent or empty, with the messages of readSwitchValue.
/// Returns false when a value was rejected. Moves is "any" or "fewest" in any case, "any" when
/// absent or empty.
bool readGeneralSettings(Reporter& out, std::istream& ini, GeneralSettings& general);

/// Prints the usage text; the caller ends the process with status 1.
void printUsage(std::ostream& console);

/// Turns the command-line items (the arguments after the layout file name) into a text with
/// one [Setup] section. Every invalid or ambiguous item is reported; returns false if any was.
bool buildCommandLineSection(const std::vector<std::string>& items, Reporter& out,
                             std::string& section);

/// Applies [Setup] and then the build's section of `source` to `settings`. Every parameter is
/// read even after a rejected one, so all messages of a source come together. Returns false
/// when a value was rejected.
bool applySetupSections(Reporter& out, std::istream& source, RunSettings& settings);

// Value syntax, one function per kind. Each prints its messages and returns false when the
// value is rejected; a rejected value leaves its target unchanged.

bool readNumberValue(Reporter& out, const ParameterEntry& entry, const std::string& value,
                     std::int32_t& target);
bool readSwitchValue(Reporter& out, const ParameterEntry& entry, const std::string& value,
                     bool& target);
bool readCellValue(Reporter& out, const ParameterEntry& entry, const std::string& value,
                   std::int32_t& first, std::int32_t& second);
/// Moves: "any" or "fewest"; an empty value leaves the target as it is.
bool readMovesValue(Reporter& out, const std::string& value, bool& fewest);

} // namespace kravix
