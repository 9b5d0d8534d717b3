// phyupdate's image load: the tool entry with -f on a memory file of any
// content, so the update path and the PHY library's CRC and size checks run
// over the simulated PHY (libmiisim answers the MII ioctls in this process).
// Each input starts from a fresh simulation: one kept between inputs would
// keep the flash contents and the record of every access of every run.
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
