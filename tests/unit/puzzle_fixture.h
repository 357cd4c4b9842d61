// A root position built from grid rows the way the driver builds one: a PuzzleLayout filled
// with the usual parameters and the counts of the grid, a Reporter over two string streams,
// the root with its context, and the start-position builder run over the same text.
#pragma once

#include "report/reporter.h"
#include "tables/maze_model.h"
#include "tables/position.h"
#include "tables/search_context.h"
#include "text/puzzle_layout.h"

#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace kravix::test {

struct FixtureOptions {
    std::uint32_t memoryMBytes = 128;
    std::uint32_t optimizationLevel = 8;
    std::uint32_t maxPushes = PushMaximum;
    std::uint8_t dynamicOptimization = 1;
    /// Last word on the layout before the root is built (to fake sizes, for instance).
    std::function<void(PuzzleLayout&)> adjust;
};

class PuzzleFixture {
public:
    /// `grid`: the rows, one per line, all of the same length.
    explicit PuzzleFixture(const std::string& grid, const FixtureOptions& options = {})
        : text(grid) {
        layout.memoryBytes = options.memoryMBytes << 20;
        layout.progressInterval = 1000000;
        layout.deadEndGroupSize = 3;
        layout.optimizationLevel = options.optimizationLevel;
        layout.storagePeriod = 1;
        layout.maxPushes = options.maxPushes;
        layout.dynamicOptimization = options.dynamicOptimization;
        layout.reporter = &reporter;
        std::istringstream lines(grid);
        std::string row;
        while (std::getline(lines, row)) {
            if (row.empty())
                continue;
            if (layout.rows++ == 0)
                layout.columns = static_cast<std::uint32_t>(row.size());
            for (char ch : row) {
                if (std::string(".x*T+P").find(ch) != std::string::npos)
                    ++layout.homeCount;
                if (std::string("$t*T").find(ch) != std::string::npos)
                    ++layout.tokenCount;
            }
        }
        if (options.adjust)
            options.adjust(layout);
        rootPosition = std::make_unique<Position>(layout);
        std::istringstream again(grid);
        result = buildStartPosition(*rootPosition, again);
    }

    Position& root() { return *rootPosition; }
    SearchContext& context() { return *rootPosition->context; }
    unsigned cell(unsigned column, unsigned row) const { return row * layout.columns + column; }

    std::string text;
    std::ostringstream screen;
    std::ostringstream log;
    Reporter reporter{screen, log};
    PuzzleLayout layout;
    std::unique_ptr<Position> rootPosition;
    int result = -1; ///< what buildStartPosition answered
};

} // namespace kravix::test
