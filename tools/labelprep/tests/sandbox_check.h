// Whether this process runs inside the sandbox that tests/nsrun --sandbox
// builds for labelprep: nothing holding labelprep's code may run anywhere
// else, because it writes the kernel's module signature switch (for good,
// until reboot) and relabels "/".
#pragma once

#include <string>

namespace labelprep_test {

// Empty inside the sandbox; otherwise why this is not the sandbox.
std::string sandbox_problem();

}  // namespace labelprep_test
