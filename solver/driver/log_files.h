// Timing lines, the run log's closing and reopening, and the summary log "Pall.log".
#pragma once

#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>

namespace kravix {

class Reporter;

/// Writes `label`, the seconds from `startMillis` to `endMillis` and "s", and ends the line;
/// returns the seconds.
double reportElapsed(Reporter& out, const char* label, std::uint32_t startMillis,
                     std::uint32_t endMillis);

/// Closes the run log and, when it has a name, opens it again for appending, which puts what
/// was written on disk. A failed reopening leaves the stream failed: later writes are dropped.
void reopenRunLog(std::ofstream& log, const std::string& name);

/// The end of the run log at the end of the process: two line breaks, then closed.
void closeRunLog(std::ofstream& log);

/// Writes one summary line: the seconds; when solved also the solution's pushes, the pushes
/// made and the positions pruned; then "  ;" and the label.
void writeSummaryLine(std::ostream& out, double seconds, bool solved, std::uint32_t pushes,
                      std::uint64_t pushesMade, std::uint64_t pruned, const std::string& label);

/// Appends the summary line to "Pall.log" in the current directory, in one write, so that
/// solvers running side by side in one directory never tear each other's lines; silent when
/// the file cannot be opened.
void appendSummaryLine(double seconds, bool solved, std::uint32_t pushes, std::uint64_t pushesMade,
                       std::uint64_t pruned, const std::string& label);

} // namespace kravix
