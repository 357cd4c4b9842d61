// Stand-in until the state storage policy lands.
#include "context/search_context.h"

namespace kravix {

void SearchContext::discardStates() {
    states = std::make_unique<StateTable>(ntokens);
}

} // namespace kravix
