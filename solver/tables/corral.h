// Corrals (CorralPruning=on): areas of free cells that the pusher cannot reach, with the tokens
// around them. While none of those tokens moves, nothing enters such an area. When each push
// of them that nothing else blocks goes into the area and can be made at once, and the area
// must still be opened (a token of it off a home, or an empty home inside), some solution with
// the fewest pushes opens it first: the search then pushes only those tokens, and a position
// where none of them can be pushed is a dead end. The decision reads the position alone, the
// token cells and the pusher's region, so that a stored state's bound stays true. Any set of
// unreachable areas with every token beside them is such a corral: a push that can only be made
// from another unreachable area is none of the candidates once that area is taken in.
#pragma once

#include "types.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kravix {

class Position;
class SearchContext;

/// Faults that only tests plant, to show that the safety tests catch a wrong corral rule. Set
/// before a search starts; None in every real run.
enum class CorralFault {
    None,
    DropBorderToken, ///< leaves the corral's last token that also touches other floor out of S
    SkipRearTest,    ///< accepts a corral whose pushes the pusher cannot make now
    /// takes in the area behind a push made from another unreachable area, but not its tokens
    RearAreaWithoutTokens,
};
extern CorralFault plantedCorralFault;

/// One corral as the analysis sees it.
struct CorralReport {
    std::vector<Cell> cells;  ///< its free cells, ascending
    std::vector<Cell> tokens; ///< the tokens next to them, ascending
    /// Pushes of its tokens that no other token of it and no wall stops, and that do not need
    /// the pusher inside: every way its tokens can move first.
    unsigned candidates = 0;
    bool inward = false;    ///< every candidate push goes into the corral
    bool pushable = false;  ///< inward, and the pusher can make every candidate push now
    bool needsWork = false; ///< a token of it is off a home, or it holds an empty home
};

enum class CorralVerdict { None, Restrict, DeadEnd };

/// What the rule did in a search.
struct CorralCounts {
    std::uint64_t positions = 0;  ///< positions decided
    std::uint64_t restricted = 0; ///< of them, those where a corral applied, dead ends included
    std::uint64_t deadEnds = 0;   ///< of those, the ones where it left no push
    /// Of the dead ends, those whose corral's tokens alone could not all reach homes.
    std::uint64_t isolatedDeadEnds = 0;

    CorralCounts& operator+=(const CorralCounts& other) {
        positions += other.positions;
        restricted += other.restricted;
        deadEnds += other.deadEnds;
        isolatedDeadEnds += other.isolatedDeadEnds;
        return *this;
    }
};

/// The bounded search of a corral's tokens alone stops undecided after this many positions.
inline constexpr unsigned CorralSearchStates = 256;

/// Bits per token of the pushes to keep: as many as the token limit takes.
inline constexpr unsigned CorralKeepWords = 4;

class CorralAnalysis {
public:
    /// cacheBytes: what the verdicts of the searches of corrals' tokens alone may take.
    CorralAnalysis(const SearchContext& x, std::size_t cacheBytes);

    /// The corral rule at p. Restrict: only the tokens whose bits are set in keep (token
    /// numbers of p) are to be pushed; DeadEnd: p has no solution; None: no corral applies.
    /// Of several corrals that apply, the one with the fewest candidate pushes. A corral that
    /// does not apply, but whose tokens alone cannot all be brought home, makes p a dead end.
    CorralVerdict decide(const Position& p, std::uint64_t (&keep)[CorralKeepWords]);
    /// Every corral of p: one for each unreachable area next to a token, grown by the areas
    /// its tokens can be pushed into (and by those its pushes are made from, while nothing else
    /// fails), in the order of the areas' first cells.
    std::vector<CorralReport> corralsOf(const Position& p);
    /// The search of the tokens at `tokens` alone, every other token taken off the board, with
    /// the pusher on `pusher`: true when it ends without bringing them all home, and without
    /// the pusher getting onto a free cell it could not reach at first. False when it could, or
    /// when it stopped after CorralSearchStates positions. Its verdicts are kept by the tokens'
    /// cells and the pusher's region.
    bool aloneIsDead(const Position& p, std::vector<Cell> tokens, unsigned pusher);
    std::size_t cachedVerdicts() const { return verdicts.size(); }
    std::size_t cacheBytes() const { return cacheLimit; }

    CorralCounts counts;

private:
    struct Tests {
        unsigned candidates = 0;
        bool inward = true;
        bool pushable = true;
        bool needsWork = false;
    };
    std::uint32_t nextStamp();
    void findAreas(const Position& p);
    void flood(const Position& p, unsigned start);
    void addTokensOf(const Position& p, unsigned area);
    /// Grows the corral of `area` into tokens and the areas they are pushed into, and tests it;
    /// when the tests fail only for pushes made from other unreachable areas, takes those in
    /// one at a time and tests again. With `full`, every candidate is counted even after a
    /// test has failed.
    Tests evaluate(const Position& p, unsigned area, bool full);
    void growFront(const Position& p);
    void dropBorderToken(const Position& p);
    bool inCorral(unsigned cell) const {
        return seen[cell] == areaStamp && areaMark[areaOf[cell]] == corralStamp;
    }
    bool isFree(const Position& p, unsigned cell) const;
    /// The search of aloneIsDead for the corral's tokens of the last evaluate.
    bool corralAloneIsDead(const Position& p);
    /// Marks the pusher's region among the tokens marked with tokenStamp, from `start`; its
    /// first cell. With `closed`, answers UINT32_MAX when it holds a cell marked closed.
    unsigned floodAlone(const Position& p, unsigned start, std::vector<std::uint32_t>& marks,
                        std::uint32_t regionStamp, bool closed);
    std::uint32_t nextSearchStamp();
    void remember(const std::string& key, bool dead);
    /// aloneIsDead on buffers of its own, which it sorts: the search path allocates nothing.
    bool searchAlone(const Position& p, std::vector<Cell>& tokens, unsigned pusher);

    const SearchContext& x;
    std::uint8_t pusherReach = 0;
    // Stamps, so that nothing is cleared between positions: a cell is in an area of this
    // position when seen holds areaStamp, a token in the corral when member holds corralStamp.
    std::uint32_t stamp = 0;
    std::uint32_t areaStamp = 0;
    std::uint32_t corralStamp = 0;
    std::vector<std::uint32_t> seen;
    std::vector<std::uint32_t> areaOf;
    std::vector<std::uint32_t> member;
    // The areas: their cells one after another, where each starts, its first cell, and the
    // corral stamp of the corral it was last taken into.
    std::vector<Cell> areaCells;
    std::vector<std::uint32_t> areaStart;
    std::vector<Cell> areaFirst;
    std::vector<std::uint32_t> areaMark;
    std::vector<std::uint32_t> order;
    // The tokens beside each area, as its flood met them (a token once per cell it touches).
    std::vector<Cell> areaTokens;
    std::vector<std::uint32_t> areaTokenStart;
    // The first cell of the pusher's region, found at the first need of a position.
    unsigned pusherFirst = 0;
    unsigned areaCount = 0;
    std::vector<std::uint32_t> corralAreas;
    unsigned corralAreaCount = 0;
    std::vector<Cell> corralTokens;
    unsigned corralTokenCount = 0;
    std::vector<Cell> bestTokens;
    // Pushes of the corral's tokens into unreachable areas that may take those areas in.
    std::vector<std::uint32_t> merges;
    unsigned mergeCount = 0;

    // The searches of corrals' tokens alone: marks by their own stamps, the positions met
    // (tokens ascending, then the first cell of the pusher's region), and the verdicts kept.
    std::uint32_t searchStamp = 0;
    std::uint32_t tokenStamp = 0;
    std::uint32_t closedStamp = 0;
    std::vector<std::uint32_t> tokenMark;
    std::vector<std::uint32_t> regionMark;
    std::vector<std::uint32_t> parentMark;
    std::vector<std::uint32_t> closedMark;
    std::vector<Cell> floodCells;
    std::vector<Cell> aloneTokens;
    std::vector<Cell> childCells;
    std::vector<Cell> searchStates;
    std::unordered_set<std::string> searchSeen;
    std::string searchKey;
    std::string quickKey;
    std::unordered_map<std::string, bool> verdicts;
    std::size_t verdictBytes = 0;
    std::size_t cacheLimit = 0;
};

/// CorralPruning=on for the search of root's context, with a share of its memory for the
/// verdicts of corrals' tokens alone.
void enableCorralPruning(Position& root);

} // namespace kravix
