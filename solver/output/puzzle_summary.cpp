/*
 * Writes one aligned line per setting or size to the reporter of the root's context, then an empty
 * line. Settings and maze sizes come from the layout, the termination cell and the state capacity
 * from the context, so both must be filled in first.
 */
#include "output/puzzle_summary.h"

#include "report/reporter.h"
#include "tables/position.h"
#include "tables/search_context.h"
#include "text/puzzle_layout.h"

#include <iomanip>
#include <string>

namespace kravix {

namespace {

template <typename T>
void line(Reporter& out, const char* name, const char* separator, const T& value) {
    // setw affects just the name, so names up to 20 characters keep the separators in one column.
    out << std::setw(20) << name << separator << value;
    out.endLine();
}

} // namespace

void printPuzzleSummary(const PuzzleLayout& layout, const Position& root) {
    const SearchContext& x = *root.context;
    Reporter& out = *x.reporter;
    line(out, "DeadEndGroupSize", " = ", layout.deadEndGroupSize);
    line(out, "OptimizationLevel", " = ", layout.optimizationLevel);
    line(out, "DynamicOptimization", " = ", layout.dynamicOptimization ? "ON" : "off");
    line(out, "StateStoragePeriod", " = ", layout.storagePeriod);
    line(out, "MinPushes", " = ", layout.minPushes);
    line(out, "MaxPushes", " = ", layout.maxPushes);
    // Cell 0 stands for no termination cell. With 10 columns, cell 23 prints as 3,2 (23).
    if (x.terminationCell != 0) {
        const std::uint32_t i = x.terminationCell;
        line(out, "TerminationCell", " = ",
             std::to_string(i % x.columns) + ',' + std::to_string(i / x.columns) + " (" +
                 std::to_string(i) + ')');
    }
    line(out, "Maze grid", " : ",
         std::to_string(layout.columns) + " x " + std::to_string(layout.rows));
    line(out, "Tokens", " : ", layout.tokenCount);
    line(out, "X cells", " : ", layout.homeCount);
    line(out, "Max states", " : ", x.stateCapacity);
    out.endLine();
}

} // namespace kravix
