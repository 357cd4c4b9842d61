/*
 * Passes key polls and reads to the platform layer through one shared keyboard, built on first
 * use.
 */
#include "platform/keyboard.h"

#include "platform/platform.h"

namespace kravix {

bool ConsoleKeyboard::keyWaiting() {
    return platform::keyWaiting();
}

int ConsoleKeyboard::readKey() {
    return platform::readKey();
}

Keyboard& consoleKeyboard() {
    static ConsoleKeyboard keyboard;
    return keyboard;
}

} // namespace kravix
