// MII register access over a raw packet socket, for the PHY library's hooks.
#include "mii_hooks.h"

#include <linux/mii.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

int mii_sock = -1;

namespace {

constexpr char kInterfaceFormat[] = "eth%d";
constexpr int kInterfaceNumber = 0;
constexpr std::uint16_t kFailedRead = 0xFFFF;

bool access_failed = false;

// The registers whose read failed since the socket was opened, by the phy_id
// and register number the ioctl carried.  The library cannot see the
// failure: it takes the 0xFFFF as the register's value and, having saved a
// register that way before taking the flash interface, writes it back when
// it returns the interface, which would start a bogus command (1E.0100 =
// 0xFFFF is start, write and hold with opcode 0xFF).  Such a write carries no
// value the PHY ever held and is not issued.
class UnreadRegisters {
 public:
  void add(std::uint16_t phyId, std::uint16_t reg) {
    if (contains(phyId, reg)) return;
    if (count_ < kCapacity) entries_[count_++] = key(phyId, reg);
    else full_ = true;
  }
  // Whether writing `value` would only pass on a failed read's 0xFFFF.
  bool passesOnFailedRead(std::uint16_t phyId, std::uint16_t reg, std::uint16_t value) const {
    return value == kFailedRead && (full_ || contains(phyId, reg));
  }

 private:
  static constexpr std::size_t kCapacity = 64;
  static std::uint32_t key(std::uint16_t phyId, std::uint16_t reg) {
    return std::uint32_t{phyId} << 16 | reg;
  }
  bool contains(std::uint16_t phyId, std::uint16_t reg) const {
    for (std::size_t i = 0; i < count_; ++i)
      if (entries_[i] == key(phyId, reg)) return true;
    return false;
  }
  std::uint32_t entries_[kCapacity]{};
  std::size_t count_ = 0;
  bool full_ = false;  // more failed than kept: every all-ones write is held back
};

UnreadRegisters unread;

// One request block, cleared, for the interface and PHY register.
struct MiiRequest {
  ifreq request{};

  MiiRequest(std::uint32_t address, std::uint32_t mmd, std::uint32_t reg, std::uint32_t value) {
    std::snprintf(request.ifr_name, sizeof request.ifr_name, kInterfaceFormat, kInterfaceNumber);
    mii_ioctl_data data{};
    data.phy_id = mwr570_phy_id(address, mmd);
    data.reg_num = static_cast<std::uint16_t>(reg);
    data.val_in = static_cast<std::uint16_t>(value);
    static_assert(sizeof data <= sizeof request.ifr_ifru);
    std::memcpy(&request.ifr_ifru, &data, sizeof data);
  }

  std::uint16_t valueOut() const {
    mii_ioctl_data data;
    std::memcpy(&data, &request.ifr_ifru, sizeof data);
    return data.val_out;
  }
};

}  // namespace

extern "C" uint16_t mwr570_phy_id(std::uint32_t address, std::uint32_t mmd) noexcept {
  const std::uint32_t fold = address > 3 ? 0xFF80u : 0u;
  return static_cast<std::uint16_t>(((address * 32u) + fold) | mmd);
}

extern "C" int mwr570_init(void) noexcept {
  access_failed = false;
  unread = UnreadRegisters{};
  mii_sock = socket(AF_PACKET, SOCK_RAW, 0);
  if (mii_sock < 0) {
    std::perror("Error in creating the socket");
    mii_sock = -1;
    return -1;
  }
  return 0;
}

extern "C" int mwr570_exit(void) noexcept {
  int rc = -1;
  if (mii_sock < 0) {
    errno = EBADF;  // already closed by a failed write
  } else {
    rc = close(mii_sock);
    mii_sock = -1;  // released even when close reports an error
  }
  if (rc != 0) {
    std::perror("Error in  the socket");
    return -1;
  }
  return 0;
}

extern "C" int mwr570_access_failed(void) noexcept { return access_failed ? 1 : 0; }

extern "C" unsigned ZQ_API_MDIO_Read(std::uint32_t address, std::uint32_t mmd,
                                     std::uint32_t reg) noexcept {
  MiiRequest mii(address, mmd, reg, 0);
  if (mii_sock < 0 || ioctl(mii_sock, SIOCGMIIREG, &mii.request) == -1) {
    access_failed = true;
    unread.add(mwr570_phy_id(address, mmd), static_cast<std::uint16_t>(reg));
    return kFailedRead;
  }
  return mii.valueOut();
}

extern "C" int ZQ_API_MDIO_Write(std::uint32_t address, std::uint32_t mmd, std::uint32_t reg,
                                 std::uint32_t value) noexcept {
  MiiRequest mii(address, mmd, reg, value);
  if (mii_sock < 0) {
    access_failed = true;
    errno = EBADF;
    return -1;
  }
  if (unread.passesOnFailedRead(mwr570_phy_id(address, mmd), static_cast<std::uint16_t>(reg),
                                static_cast<std::uint16_t>(value))) {
    errno = EIO;  // the run has already failed at the read
    return -1;
  }
  const int rc = ioctl(mii_sock, SIOCSMIIREG, &mii.request);
  if (rc != -1) return rc;
  // A failed write gives up the socket: every later access of the run fails
  // and the closing step reports it.
  access_failed = true;
  const int closed = close(mii_sock);
  mii_sock = -1;
  return closed;
}

extern "C" void ZQ_API_Wait(std::uint32_t, const ZQ_PortHandle*) noexcept {}
