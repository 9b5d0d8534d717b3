// The configuration variables: names by index, and reading them.
#pragma once

namespace procband {

// The variable's name, or nullptr for an index outside the table.
const char* variable_name(int index) noexcept;
// True when the variable has a non-empty value (nothing is copied).
bool variable_is_set(int index) noexcept;

}  // namespace procband
