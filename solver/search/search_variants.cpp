#include "search/search_variants.h"

#include "puzzle/state_record.h"
#include "search/push_search.h"
#include "tables/learnt_states.h"
#include "tables/position.h"
#include "tables/search_context.h"

#include <cstring>
#include <memory>

namespace kravix {

namespace {

/// The record kept at `depth` of the current path of the bounded search, one per depth, so a
/// solved arrangement can be remembered on the way back up without an allocation per node.
std::uint8_t* keptRecord(SearchContext& x, std::uint32_t depth, std::size_t size) {
    const std::size_t end = (static_cast<std::size_t>(depth) + 1) * size;
    if (x.keptRecords.size() < end)
        x.keptRecords.resize(end);
    return x.keptRecords.data() + static_cast<std::size_t>(depth) * size;
}

bool boundedSolve(Position& p);

/// The learnt unsolvable arrangements only save time: they, and the records of a running
/// search waiting to join them, stop growing at a sixteenth of the state capacity each (of
/// the whole capacity, when the threads share them).
std::size_t unsolvableRoom(const SearchContext& x) {
    return x.sharedLearnt != nullptr ? x.sharedLearnt->unsolvableRoom() : x.stateCapacity / 16;
}

bool learnsUnsolvable(const SearchContext& x) {
    return x.sharedLearnt != nullptr || x.unsolvableStates != nullptr;
}

std::size_t unsolvableCount(const SearchContext& x) {
    return x.sharedLearnt != nullptr ? x.sharedLearnt->unsolvableCount()
                                     : x.unsolvableStates->size();
}

void learnUnsolvable(SearchContext& x, const std::uint8_t* r) {
    if (x.sharedLearnt != nullptr)
        x.sharedLearnt->learn(r, LearntStates::Verdict::Unsolvable);
    else
        x.unsolvableStates->insert(r);
}

/// Some token cannot be pushed onto any home from where it stands, even alone.
bool hasStuckToken(const Position& p) {
    const SearchContext& x = *p.context;
    for (unsigned t = 0; t < x.ntokens; ++t) {
        bool stuck = true;
        for (unsigned h = 0; h < x.nhomes && stuck; ++h)
            stuck = x.distanceTables[h]->lookup(p.tokens[t].cell, p.pusherCell) == Infinity;
        if (stuck)
            return true;
    }
    return false;
}

/// Pushes in the order of the main search: the last pushed token first, straight on first.
template <typename Visit>
bool forEachPushInOrder(const Position& p, Visit visit) {
    const SearchContext& x = *p.context;
    unsigned lastToken = 0;
    int lastDirection = 0;
    if (x.depth > 0) {
        lastToken = x.pushHistory[x.depth - 1].token;
        lastDirection = x.pushHistory[x.depth - 1].direction;
    }
    for (unsigned k = 0, i = lastToken; k < x.ntokens; ++k, i = i + 1 == x.ntokens ? 0 : i + 1)
        for (int j = 0; j < 4; ++j)
            if (visit(i, (lastDirection + j) & 3))
                return true;
    return false;
}

/// Records the push and makes it on a new child, whose bound is still its parent's until the
/// caller corrects it with updateLowerBound. Past the context's depth limit the search stops
/// instead: the stack would not hold it.
void enterPushUnbounded(Position& p, Position& child, unsigned token, int d) {
    SearchContext& x = *p.context;
    if (x.depth >= x.depthLimit)
        stopTooDeep();
    const unsigned from = p.tokens[token].cell;
    x.pushHistory[x.depth] = {static_cast<Cell>(from), static_cast<std::int8_t>(d),
                              static_cast<std::uint8_t>(token)};
    ++x.depth;
    makePush(child, token, d);
    ++x.pushCount;
}

/// Records the push, makes it on a new child and corrects the child's bound; the caller
/// searches below the child and then steps back (--depth). Past the context's depth limit
/// the search stops instead: the stack would not hold it.
void enterPush(Position& p, Position& child, unsigned token, int d) {
    const unsigned from = p.tokens[token].cell;
    enterPushUnbounded(p, child, token, d);
    p.context->updateLowerBound(child, child.tokens[token].slot, from);
}

bool boundedPush(Position& p, unsigned token, int d) {
    SearchContext& x = *p.context;
    if (!isLegalPush(p, p.tokens[token].cell, d))
        return false;
    Position child(p, Position::ChildOf{});
    enterPush(p, child, token, d);
    const bool result = boundedSolve(child);
    --x.depth;
    return result;
}

bool boundedSolve(Position& p) {
    SearchContext& x = *p.context;
    if (p.lowerBound == 0) {
        x.recordSolution();
        return true;
    }
    if (static_cast<std::int64_t>(x.pushLimit) - x.depth < p.lowerBound) {
        // A stuck token cuts the branch at any depth and on any path; any other cut depends
        // on the limit, and on the path, through the order in which the bound was settled.
        if (!x.limitCut && !hasStuckToken(p))
            x.limitCut = true;
        return false;
    }
    if (x.depth > 0)
        p.resortToken(x.pushHistory[x.depth - 1].token);
    p.buildStateRecord();
    if (!x.storeState())
        return false;
    const std::size_t size = x.keyBuffer.size();
    const std::uint32_t depth = x.depth;
    std::memcpy(keptRecord(x, depth, size), x.keyBuffer.data(), size);
    if (x.sharedLearnt != nullptr) {
        const LearntStates::Verdict known = x.sharedLearnt->lookup(x.keyBuffer.data());
        if (known != LearntStates::Verdict::Unknown)
            return known == LearntStates::Verdict::Solvable;
    } else {
        if (x.solvableStates->find(x.keyBuffer.data()) != StateTable::End)
            return true;
        if (x.unsolvableStates != nullptr &&
            x.unsolvableStates->find(x.keyBuffer.data()) != StateTable::End)
            return false;
    }
    const bool solved =
        forEachPushInOrder(p, [&](unsigned i, int d) { return boundedPush(p, i, d); });
    const std::uint8_t* kept = keptRecord(x, depth, size);
    if (solved && x.sharedLearnt != nullptr)
        x.sharedLearnt->learn(kept, LearntStates::Verdict::Solvable);
    else if (solved)
        x.solvableStates->insert(kept);
    else if (learnsUnsolvable(x) && !x.limitCut && x.givenUp.size() / size < unsolvableRoom(x))
        x.givenUp.insert(x.givenUp.end(), kept, kept + size);
    return solved;
}

/// Builds the child's record with the pushes field forced to 1, so that the context's states
/// accept every arrangement exactly once.
bool storeArrangement(Position& p) {
    SearchContext& x = *p.context;
    p.buildStateRecord();
    record::setPushes(x.keyBuffer.data(), 1);
    return x.storeState();
}

bool expand(Position& p, StateTable& generation, const CandidateTest& test,
            const BeforeExpand& beforeExpand) {
    if (beforeExpand)
        beforeExpand(p);
    SearchContext& x = *p.context;
    return !forEachPushInOrder(p, [&](unsigned i, int d) {
        const unsigned cell = p.tokens[i].cell;
        if (pushKind(p, cell, d) == 0 || !x.checkDeadEndPatterns(p, cell, d))
            return false;
        Position child(p, Position::ChildOf{});
        enterPushUnbounded(p, child, i, d);
        child.resortToken(i);
        bool goOn = true;
        // The record does not depend on the bound, and an arrangement met before is not
        // looked at again: only a new one needs its bound.
        if (storeArrangement(child)) {
            if (x.boundsInEnumeration)
                x.updateLowerBound(child, child.tokens[i].slot, cell);
            generation.insert(x.keyBuffer.data());
            goOn = test(child);
            if (goOn && x.pushLimit != x.depth)
                expand(child, generation, test, beforeExpand);
        }
        --x.depth;
        return !goOn;
    });
}

} // namespace

bool isLegalPush(const Position& p, unsigned cell, int d) {
    return pushKind(p, cell, d) != 0 && p.context->checkDeadEndPatterns(p, cell, d);
}

bool solvableAfterForcedPush(Position& s, unsigned limit, unsigned token, int d) {
    SearchContext& x = *s.context;
    x.pushLimit = limit;
    x.limitCut = false; // givenUp is empty: every search leaves it so
    Position child(s, Position::ChildOf{});
    enterPush(s, child, token, d);
    const bool result = boundedSolve(child);
    --x.depth;
    // A search that failed with no branch cut but at stuck tokens has walked all that it can
    // reach (a revisit is cut only where the first visit went on): no arrangement it gave up
    // on leads home in any number of pushes, then or after more patterns are found, so no
    // later search can prove one of them solvable either. Learning them spares the searches
    // after other pushes of the group, which meet them again.
    if (!result && !x.limitCut && learnsUnsolvable(x)) {
        const std::size_t size = x.keyBuffer.size();
        const std::size_t room = unsolvableRoom(x);
        for (std::size_t at = 0; at < x.givenUp.size() && unsolvableCount(x) < room; at += size)
            learnUnsolvable(x, x.givenUp.data() + at);
    }
    x.givenUp.clear();
    return result;
}

void enumerateGroup(Position& p, const CandidateTest& test, const BeforeExpand& beforeExpand) {
    SearchContext& x = *p.context;
    x.pushLimit = 1;
    const unsigned startPusher = p.pusherCell;
    auto generation = std::make_unique<StateTable>(x.ntokens);
    if (storeArrangement(p)) {
        if (x.boundsInEnumeration)
            x.computeLowerBound(p);
        generation->insert(x.keyBuffer.data());
        if (test(p))
            expand(p, *generation, test, beforeExpand);
    }
    bool stopped = false;
    while (generation->size() != 0 && !stopped) {
        const auto old = std::move(generation);
        generation = std::make_unique<StateTable>(x.ntokens);
        for (auto h = old->first(); h != StateTable::End && !stopped; h = old->next(h)) {
            const std::uint8_t* r = old->record(h);
            for (unsigned t = x.ntokens; t-- > 0;)
                p.removeToken(t);
            // A group the pusher never touched has no representative; it starts where the
            // pusher started.
            const unsigned pusher =
                record::representative(r) != 0 ? record::representative(r) : startPusher;
            p.moveFlags(p.pusherCell, pusher, CellPusher);
            p.pusherCell = static_cast<Cell>(pusher);
            for (unsigned t = 0; t < x.ntokens; ++t)
                p.placeToken(t, record::cell(r, t));
            p.resetFreeHomes();
            p.refreshSlots();
            p.recomputeReach();
            if (x.boundsInEnumeration)
                x.computeLowerBound(p);
            stopped = !expand(p, *generation, test, beforeExpand);
        }
    }
}

} // namespace kravix
