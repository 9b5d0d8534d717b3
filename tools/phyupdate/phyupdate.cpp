// phyupdate's tool entry: the PHY firmware version print and the firmware
// update of the Bay 0 PHY through the PHY programming library.
#include "phyupdate.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "kelpos.h"
#include "mii_hooks.h"
#include "ownedfile/file_descriptor.h"
#include "phy_library.h"
#include "quillet.h"

namespace {

constexpr kelpos_option phyupdate_options[] = {
    {'d', "debug level", KELPOS_OPT_VALUE, 0, 0},
    {'f', "firmware file name with full path", KELPOS_OPT_VALUE, 0, 0},
    {'V', "firmware version", KELPOS_OPT_FLAG, 0, 0},
    {'*', nullptr, KELPOS_OPT_END, 0, 0},
};
constexpr int kOptionFile = 5;      // 'f'
constexpr int kOptionVersion = 47;  // 'V'

// The PHY of Bay 0: a PIRN-family PHY at address 0.
constexpr std::uint32_t kPhyAddress = 0;
constexpr ZQ_PortHandle kBay0Port{ZQ_PIRN, kPhyAddress};

// Update result codes.
enum UpdateCode : int {
  kUpdated = 0,
  kSocketOpenFailed = -1,
  kFileOpenFailed = -2,
  kFileStatFailed = -3,
  kFileMapFailed = -4,
  kLibraryFailed = -5,
  kSocketCloseFailed = -6,
};

// The library takes a 32-bit size.
constexpr std::uint64_t kLargestImage = UINT32_MAX;
// The two bytes of the CRC trailer: an image of no more has no firmware.
constexpr std::uint32_t kTrailerBytes = 2;

// Exit status for options that cannot be parsed (unknown, or without value).
constexpr int kUsageStatus = 2;

void report_init_failure(int rc) { std::printf("mwr570_init failed with error %d\n", rc); }
void report_exit_failure(int rc) { std::printf("mwr570_exit failed with error %d\n", rc); }
void report_version_failure() { std::fprintf(stderr, "mwr_get_fw_version failed with error = %d\n", -1); }

// Prints the firmware version the PHY reports; false when it could not.
bool print_firmware_version() {
  int rc = mwr570_init();
  if (rc != 0) {
    report_init_failure(rc);
    report_version_failure();
    return false;
  }
  const unsigned w1 = ZQ_API_MDIO_Read(kPhyAddress, 0x1E, 0x0020);
  const unsigned w2 = ZQ_API_MDIO_Read(kPhyAddress, 0x1E, 0xC885);
  (void)ZQ_API_MDIO_Read(kPhyAddress, 0x01, 0xC41D);
  const unsigned w4 = ZQ_API_MDIO_Read(kPhyAddress, 0x01, 0xC41E);
  bool ok = mwr570_access_failed() == 0;
  if (ok) std::printf("%u.%u.%u.%u\n", (w1 >> 8) & 0xFF, w1 & 0xFF, (w2 >> 4) & 0xFF, w4);
  rc = mwr570_exit();
  if (rc != 0) {
    report_exit_failure(rc);
    ok = false;
  }
  if (!ok) report_version_failure();
  return ok;
}

class ReadOnlyMapping {
 public:
  ReadOnlyMapping(int fd, std::uint32_t size)
      : size_(size), data_(mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0)) {}
  ~ReadOnlyMapping() {
    if (data_ != MAP_FAILED) munmap(data_, size_);
  }
  ReadOnlyMapping(const ReadOnlyMapping&) = delete;
  ReadOnlyMapping& operator=(const ReadOnlyMapping&) = delete;
  bool ok() const { return data_ != MAP_FAILED; }
  const std::uint8_t* bytes() const { return static_cast<const std::uint8_t*>(data_); }

 private:
  std::size_t size_;
  void* data_;
};

// Why an image file cannot be sized: 0 when it can.  Only a regular file has
// a size to map; a FIFO or a device would be read as something else.
int unsizable(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (static_cast<std::uint64_t>(st.st_size) > kLargestImage) return EFBIG;
  return 0;
}

void report_update_failure(ZQ_ReturnCode result) {
  std::printf("\nBay 0 PHY  firmware update failed with error %d\n", result);
}

// Opens, sizes and maps the image and hands it to the library; the file is
// unmapped and closed again before this returns.
UpdateCode write_image(const char* path) {
  // Without blocking, so that a FIFO with no writer cannot hold the update.
  const ownedfile::FileDescriptor file(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    std::perror("cannot open MWR570 firmware. Error");
    return kFileOpenFailed;
  }
  struct stat st {};
  if (const int why = fstat(file.get(), &st) == 0 ? unsizable(st) : errno) {
    errno = why;
    std::perror("Error during file stat. Error");
    return kFileStatFailed;
  }
  std::uint32_t size = static_cast<std::uint32_t>(st.st_size);
  ReadOnlyMapping image(file.get(), size);
  if (!image.ok()) {
    std::perror("Mem map of file failed. Error");
    return kFileMapFailed;
  }
  std::puts("\nBay 0 Phy upgrade is in progress. Will take time. Please wait.... ");
  // An image of no more than its CRC trailer holds no firmware: the library
  // would find the empty CRC good and erase the flash for nothing.  It is
  // refused as a bad CRC, before the PHY is touched.
  if (size <= kTrailerBytes) {
    report_update_failure(ZQ_IMAGE_CRC_FAILED);
    return kLibraryFailed;
  }
  ZQ_PortHandle port = kBay0Port;
  const ZQ_ReturnCode result = ZQ_API_WriteAndVerifyFlashImage(&port, &size, image.bytes());
  // A failed hook access is a failed update even when the library, which
  // cannot see it, reports success.
  if (result != ZQ_SUCCESS || mwr570_access_failed()) {
    report_update_failure(result);
    return kLibraryFailed;
  }
  std::puts("\nBay 0 PHY firmware update completed successfully");
  return kUpdated;
}

// Writes and verifies the image; false when the update failed.
bool update_firmware(const char* path) {
  int code = kUpdated;
  const int rc = mwr570_init();
  if (rc != 0) {
    report_init_failure(rc);
    code = kSocketOpenFailed;
  } else {
    code = write_image(path);
    const int closed = mwr570_exit();
    if (closed != 0) {
      report_exit_failure(closed);
      code = kSocketCloseFailed;
    }
  }
  if (code != kUpdated) {
    std::fprintf(stderr, "mwr_firmware_upgrade failed with error = %d\n", code);
    return false;
  }
  return true;
}

}  // namespace

extern "C" int kelpos_main(int argc, char** argv) noexcept {
  __quillet_init_tls_var_for_memory_tracking();
  // The usage has been printed for both (once).
  const int parsed = kelpos_process_options(argc, argv, phyupdate_options);
  if (parsed == KELPOS_HELP) return 0;
  if (parsed != 0) return kUsageStatus;
  bool ok = true;
  if (boption_is_set(kOptionVersion)) ok = print_firmware_version();
  if (!boption_is_set(kOptionFile)) return ok ? 0 : 1;
  const char* opt = boption_get_val(kOptionFile);
  if (!opt) bassert("opt", __FILE__, __LINE__);
  if (!update_firmware(opt)) ok = false;
  return ok ? 0 : 1;
}
