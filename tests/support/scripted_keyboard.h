// Test support: a keyboard that hands out a fixed list of keys, then none; optionally only after
// it has been asked a number of times.
#pragma once

#include "platform/keyboard.h"

#include <deque>
#include <utility>

namespace kravix::support {

class ScriptedKeyboard final : public Keyboard {
public:
    explicit ScriptedKeyboard(std::deque<int> keys = {}, unsigned silentPolls = 0)
        : keys(std::move(keys)), silentPolls(silentPolls) {}
    bool keyWaiting() override {
        if (silentPolls > 0) {
            --silentPolls;
            return false;
        }
        return !keys.empty();
    }
    int readKey() override {
        if (keys.empty())
            return -1;
        const int key = keys.front();
        keys.pop_front();
        return key;
    }
    std::deque<int> keys;
    unsigned silentPolls; ///< polls still answered with no key
};

} // namespace kravix::support
