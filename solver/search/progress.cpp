/*
 * Tells the search after a push whether to descend, printing any report that is due. Crew threads
 * go to crewProgressCheck; a lone search compares its push count with progressDue and returns
 * early unless a key waits.
 */
#include "search/progress.h"

#include "output/printers.h"
#include "platform/keyboard.h"
#include "report/reporter.h"
#include "search/parallel_search.h"
#include "tables/position.h"
#include "tables/search_context.h"

#include <cstdint>

namespace kravix {

namespace {
unsigned keyboardCountdown = 1;
}

void resetKeyboardCountdown() {
    keyboardCountdown = 1;
}

bool progressCheck(Position& p) {
    SearchContext& x = *p.context;
    if (!x.progressEnabled)
        return true;
    // Must precede the countdown, a plain global that several threads could not decrement without
    // a data race.
    if (x.crew != nullptr)
        return crewProgressCheck(p);
    bool keyWaiting = false;
    if (--keyboardCountdown == 0) {
        keyboardCountdown = 1000;
        keyWaiting = x.keyboard->keyWaiting();
    }
    // Below the next multiple of the interval nothing is due; otherwise the remainder decides,
    // as it does when T has come round past the wrap.
    const std::uint32_t ahead = x.progressDue - x.pushCount;
    if (!keyWaiting && ahead != 0 && ahead < x.progressInterval)
        return true;
    const std::uint32_t remainder = x.pushCount % x.progressInterval;
    // With interval 1000, count 2500 gives 3000; a sum beyond 32 bits becomes 0, so the unsigned
    // distance above still counts down to the wrap.
    const std::uint64_t next = std::uint64_t{x.pushCount} + (x.progressInterval - remainder);
    x.progressDue = next > UINT32_MAX ? 0 : static_cast<std::uint32_t>(next);
    if (!keyWaiting && remainder != 0)
        return true;
    if (x.quitRequested())
        return false;

    Reporter& out = *x.reporter;
    printStatistics(p);
    out.endLine();
    bool quit = false;
    if (keyWaiting) {
        // Drains the waiting keys into one report, but stops at Ctrl+Q.
        do
            quit = x.keyboard->readKey() == KeyCtrlQ;
        while (!quit && x.keyboard->keyWaiting());
        out << x.depth << " pushes\n";
        printMaze(p);
        out.endLine();
    }
    if (quit) {
        x.requestQuit();
        return false;
    }
    return true;
}

} // namespace kravix
