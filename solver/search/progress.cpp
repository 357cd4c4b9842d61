#include "search/progress.h"

#include "context/search_context.h"
#include "driver/reporter.h"
#include "model/printers.h"
#include "platform/keyboard.h"
#include "search/position.h"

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
    bool keyWaiting = false;
    if (--keyboardCountdown == 0) {
        keyboardCountdown = 1000;
        keyWaiting = x.keyboard->keyWaiting();
    }
    if (!keyWaiting && x.pushCount % x.progressInterval != 0)
        return true;
    if (x.quitRequested())
        return false;

    Reporter& out = *x.reporter;
    printStatistics(p);
    out.endLine();
    bool quit = false;
    if (keyWaiting) {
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
