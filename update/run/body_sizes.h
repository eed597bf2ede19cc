// The body events of a transfer made ahead of its entry's turn, kept to be reported at the turn.
#pragma once

#include <cstdint>
#include <vector>

namespace vornak {

// The size in bytes of each response body in the order they came (a relocation's and an error
// page's included).
using TBodySizes = std::vector<std::uint64_t>;

}  // namespace vornak
