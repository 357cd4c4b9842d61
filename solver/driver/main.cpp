// The solver program: lkravix (16-bit cells) or kravix (8-bit cells), from the same source.
#include "driver/file_run.h"
#include "platform/keyboard.h"
#include "platform/platform.h"

#include <iostream>

int main(int argc, char** argv) {
    kravix::platform::initKeyboard();
    // The search recurses once per push and the walks once per cell: run it all on a stack
    // sized for the deepest of them.
    const int status = kravix::platform::runWithStack(kravix::SolverStackBytes, [&] {
        return kravix::runSolver(argc, argv, std::cout, kravix::consoleKeyboard());
    });
    kravix::platform::restoreKeyboard();
    return status;
}
