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
