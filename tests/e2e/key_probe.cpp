// Reads keys through the platform layer and prints their codes, one line per read. With the
// argument "wait" it first says "ready" and waits for a key, so that a test can look at the
// terminal's mode or send a signal meanwhile.
#include "platform/platform.h"

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    kravix::platform::initKeyboard();
    if (argc > 1 && std::string(argv[1]) == "wait") {
        std::cout << "ready" << std::endl;
        while (!kravix::platform::keyWaiting())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    while (kravix::platform::keyWaiting())
        std::cout << kravix::platform::readKey() << '\n';
    std::cout << "waiting " << kravix::platform::keyWaiting() << " read "
              << kravix::platform::readKey() << std::endl;
    kravix::platform::restoreKeyboard();
    return 0;
}
