#include "tables/search_context.h"

#include "platform/keyboard.h"
#include "puzzle/state_record.h"
#include "tables/corral.h"
#include "tables/exact_assignment.h"
#include "tables/group_bound.h"
#include "tables/pattern_store.h"
#include "text/puzzle_layout.h"

#include <algorithm>
#include <mutex>

namespace kravix {

namespace {

/// Direction and neighbour offsets. The width is the column count read as a signed 8-bit
/// number, as the maze model reads its grid; the model refuses wider grids before it uses them.
void computeOffsets(std::uint32_t columns, int (&direction)[4], int (&ring)[8]) {
    const int w = static_cast<std::int8_t>(static_cast<std::uint8_t>(columns));
    const int d[4] = {-1, -w, 1, w};
    const int r[8] = {-1, -w - 1, -w, -w + 1, 1, w + 1, w, w - 1};
    for (int i = 0; i < 4; ++i)
        direction[i] = d[i];
    for (int i = 0; i < 8; ++i)
        ring[i] = r[i];
}

// Sub-contexts come and go once per tested arrangement of the dead-end search, and each needs
// room for a path of MaxPushes pushes. Their histories are handed on rather than allocated and
// cleared every time: a search writes every record of its path before anything reads it. The
// spare ones are kept for the whole process, behind a lock, rather than per thread: a
// thread-local with a destructor pins a MinGW DLL (the plugin) at the end of every thread that
// used it, and can hang the process at its own end.
constexpr std::size_t SpareHistoryLimit = 4;

struct SpareHistories {
    std::mutex lock;
    std::vector<std::vector<PushRecord>> histories;
};

SpareHistories& spareHistories() {
    static SpareHistories spares;
    return spares;
}

std::vector<PushRecord> takeHistory(std::size_t size) {
    std::vector<PushRecord> history;
    {
        SpareHistories& spares = spareHistories();
        std::lock_guard<std::mutex> hold(spares.lock);
        if (!spares.histories.empty()) {
            history = std::move(spares.histories.back());
            spares.histories.pop_back();
        }
    }
    history.resize(size);
    return history;
}

std::vector<std::uint8_t> emptyRecord(unsigned n) {
    std::vector<std::uint8_t> r(stateRecordSize(n), 0);
    r[record::CountOffset] = static_cast<std::uint8_t>(n);
    return r;
}

} // namespace

SearchContext::SearchContext(const PuzzleLayout& layout)
    : memoryBudget(layout.memoryBytes), progressInterval(layout.progressInterval),
      columns(layout.columns), rows(layout.rows), nhomes(layout.homeCount),
      ntokens(layout.tokenCount), tokenSlots(layout.tokenCount),
      ncells(layout.columns * layout.rows),
      patternSizeCount(layout.deadEndGroupSize > 0 ? layout.deadEndGroupSize - 1 : 0),
      optimizationLevel(layout.optimizationLevel), storagePeriod(layout.storagePeriod),
      maxPushes(layout.maxPushes), ownsShared(true), terminationCell(layout.terminationCell),
      dynamicOptimization(layout.dynamicOptimization != 0), reporter(layout.reporter),
      keyboard(&consoleKeyboard()) {
    stateCapacity = memoryBudget / perStateSize();
    if (nhomes > ntokens)
        tokenSlots = ntokens + 1;
    computeOffsets(columns, directionOffset, neighbourRing);

    assignmentScratch.assign(nhomes, 0);
    ownHomeCells = std::make_unique<std::vector<Cell>>();
    ownHomeCells->reserve(nhomes);
    ownFloorCells = std::make_unique<std::vector<Cell>>();
    homeCells = ownHomeCells.get();
    floorCells = ownFloorCells.get();
    pushHistory.assign(static_cast<std::size_t>(maxPushes) + 1, PushRecord{});
    keyBuffer = emptyRecord(ntokens);
    states = std::make_unique<StateTable>(ntokens);
    ownTableCache = std::make_unique<TableCache>();
    tableCache = ownTableCache.get();

    sizeCostCache();
    floodStack.assign(ncells, 0);
}

SearchContext::SearchContext(const SearchContext& parent, unsigned k)
    : memoryBudget(parent.memoryBudget), progressInterval(parent.progressInterval),
      columns(parent.columns), rows(parent.rows), nhomes(parent.nhomes), ntokens(k),
      tokenSlots(parent.nhomes > k ? k + 1 : k), ncells(parent.ncells),
      patternSizeCount(parent.patternSizeCount), optimizationLevel(parent.optimizationLevel),
      storagePeriod(parent.storagePeriod), maxPushes(parent.maxPushes),
      depthLimit(parent.depthLimit), pushLimit(parent.pushLimit), pushCount(parent.pushCount),
      progressDue(parent.progressDue), homeCells(parent.homeCells), floorCells(parent.floorCells),
      pushMask(parent.pushMask), progressEnabled(parent.progressEnabled), ownsShared(false),
      distanceTables(parent.distanceTables), totalDistance(parent.totalDistance),
      deadEndPatterns(parent.deadEndPatterns), solvableStates(parent.solvableStates),
      unsolvableStates(parent.unsolvableStates), sharedLearnt(parent.sharedLearnt),
      deadEndProgress(parent.deadEndProgress), tableCache(parent.tableCache),
      overflowCount(parent.overflowCount), terminationCell(parent.terminationCell),
      dynamicOptimization(parent.dynamicOptimization), reporter(parent.reporter),
      keyboard(parent.keyboard) {
    for (int i = 0; i < 4; ++i)
        directionOffset[i] = parent.directionOffset[i];
    for (int i = 0; i < 8; ++i)
        neighbourRing[i] = parent.neighbourRing[i];
    stateCapacity = memoryBudget / perStateSize();

    assignmentScratch.assign(nhomes, 0);
    pushHistory = takeHistory(static_cast<std::size_t>(maxPushes) + 1);
    // Room for the history to be handed on: the destructor must not allocate, since it may
    // run while a failed allocation unwinds the search.
    {
        SpareHistories& spares = spareHistories();
        std::lock_guard<std::mutex> hold(spares.lock);
        spares.histories.reserve(SpareHistoryLimit);
    }
    keyBuffer = emptyRecord(ntokens);
    states = std::make_unique<StateTable>(ntokens);

    sizeCostCache();
    floodStack.assign(ncells, 0);
}

void SearchContext::sizeCostCache() {
    // Whole blocks of eight columns: the exchange test runs over them without a remainder.
    costStride = (ntokens + 1 + 7) / 8 * 8;
    costByHome.assign(static_cast<std::size_t>(costStride) * nhomes, 0);
    costCell.assign(ntokens + 1, 0);
    costPart.assign(ntokens + 1, 0);
    costValid.assign(ntokens + 1, 0);
    rivalMask.assign(costStride, 0);
    homeStride = (nhomes + 7) / 8 * 8;
    lookupScratch.assign(nhomes, 0);
    costByToken.assign(static_cast<std::size_t>(homeStride) * (ntokens + 1), 0);
    homeOpen.assign(homeStride, 0);
    columnVersion.assign(ntokens + 1, 0);
    versionClock = 0;
    for (ParkedCosts& slot : parkedCosts)
        slot = ParkedCosts{}; // sized when first used
    changedColumns.clear();
    changedColumns.reserve(ntokens + 1);
    columnChanged.assign(ntokens + 1, 0);
    settleRecords.clear();
    recordPairStore.clear();
    recordVersionStore.clear();
    lastSettled = 0;
    witnesses.assign(static_cast<std::size_t>(ntokens + 1) * nhomes, ExchangeWitness{NoWitness, 0});
    settlingWitnesses = witnesses;
    bitWords = (ntokens + 1 + 63) / 64;
    homeWitnessBits.assign(static_cast<std::size_t>(bitWords) * nhomes, 0);
    changedColumnBits.assign(bitWords, 0);
}

SearchContext::~SearchContext() {
    if (ownsShared)
        return;
    SpareHistories& spares = spareHistories();
    std::lock_guard<std::mutex> hold(spares.lock);
    if (spares.histories.size() < SpareHistoryLimit)
        spares.histories.push_back(std::move(pushHistory));
}

void SearchContext::resetIteration() {
    prunedCount = 0;
    solutionCount = 0;
    discardStates();
}

void SearchContext::prepareSearch(bool reset, bool showProgress) {
    progressEnabled = showProgress;
    if (reset)
        resetIteration();
}

} // namespace kravix
