// Everything the positions of one search share: sizes, direction tables, parameters, the
// current path, counters, stored states, distance tables, dead-end patterns and the Reporter.
// A main context belongs to a puzzle's root; a sub-context, for a smaller group of tokens,
// shares its parent's read-only data and owns only what one search changes.
//
// It lives with the tables because it holds them by value, and the positions and the start
// position live beside it, since a position reads the context's sizes and offsets and the start
// position asks it for its tables and its first bound: so no stage includes one above it.
#pragma once

#include "tables/distance_tables.h"
#include "tables/position.h"
#include "tables/state_table.h"
#include "types.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace kravix {

class Keyboard;
class Position;
class Reporter;
class DeadEndPatternStore;
class GroupBound;
class ExactAssignment;
class CorralAnalysis;
class RoomBound;
class SharedStateTable;
class LearntStates;
struct SearchCrew;
struct DeadEndProgress;
struct PuzzleLayout;

/// An exchange that beats a pair: the rival that would take the pair's home, and the home
/// the pair's token would take instead.
struct ExchangeWitness {
    std::uint16_t token;
    std::uint16_t home;
};
inline constexpr std::uint16_t NoWitness = 0xFFFF;

struct PushRecord {
    Cell cell;             ///< the pushed token's cell before the push
    std::int8_t direction; ///< 0 left, 1 up, 2 right, 3 down
    std::uint8_t token;
};
static_assert(sizeof(PushRecord) == sizeof(Cell) + 2);

/// Thrown by a search that is about to push deeper than the context's depthLimit: the stack
/// would not hold the recursion. The driver ends the puzzle with the insufficient-memory error.
class SearchTooDeep : public std::exception {
public:
    const char* what() const noexcept override { return "search deeper than the stack holds"; }
};

/// Thrown instead of dropping the stored states by a search whose context gives up when they
/// fill its share of the memory (a thread of the dead-end analysis, whose test is then made
/// again by the thread that has all of it).
class StateShareExhausted : public std::exception {
public:
    const char* what() const noexcept override { return "stored states fill the thread's share"; }
};

/// Offsets into the eight-neighbour ring for each push direction.
inline constexpr int sideRingIndex[4] = {6, 0, 2, 4};

class SearchContext {
public:
    /// The main context of a puzzle.
    explicit SearchContext(const PuzzleLayout& layout);
    /// A sub-context of `parent` for k tokens.
    SearchContext(const SearchContext& parent, unsigned k);
    ~SearchContext();
    SearchContext(const SearchContext&) = delete;
    SearchContext& operator=(const SearchContext&) = delete;

    // Search bookkeeping (search_context.cpp).
    void recordSolution() {
        ++solutionCount;
        solutionLength = depth;
    }
    void resetIteration();
    void prepareSearch(bool reset, bool showProgress);
    void requestQuit() { progressInterval = 1; }
    bool quitRequested() const { return progressInterval == 1; }
    /// Whether a state is stored at this depth; the default period of 1 needs no division.
    bool storesAt(std::uint32_t at) const { return storagePeriod == 1 || at % storagePeriod == 0; }
    /// Bytes that one stored state is charged: 2n + 20 or n + 17.
    std::uint32_t perStateSize() const {
        return static_cast<std::uint32_t>(stateNodeSize(ntokens));
    }

    // State storage policy (state_storage.cpp). keyBuffer holds the position's record.
    bool storeState();
    /// Starts fetching the memory that storeState of keyBuffer will read first.
    void prefetchState() const;
    void discardStates();
    /// A state met again whose record is `stored`: true, with the record updated, when the
    /// state is searched again from `key`'s pushes and limit; false when it is cut.
    static bool searchAgain(std::uint8_t* stored, const std::uint8_t* key);
    /// The rule of searchAgain: a state stored with these pushes and limit is searched again
    /// when met with fewer pushes, or with as many in a new iteration (its subtree was cut by
    /// another limit).
    static bool searchedAgain(Pushes storedPushes, Pushes storedLimit, Pushes pushes,
                              Pushes limit) {
        return storedPushes > pushes || (storedPushes == pushes && storedLimit != limit);
    }
    /// The U statistic: the records of the table this context stores into.
    std::uint32_t storedStates() const;

    // Distance tables (distance_tables.cpp) and dynamic optimisation (dynamic_tables.cpp).
    void buildStaticTables(Position& root);
    Distance minDistance(unsigned cell) const;
    void saveTables(TableList& record) const { record = distanceTables; }
    bool refreshTables(const Position& q);
    bool refreshTablesAlone(const Position& q);
    /// Puts the cells of q's frozen tokens in frozenKey; false when every token is frozen.
    bool collectFrozenKey(const Position& q);
    void restoreTables(const TableList& record) { distanceTables = record; }
    /// Looks up every row of the shared tables from the first'th on now, rather than when one
    /// is first read, so that threads then only read them.
    void fillTableRows(std::size_t first = 0) const;

    // Lower bound (lower_bound.cpp).
    /// The bound of p from distances looked up afresh: what any caller that built or changed
    /// a board, or the tables, by other means than a push asks for.
    void computeLowerBound(Position& p);
    /// The same bound, reusing the distances of the tokens that the kept ones still describe:
    /// for a child just made by a push, where the tables are only ever replaced, not changed.
    void boundAfterPush(Position& p);
    void updateLowerBound(Position& q, unsigned slot, unsigned oldCell);
    /// The pair in entry s of q's assignment still beats every exchange with another entry.
    bool dominantAfterPush(const Position& q, unsigned s);
    /// Sizes the distance columns of the bound for the context's tokens and homes.
    void sizeCostCache();
    /// The distance columns of other tables than the active ones, kept for when the search
    /// returns to those tables.
    struct ParkedCosts {
        TableList tables; ///< empty for a free slot
        DistanceRows* rows = nullptr;
        std::vector<std::int32_t> byHome, byToken;
        std::vector<Cell> cell;
        std::vector<std::uint8_t> part, valid;
        std::vector<std::uint64_t> version;
        std::uint64_t used = 0;
    };
    ParkedCosts parkedCosts[4];
    std::uint64_t parkClock = 0;
    void swapCostsWith(ParkedCosts& parked);
    /// Parks the columns of costTables and takes up those of distanceTables.
    void switchCosts();
    /// Brings the distance columns up to date for p; afresh looks every one up again.
    void refreshCosts(const Position& p, bool afresh);
    /// The bound of p from up-to-date distance columns.
    void boundFromCosts(Position& p);
    /// Token t on home h beats every exchange with a rival of rivalMask through the home of
    /// an entry from `first` on, but entry `skip`.
    bool dominantWithin(unsigned t, unsigned h, const AssignmentEntry* a, unsigned first,
                        unsigned skip, ExchangeWitness& w);
    /// The same for a pair that the last settling settled with these rivals and homes.
    bool stillDominant(unsigned t, unsigned h, const AssignmentEntry* a, unsigned first,
                       ExchangeWitness& w);
    /// Rival r on home h and token t on home h2 would be cheaper within the push maximum.
    bool exchangeBeats(unsigned t, unsigned h, unsigned r, unsigned h2) const;

    // Dead-end patterns (pattern_store.cpp, dead_end_search.cpp).
    bool checkDeadEndPatterns(const Position& p, unsigned cell, int d) const;
    /// The dead-end analysis before the search; with more than one thread its tests run on
    /// that many, and it finds what one finds.
    void runDeadEndSearch(Position& root, unsigned threads = 1);

    std::uint32_t memoryBudget = 0;
    std::uint32_t progressInterval = 0; ///< 1 marks a quit request
    int directionOffset[4] = {};
    int neighbourRing[8] = {};
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    unsigned nhomes = 0;
    unsigned ntokens = 0;
    unsigned tokenSlots = 0; ///< ntokens, plus 1 when there are more homes than tokens
    std::uint32_t ncells = 0;
    unsigned patternSizeCount = 0; ///< DeadEndGroupSize - 1
    unsigned optimizationLevel = 0;
    std::uint32_t storagePeriod = 0;
    std::uint32_t maxPushes = 0;
    std::uint32_t depth = 0;
    /// The deepest position a search may reach; a push beyond it throws SearchTooDeep. Set by
    /// the driver from the stack it runs on; copied to sub-contexts.
    std::uint32_t depthLimit = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t solutionLength = 0;
    std::uint32_t pushLimit = 0;
    std::uint32_t pushCount = 0; ///< the T statistic
    /// The next T that is a multiple of progressInterval (0 past the last one below the wrap):
    /// spares the search a division per push.
    std::uint32_t progressDue = 0;
    std::uint32_t prunedCount = 0; ///< the R statistic
    std::uint32_t solutionCount = 0;
    std::vector<std::uint8_t> assignmentScratch;
    const std::vector<Cell>* homeCells = nullptr;  ///< ascending; shared
    const std::vector<Cell>* floorCells = nullptr; ///< ascending, ended by 0; shared
    std::vector<PushRecord> pushHistory;           ///< maxPushes + 1 records: room beyond any limit
    std::vector<std::uint8_t> keyBuffer;           ///< the state record of the current position
    bool keyReady = false; ///< keyBuffer already holds the record of the position searched next
    std::unique_ptr<StateTable> states;
    std::uint8_t* lastRecord = nullptr; ///< record found or inserted by the last storeState
    std::vector<std::uint8_t> pushMask; ///< per cell: bit d when a lone token may go d from it
    bool progressEnabled = true;
    bool ownsShared = true;
    bool buildingTables = false;
    TableList distanceTables; ///< active tables, one per home, in homeCells order
    const TotalDistance* totalDistance = nullptr;   ///< shared
    DeadEndPatternStore* deadEndPatterns = nullptr; ///< shared; owned by the main context
    StateTable* solvableStates = nullptr;           ///< shared; owned by the dead-end search
    /// Shared like solvableStates: arrangements from which no home arrangement can be reached
    /// at all, learnt from solvability searches that failed with no branch cut but where a
    /// token was stuck.
    StateTable* unsolvableStates = nullptr;
    /// Set in place of solvableStates and unsolvableStates on the threads of the dead-end
    /// analysis, which all learn into the same table; owned by the dead-end search.
    LearntStates* sharedLearnt = nullptr;
    /// Records of the arrangements a running solvability search has given up on; they join
    /// unsolvableStates if the whole search fails without a branch cut by its limit.
    std::vector<std::uint8_t> givenUp;
    /// The bounded solvability search's record at each depth of its current path.
    std::vector<std::uint8_t> keptRecords;
    bool limitCut = false; ///< the running solvability search cut a branch with no stuck token
    /// A full state table throws StateShareExhausted instead of being emptied.
    bool giveUpWhenFull = false;
    /// Whether enumerateGroup gives each arrangement its bound; without, whoever tests the
    /// arrangement computes it.
    bool boundsInEnumeration = true;
    DeadEndProgress* deadEndProgress = nullptr; ///< shared; owned by the dead-end search
    TableCache* tableCache = nullptr;           ///< shared; owned by the main context
    std::uint32_t stateCapacity = 0;            ///< the M statistic
    std::uint32_t overflowCount = 0;
    std::uint32_t terminationCell = 0;
    bool dynamicOptimization = false;
    Reporter* reporter = nullptr;
    Keyboard* keyboard = nullptr; ///< copied to sub-contexts
    /// Set by GroupBound=on in the main context only; sub-contexts search without it.
    std::unique_ptr<GroupBound> groupBound;
    /// Set by StrongBound=on in the main context and in each thread's copy of it.
    std::unique_ptr<ExactAssignment> exactAssignment;
    /// Set by TunnelMacros=on in the main context and the threads' copies of its root; empty
    /// when off or where the board has no tunnel. Per cell: bit d when a push in direction d
    /// onto the cell goes on through a tunnel (tables/tunnels.h).
    std::vector<std::uint8_t> tunnelMask;
    /// Set by CorralPruning=on in the main context and in the threads' copies of the root, the
    /// push search's contexts; the dead-end analysis and the move phase search without it.
    std::unique_ptr<CorralAnalysis> corrals;
    /// Set by StrongBound=on where the homes lie in a room that fits; read-only, so the threads
    /// of a parallel search share it. Sub-contexts for fewer tokens search without it.
    std::shared_ptr<const RoomBound> roomBound;
    /// In a thread of a parallel search: the table that all its threads store into, the
    /// thread's number and the search it belongs to. Null in every other search.
    SharedStateTable* sharedStates = nullptr;
    unsigned threadIndex = 0;
    SearchCrew* crew = nullptr;
    /// The pieces of a parallel search's tree. A thread that cuts the tree into pieces stops at
    /// splitDepth and hands the line that led there to splitHere; one that searches a piece
    /// follows forcedPath down to forcedDepth and searches on from there. Stored states are
    /// neither looked up nor added above claimDepth: the piece's own line was claimed when it
    /// was cut out.
    std::uint32_t splitDepth = UINT32_MAX;
    std::uint32_t forcedDepth = 0;
    std::uint32_t claimDepth = 0;
    const PushRecord* forcedPath = nullptr;

    // Scratch space of single operations, sized once so that the search never allocates.
    /// The distances of the bound by home: costByHome[h * costStride + t] for token t, the
    /// missing token at ntokens, padding (never read as a rival) up to costStride.
    std::vector<std::int32_t> costByHome;
    unsigned costStride = 0;
    /// What column t was looked up for: the token's cell, the pusher's part of the floor
    /// around it (plus one; 0 where the floor does not split at the cell), and whether it is
    /// valid at all; costTables are the tables it came from.
    std::vector<Cell> costCell;
    std::vector<std::uint8_t> costPart;
    std::vector<std::uint8_t> costValid;
    TableList costTables;
    DistanceRows* costRows = nullptr;    ///< the rows of costTables, or null
    std::vector<Distance> lookupScratch; ///< one column looked up table by table
    std::vector<std::int32_t> rivalMask; ///< per column: -1 for the tokens an exchange may use
    std::vector<std::int32_t> homeOpen;  ///< per home: -1 when an exchange may use it
    /// The same distances by token: costByToken[t * homeStride + h], padded with zeros.
    std::vector<std::int32_t> costByToken;
    unsigned homeStride = 0;
    /// Per column: the version of its distances, a new one from versionClock whenever they
    /// change, so equal versions mean equal distances. A settling keeps a copy, so the
    /// columns that changed since it are known; changedColumns lists them (and flags them in
    /// columnChanged) while a settling follows an earlier one.
    std::vector<std::uint64_t> columnVersion;
    std::uint64_t versionClock = 0; ///< the last version handed out, to any column
    std::vector<std::uint8_t> changedColumns;
    std::vector<std::uint8_t> columnChanged;
    /// What a settling proved: its settled pairs in entry order, whether it stopped at a step
    /// where no pair held, and the column versions and push maximum it was proved with. One
    /// per search depth, the last one at lastSettled; grown, like the position pool, only
    /// when a search goes deeper than before.
    struct SettleRecord {
        unsigned count = 0;
        bool stopped = false;
        bool valid = false;
        std::uint32_t maxPushes = 0;
    };
    std::vector<SettleRecord> settleRecords;
    std::vector<AssignmentEntry> recordPairStore;  ///< ntokens pairs per depth
    std::vector<std::uint64_t> recordVersionStore; ///< ntokens + 1 versions per depth
    AssignmentEntry* recordPairs(std::size_t depth) {
        return recordPairStore.data() + depth * ntokens;
    }
    std::uint64_t* recordVersions(std::size_t depth) {
        return recordVersionStore.data() + depth * (ntokens + 1);
    }
    std::size_t lastSettled = 0;
    /// Per token and home: the rival and home of an exchange that last beat the pair, one
    /// set for the settling and one for the test after a push.
    std::vector<ExchangeWitness> witnesses;
    std::vector<ExchangeWitness> settlingWitnesses;
    ExchangeWitness& pairWitness(unsigned t, unsigned h) {
        return settlingWitnesses[t * nhomes + h];
    }
    /// Per home: the rivals of the exchanges recorded for its pairs at that step, as bits;
    /// changedColumnBits are the changed columns as bits, bitWords words each.
    std::vector<std::uint64_t> homeWitnessBits;
    std::vector<std::uint64_t> changedColumnBits;
    unsigned bitWords = 0;
    std::uint32_t costMaxPushes = 0; ///< the push maximum of the columns
    std::vector<Cell> floodStack;    ///< ncells cells for the reach flood
    std::vector<Cell> frozenKey;     ///< the frozen cells that refreshTables looks up
    /// The sets of a shared cache that this thread has looked up: a set never changes once
    /// built, so a second lookup of it needs no lock.
    std::map<std::vector<Cell>, TableList, CellListLess> tablesSeen;

    // What a main context owns on behalf of its sub-contexts; empty in a sub-context.
    std::unique_ptr<std::vector<Cell>> ownHomeCells;
    std::unique_ptr<std::vector<Cell>> ownFloorCells;
    std::unique_ptr<TotalDistance> ownTotalDistance;
    std::unique_ptr<TableCache> ownTableCache;
    std::unique_ptr<DeadEndPatternStore> ownDeadEndPatterns;
};

} // namespace kravix
