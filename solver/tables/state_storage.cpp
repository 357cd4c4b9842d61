// The state storage policy: which revisits are cut off, and what happens when the table of
// stored states is full.
#include "puzzle/state_record.h"
#include "report/reporter.h"
#include "tables/search_context.h"
#include "tables/shared_state_table.h"

namespace kravix {

// Out of line: an overflow happens a handful of times in a long search.
[[gnu::cold, gnu::noinline]] void reportStateOverflow(Reporter* reporter, bool firstWithDynamic) {
    if (reporter == nullptr)
        return;
    *reporter << '\n' << "Maximum states reached: discarding all";
    if (firstWithDynamic)
        *reporter << "; DynamicOptimization turned off";
    reporter->endLine();
}

bool SearchContext::storeState() {
    if (sharedStates != nullptr)
        return sharedStates->store(*this);
    const std::uint8_t* key = keyBuffer.data();
    StateTable::Handle found;
    // Below the capacity one probe both looks the record up and stores it when it is new;
    // at the capacity a new record must first make room.
    if (states->size() < stateCapacity) {
        const auto [h, inserted] = states->insert(key);
        if (inserted) {
            lastRecord = states->record(h);
            return true;
        }
        found = h;
    } else {
        found = states->find(key);
        if (found == StateTable::End) {
            if (giveUpWhenFull)
                throw StateShareExhausted();
            reportStateOverflow(reporter, dynamicOptimization && overflowCount == 0);
            ++overflowCount;
            discardStates();
            lastRecord = states->record(states->insert(key).first);
            return true;
        }
    }

    std::uint8_t* stored = states->record(found);
    lastRecord = stored;
    if (searchAgain(stored, key))
        return true;
    ++prunedCount;
    return false;
}

void SearchContext::prefetchState() const {
    if (sharedStates != nullptr)
        sharedStates->prefetch(keyBuffer.data());
    else
        states->prefetch(keyBuffer.data());
}

bool SearchContext::searchAgain(std::uint8_t* stored, const std::uint8_t* key) {
    const Pushes pushes = record::pushes(key);
    const Pushes limit = record::limit(key);
    if (!searchedAgain(record::pushes(stored), record::limit(stored), pushes, limit))
        return false;
    record::setPushes(stored, pushes);
    record::setLimit(stored, limit);
    return true;
}

std::uint32_t SearchContext::storedStates() const {
    return sharedStates != nullptr ? sharedStates->size() : states->size();
}

void SearchContext::discardStates() {
    lastRecord = nullptr;
    states->clear(); // the old records go before the new table starts to fill
}

} // namespace kravix
