// Test support: a keyboard that hands out a fixed list of keys, then none.
#pragma once

#include "platform/keyboard.h"

#include <deque>
#include <utility>

namespace kravix::support {

class ScriptedKeyboard final : public Keyboard {
public:
    explicit ScriptedKeyboard(std::deque<int> keys = {}) : keys(std::move(keys)) {}
    bool keyWaiting() override { return !keys.empty(); }
    int readKey() override {
        if (keys.empty())
            return -1;
        const int key = keys.front();
        keys.pop_front();
        return key;
    }
    std::deque<int> keys;
};

} // namespace kravix::support
