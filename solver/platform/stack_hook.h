// The hidden test hook of runWithStack, shared by the platform sources: the environment
// variable KRAVIX_TEST_STACK_LIMIT makes every stack reservation above that many bytes fail,
// as an address-space limit of the system would, so that the tests can reach the smaller
// reservations (and the caller's stack) on any machine.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <limits>

namespace kravix::platform {

/// The largest reservation the hook lets through: no limit when the variable is unset or not
/// a plain decimal number.
inline std::size_t testStackLimit() {
    const char* value = std::getenv("KRAVIX_TEST_STACK_LIMIT");
    if (value == nullptr || *value < '0' || *value > '9')
        return std::numeric_limits<std::size_t>::max();
    char* end = nullptr;
    const unsigned long long bytes = std::strtoull(value, &end, 10);
    if (*end != '\0')
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(bytes);
}

} // namespace kravix::platform
