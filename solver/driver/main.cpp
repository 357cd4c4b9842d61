// The solver program: lkravix (16-bit cells) or kravix (8-bit cells), from the same source.
#include "driver/file_run.h"
#include "platform/keyboard.h"
#include "platform/platform.h"

#include <iostream>

int main(int argc, char** argv) {
    kravix::platform::initKeyboard();
    // The search recurses once per push: run it all on a stack sized for the deepest search,
    // or on the largest that the system grants, whose depth limit the run then heeds.
    const int status = kravix::platform::runWithStack(
        kravix::SolverStackBytes, [&](const kravix::platform::StackGrant& grant) {
            return kravix::runSolver(argc, argv, std::cout, kravix::consoleKeyboard(),
                                     kravix::searchStackOf(grant));
        });
    kravix::platform::restoreKeyboard();
    return status;
}
