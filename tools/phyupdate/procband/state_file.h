// The state file, as the launcher's end after a failure needs it.
#pragma once

namespace procband {

// True while a state file this process wrote may still exist.
bool state_file_written() noexcept;

}  // namespace procband
