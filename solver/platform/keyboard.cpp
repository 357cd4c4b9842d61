// Stand-in until the platform layer lands: a keyboard that never has a key.
#include "platform/keyboard.h"

namespace kravix {

bool ConsoleKeyboard::keyWaiting() {
    return false;
}

int ConsoleKeyboard::readKey() {
    return -1;
}

Keyboard& consoleKeyboard() {
    static ConsoleKeyboard keyboard;
    return keyboard;
}

} // namespace kravix
