// The per-puzzle search setup: parameters from the driver, sizes from the layout scan.
#pragma once

#include <cstdint>

namespace kravix {

class Reporter;

struct PuzzleLayout {
    std::uint32_t memoryBytes = 0;       ///< AvailableMemoryMBytes << 20
    std::uint32_t progressInterval = 0;  ///< PushesPerProgressDisplay
    std::uint32_t deadEndGroupSize = 0;  ///< DeadEndGroupSize
    std::uint32_t optimizationLevel = 0; ///< OptimizationLevel
    std::uint32_t storagePeriod = 0;     ///< StateStoragePeriod
    std::uint32_t minPushes = 0;         ///< MinPushes (driver only)
    std::uint32_t maxPushes = 0;         ///< MaxPushes
    std::uint32_t columns = 0;           ///< W, characters per grid row
    std::uint32_t rows = 0;              ///< H, grid rows
    std::uint32_t homeCount = 0;
    std::uint32_t tokenCount = 0;
    std::uint8_t parity = 0;           ///< parity of every solution's push count (driver only)
    std::uint32_t terminationCell = 0; ///< cell index, 0 for none
    std::uint8_t dynamicOptimization = 0;
    Reporter* reporter = nullptr;
};

} // namespace kravix
