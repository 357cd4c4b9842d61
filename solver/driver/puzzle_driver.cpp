#include "driver/puzzle_driver.h"

#include "driver/parameters.h"
#include "driver/reporter.h"
#include "model/layout_scan.h"
#include "model/puzzle_layout.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "types.h"

#include <cstdint>
#include <sstream>

namespace kravix {

namespace {

void fillParameterFields(const RunSettings& settings, Reporter& out, PuzzleLayout& layout) {
    layout.memoryBytes = static_cast<std::uint32_t>(settings.availableMemoryMBytes) << 20;
    layout.progressInterval = static_cast<std::uint32_t>(settings.pushesPerProgressDisplay);
    layout.deadEndGroupSize = static_cast<std::uint32_t>(settings.deadEndGroupSize);
    layout.optimizationLevel = static_cast<std::uint32_t>(settings.optimizationLevel);
    layout.storagePeriod = static_cast<std::uint32_t>(settings.storagePeriod);
    layout.minPushes = static_cast<std::uint32_t>(settings.minPushes);
    layout.maxPushes = static_cast<std::uint32_t>(settings.maxPushes);
    layout.columns = 0;
    layout.rows = 0;
    layout.homeCount = 0;
    layout.tokenCount = 0;
    layout.parity = 0;
    layout.terminationCell = 0;
    layout.dynamicOptimization = settings.dynamicOptimization ? 1 : 0;
    layout.reporter = &out;
}

} // namespace

int solvePuzzle(const std::string& puzzleText, const RunSettings& runSettings,
                std::ostream& console, std::ofstream& runLog,
                [[maybe_unused]] const std::string& runLogName,
                const std::string& commandLineSection, [[maybe_unused]] Keyboard& keyboard) {
    [[maybe_unused]] const std::uint32_t startMillis = platform::processMillis();
    Reporter out(console, runLog);
    out.endLine();

    // The puzzle's own sections, then the command line: the later source wins. Both are
    // applied even when the first rejects a value, so that all messages appear.
    RunSettings settings = runSettings;
    std::istringstream ownSections(puzzleText);
    bool accepted = applySetupSections(out, ownSections, settings);
    std::istringstream commandLine(commandLineSection);
    accepted = applySetupSections(out, commandLine, settings) && accepted;
    if (!accepted)
        return 6;

    PuzzleLayout layout;
    fillParameterFields(settings, out, layout);
    std::istringstream scanText(puzzleText);
    const int scanResult = scanLayout(scanText, layout);
    if (scanResult != ResultOk) {
        out << settings.label;
        out.endLine();
        if (scanResult >= 2)
            out << "Error: ";
        out << resultText(scanResult);
        out.endLine();
        return 2;
    }

    const std::int64_t cellCount = static_cast<std::int64_t>(layout.columns) * layout.rows;
    const std::int64_t terminationCell =
        settings.terminationX == 0
            ? 0
            : static_cast<std::int64_t>(settings.terminationY) * layout.columns +
                  settings.terminationX;
    if (terminationCell < 0 || terminationCell > cellCount - 1) {
        out << "Error: Value " << terminationCell << " of \""
            << ParameterTable[ParamTerminationCell].name << "\" is invalid"
            << " [range: " << 0 << " to " << cellCount - 1 << "]";
        out.endLine();
        return 6;
    }
    layout.terminationCell = static_cast<std::uint32_t>(terminationCell);

    // The layout is measured and every parameter is in place: building the start position,
    // the dead-end search, the push-limit loop and the verdict continue from here, with
    // `layout`, `settings`, `out` and `startMillis`.
    return 0;
}

} // namespace kravix
