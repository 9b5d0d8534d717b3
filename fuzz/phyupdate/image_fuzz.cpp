// phyupdate's image load: the tool entry with -f on a memory file of any
// content, so the update path and the PHY library's CRC and size checks run
// over the simulated PHY (libmiisim answers the MII ioctls in this process).
// Each input gets a fresh PHY and flash part whose array holds an earlier
// firmware (a pattern that is neither erased nor any image).
//
// The model: an empty file cannot be mapped (the tool stops before the
// update); an image of no more than its two CRC bytes, one whose
// big-endian CRC-16/XMODEM trailer does not match the bytes before it, or
// one whose firmware is larger than the part is refused with the code the
// tool prints for it (207 for the first two, 208 for the last), exit status
// 1, and the flash as it was; any other image is written: exit status 0,
// the success line, and the flash holds the firmware followed by erased
// bytes.
//
// The part is the smallest the library knows (64 KiB), and its busy times
// are a thousandth of the datasheet's, so an erase needs few status polls.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "check.h"
#include "memory_file.h"
#include "phyupdate.h"
#include "stdout_capture.h"

extern "C" void miisim_reset() noexcept;

namespace {

constexpr size_t kFlashBytes = 64 * 1024;  // AT25F512A
constexpr int kNotMapped = -4;
constexpr int kCrcFailed = 207;
constexpr int kTooLarge = 208;

std::string g_dir;
std::string g_state;  // the part's array (the simulation's state file)
uint8_t* g_flash;     // the same file mapped here
uint8_t g_earlier[kFlashBytes];  // an earlier firmware: neither erased nor any image

// A fresh part holding the earlier firmware: the array written anew, the
// part's non-volatile state left to start over.
void fresh_flash() {
  unlink((g_state + ".nv").c_str());
  std::memcpy(g_flash, g_earlier, kFlashBytes);
}

uint16_t crc16_xmodem(const uint8_t* data, size_t size) {
  uint16_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
  }
  return crc;
}

// The code the tool must refuse the image with, or 0 when it must write it.
int refusal(const uint8_t* data, size_t size) {
  if (size == 0) return kNotMapped;
  if (size <= 2) return kCrcFailed;
  const size_t body = size - 2;
  if (crc16_xmodem(data, body) != (data[body] << 8 | data[body + 1])) return kCrcFailed;
  if (body > kFlashBytes) return kTooLarge;
  return 0;
}

void remove_dir() {
  unlink((g_state + ".nv").c_str());
  unlink(g_state.c_str());
  rmdir(g_dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/dev/shm/phyupdate-fuzz-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  g_dir = dir;
  g_state = g_dir + "/flash";
  std::atexit(remove_dir);
  for (size_t i = 0; i < kFlashBytes; ++i) g_earlier[i] = static_cast<uint8_t>(i * 7 + (i >> 8) + 1);
  const int fd = open(g_state.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ftruncate(fd, kFlashBytes) != 0) std::abort();
  void* map = mmap(nullptr, kFlashBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) std::abort();
  close(fd);
  g_flash = static_cast<uint8_t*>(map);
  // Read by the simulation at each input's first packet socket.
  setenv("MIISIM_FLASH", "AT25F512A", 1);
  setenv("MIISIM_STATE", g_state.c_str(), 1);
  setenv("MIISIM_TIME_SCALE", "0.001", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::MemoryFile file(data, size);
  if (!file.ok()) return 0;
  fresh_flash();
  std::string path = file.path();
  char arg0[] = "phyupdate", arg1[] = "-f";
  char* argv[] = {arg0, arg1, path.data(), nullptr};
  int status = -1;
  const std::string out = fuzzsupport::stdout_of([&] { status = kelpos_main(3, argv); });
  miisim_reset();
  const bool untouched = std::memcmp(g_flash, g_earlier, kFlashBytes) == 0;

  const int code = refusal(data, size);
  if (code == kNotMapped) {
    FUZZ_CHECK(status == 1 && out.find("upgrade is in progress") == std::string::npos,
               "an empty file: status %d, output [%s]", status, out.c_str());
    FUZZ_CHECK(untouched, "an empty file changed the flash");
  } else if (code) {
    const std::string line =
        "Bay 0 PHY  firmware update failed with error " + std::to_string(code) + "\n";
    FUZZ_CHECK(status == 1 && out.find(line) != std::string::npos,
               "a %zu-byte image the tool must refuse with %d: status %d, output [%s]", size, code,
               status, out.c_str());
    FUZZ_CHECK(untouched, "a refused %zu-byte image changed the flash", size);
  } else {
    const size_t body = size - 2;
    FUZZ_CHECK(status == 0 && out.find("firmware update completed successfully") != std::string::npos,
               "a good %zu-byte image: status %d, output [%s]", size, status, out.c_str());
    FUZZ_CHECK(std::memcmp(g_flash, data, body) == 0 &&
                   std::all_of(g_flash + body, g_flash + kFlashBytes,
                               [](uint8_t b) { return b == 0xFF; }),
               "the flash after a good %zu-byte image is not the image then erased bytes", size);
  }
  return 0;
}
