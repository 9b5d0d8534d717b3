// Watched byte patterns: keys and other secrets that must not outlive their
// use in freed memory or in a module's data.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace uk {

// Adds to out a line for each watched pattern found in the address ranges.
void watch_scan_ranges(const std::vector<std::pair<uintptr_t, uintptr_t>>& ranges,
                       std::vector<std::string>& out);

}  // namespace uk
