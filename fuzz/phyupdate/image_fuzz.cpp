// phyupdate's image load: the tool entry with -f on a memory file of any
// content, so the update path and the PHY library's CRC and size checks run
// over the simulated PHY (libmiisim answers the MII ioctls in this process).
// Each input gets a fresh PHY and flash part: nothing one image wrote stays
// for the next, and the simulation's memory does not grow with the run.
#include <cstddef>
#include <cstdint>
#include <string>

#include "memory_file.h"
#include "phyupdate.h"

extern "C" void miisim_reset() noexcept;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::MemoryFile file(data, size);
  if (!file.ok()) return 0;
  std::string path = file.path();
  char arg0[] = "phyupdate", arg1[] = "-f";
  char* argv[] = {arg0, arg1, path.data(), nullptr};
  (void)kelpos_main(3, argv);
  miisim_reset();
  return 0;
}
