// State of a running dead-end group search, shared by the contexts it creates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kravix {

struct DeadEndProgress {
    int groupSize = 0;
    std::uint32_t candidates = 0;  ///< arrangements tested for this group size
    std::uint32_t estimate = 0;    ///< size estimate from the 2-token candidates; 0 before
    std::string label;             ///< "    <k>-token"
    std::uint32_t lastDisplay = 0; ///< process clock of the last progress line
    bool stop = false;             ///< Esc or Ctrl+Q: no more candidates
};

/// The lexicographic successor of the k-combination `indexes` of 0..n-1, working from
/// position i; false after the last combination.
bool nextCombination(std::vector<unsigned>& indexes, unsigned k, unsigned n, unsigned i);

/// The binomial coefficient C(estimate, k) as the progress line computes it, or 0 when it is
/// zero or does not fit in 32 bits, in which case no percentage is shown.
std::uint32_t progressBase(std::uint32_t estimate, unsigned k);

} // namespace kravix
