#include "driver/log_files.h"

#include "platform/platform.h"
#include "report/reporter.h"

#include <iomanip>
#include <sstream>

namespace kravix {

double reportElapsed(Reporter& out, const char* label, std::uint32_t startMillis,
                     std::uint32_t endMillis) {
    // Unsigned difference: right even when the millisecond count wrapped in between.
    double seconds = static_cast<std::uint32_t>(endMillis - startMillis) * 0.001;
    out << label << seconds << "s";
    out.endLine();
    return seconds;
}

void reopenRunLog(std::ofstream& log, const std::string& name) {
    log.close();
    if (!name.empty())
        log.open(name, std::ios::app);
}

void closeRunLog(std::ofstream& log) {
    log << '\n' << std::flush << '\n' << std::flush;
    log.close();
}

void writeSummaryLine(std::ostream& out, double seconds, bool solved, std::uint32_t pushes,
                      std::uint64_t pushesMade, std::uint64_t pruned, const std::string& label) {
    out << std::setw(8) << seconds;
    if (solved)
        out << std::setw(8) << pushes << std::setw(12) << pushesMade << std::setw(12) << pruned;
    out << "  ;" << label << '\n';
}

void appendSummaryLine(double seconds, bool solved, std::uint32_t pushes, std::uint64_t pushesMade,
                       std::uint64_t pruned, const std::string& label) {
    // Solvers running side by side share the file: the line is made first and then appended
    // in one piece, so that lines never mix.
    std::ostringstream line;
    line.exceptions(std::ios::badbit); // a failed allocation is not a shorter line
    writeSummaryLine(line, seconds, solved, pushes, pushesMade, pruned, label);
    platform::appendToFile("Pall.log", line.str());
}

} // namespace kravix
