// libmiisim: a preloadable stand-in for the MII register ioctls of eth0.
//
// Loaded with LD_PRELOAD in front of a program, it answers SIOCGMIIREG and
// SIOCSMIIREG on "eth0" from a simulated PHY (sim/phy) and passes every other
// ioctl to the C library.  socket(AF_PACKET, ...) hands back a real
// descriptor of its own (a local datagram socket, so no privilege is needed)
// whose ioctls it answers; close of that descriptor is logged.  phy_id bits
// 9-5 select the PHY address, bits 4-0 the MMD; the PHY sits at address 0.
//
// Environment (read at the first packet socket):
//   MIISIM_LOG=FILE          appends one line per socket, close and access
//   MIISIM_REGS=M.R=V,...    presets registers of the PHY (hexadecimal)
//   MIISIM_FAIL_READ_AT=N    the Nth register read fails with EIO
//   MIISIM_FAIL_WRITE_AT=N   the Nth register write fails with EIO
//   MIISIM_SOCKET_ERRNO=E    socket(AF_PACKET, ...) fails with errno E
//   MIISIM_CLOSE_ERRNO=E     close of the packet socket closes it and fails
//                            with errno E
//   MIISIM_FLASH=PART        the SPI part behind the PHY's NVR flash interface
//                            (a name of sim/spiflash; default W25Q32JV)
//   MIISIM_STATE=FILE        the part's array lives in FILE (created erased),
//                            so a test can compare it after the run
//   MIISIM_FAULTS=LIST       faults of the part (sim/spiflash fault words)
//   MIISIM_NVR_SPI_BASE_HZ=N the NVR interface's SPI base clock: the SPI clock
//                            is N / the divider in 1E.C451, and a transfer keeps
//                            the interface busy for its bytes' time at it
//                            (default 160000000: 10 MHz at the divider 16)
//   MIISIM_NVR_HALT=1        NVR transfers need the PHY processor halted
//   MIISIM_TIME_SCALE=X      the part's busy times are its typical times
//                            times X (default 1; 0.001 erases a part in a
//                            thousandth of the time, and fewer status polls)
// At exit the rule breaches the model recorded are logged as "violation:".
// miisim_reset() ends the simulation (logging as at exit); the next packet
// socket starts a new one from the environment as it then stands, so test
// cases can run one after another in one process.
#include <dlfcn.h>
#include <linux/mii.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "simphy/bus.h"
#include "simphy/nvr_flash.h"
#include "spiflash/part_spec.h"
#include "spiflash/spi_part.h"
#include "spiflash/store.h"

extern "C" int close(int fd);

namespace {

template <typename Fn>
Fn next_symbol(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using SocketFn = int (*)(int, int, int);
using CloseFn = int (*)(int);
using IoctlFn = int (*)(int, unsigned long, void*);

unsigned long env_number(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoul(v, nullptr, 0) : 0;
}

class Sim {
 public:
  static Sim& get() {
    std::unique_ptr<Sim>& sim = slot();
    if (!sim) sim.reset(new Sim);
    return *sim;
  }
  static Sim* active() { return active_; }
  static void reset() { slot().reset(); }

  ~Sim() {
    for (const auto& v : bus_.violations().list()) log("violation: %s", v.c_str());
    for (const auto& v : flash_.violations()) log("violation: flash: %s", v.text.c_str());
    if (log_) std::fclose(log_);
    active_ = nullptr;
  }

  int openSocket(SocketFn realSocket) {
    if (socket_errno_) {
      log("socket failed errno=%d", socket_errno_);
      errno = socket_errno_;
      return -1;
    }
    const int fd = realSocket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) sockets_.insert(fd);
    log("socket fd=%d", fd);
    return fd;
  }

  bool owns(int fd) const { return sockets_.count(fd) != 0; }

  int closeSocket(int fd, CloseFn realClose) {
    sockets_.erase(fd);
    int rc = realClose(fd);
    if (rc == 0 && close_errno_) {
      errno = close_errno_;
      rc = -1;
    }
    log("close fd=%d rc=%d", fd, rc);
    if (log_) std::fflush(log_);  // a socket's lines are complete at its close
    return rc;
  }

  int access(unsigned long request, ifreq* req) {
    mii_ioctl_data mii;
    std::memcpy(&mii, &req->ifr_ifru, sizeof mii);
    const std::uint32_t address = (mii.phy_id >> 5) & 0x1F;
    const std::uint32_t mmd = mii.phy_id & 0x1F;
    if (request == SIOCGMIIREG) {
      if (++reads_ == fail_read_at_) {
        log("read phy_id=0x%04x reg=0x%04x failed", mii.phy_id, mii.reg_num);
        errno = EIO;
        return -1;
      }
      mii.val_out = bus_.mdioRead(address, mmd, mii.reg_num);
      log("read phy_id=0x%04x reg=0x%04x value=0x%04x", mii.phy_id, mii.reg_num, mii.val_out);
      std::memcpy(&req->ifr_ifru, &mii, sizeof mii);
      return 0;
    }
    if (++writes_ == fail_write_at_) {
      log("write phy_id=0x%04x reg=0x%04x value=0x%04x failed", mii.phy_id, mii.reg_num,
          mii.val_in);
      errno = EIO;
      return -1;
    }
    log("write phy_id=0x%04x reg=0x%04x value=0x%04x", mii.phy_id, mii.reg_num, mii.val_in);
    bus_.mdioWrite(address, mmd, mii.reg_num, mii.val_in);
    return 0;
  }

 private:
  Sim()
      : phy_(bus_.add(0)),
        fail_read_at_(env_number("MIISIM_FAIL_READ_AT")),
        fail_write_at_(env_number("MIISIM_FAIL_WRITE_AT")),
        socket_errno_(static_cast<int>(env_number("MIISIM_SOCKET_ERRNO"))),
        close_errno_(static_cast<int>(env_number("MIISIM_CLOSE_ERRNO"))) {
    if (const char* path = std::getenv("MIISIM_LOG"); path && *path) log_ = std::fopen(path, "ae");
    presetRegisters(std::getenv("MIISIM_REGS"));
    attachFlash();
    active_ = this;
  }

  void attachFlash() {
    const char* name = std::getenv("MIISIM_FLASH");
    const flashsim::PartSpec* part_spec = flashsim::find_part(name && *name ? name : "W25Q32JV");
    if (!part_spec) {
      log("violation: unknown flash part %s", name);
      return;
    }
    flash_.keep_commands = false;
    if (const char* scale = std::getenv("MIISIM_TIME_SCALE"); scale && *scale)
      flash_.time_scale = std::strtod(scale, nullptr);
    if (const char* faults = std::getenv("MIISIM_FAULTS"); faults && *faults) {
      if (auto parsed = flashsim::parse_faults(faults)) flash_.faults = *parsed;
      else log("violation: unknown flash faults %s", faults);
    }
    flashsim::StoreOptions options;
    if (const char* state = std::getenv("MIISIM_STATE")) options.path = state;
    std::string error;
    store_ = flashsim::Store::open(*part_spec, options, &error);
    if (!store_) {
      log("violation: flash store: %s", error.c_str());
      return;
    }
    part_ = flashsim::make_part(*part_spec, *store_, flash_);
    nvr_ = std::make_unique<simphy::NvrFlash>(phy_, flash_, *part_, nvrConfig());
  }

  static simphy::NvrFlashConfig nvrConfig() {
    simphy::NvrFlashConfig config;
    if (const unsigned long hz = env_number("MIISIM_NVR_SPI_BASE_HZ")) config.spiBaseHz = hz;
    config.requireHalt = env_number("MIISIM_NVR_HALT") != 0;
    return config;
  }

  // "1e.0020=0x0102,01.c41e=0x1234": MMD, register and value in hexadecimal.
  void presetRegisters(const char* part_spec) {
    while (part_spec && *part_spec) {
      char* end = nullptr;
      const unsigned long mmd = std::strtoul(part_spec, &end, 16);
      if (*end != '.') break;
      const unsigned long reg = std::strtoul(end + 1, &end, 16);
      if (*end != '=') break;
      const unsigned long value = std::strtoul(end + 1, &end, 16);
      phy_.poke(static_cast<std::uint32_t>(mmd), static_cast<std::uint32_t>(reg),
                static_cast<std::uint16_t>(value));
      part_spec = *end == ',' ? end + 1 : end;
    }
  }

  __attribute__((format(printf, 2, 3))) void log(const char* format, ...) {
    if (!log_) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(log_, format, args);
    va_end(args);
    std::fputc('\n', log_);  // buffered; written out at exit
  }

  static std::unique_ptr<Sim>& slot() {
    static std::unique_ptr<Sim> sim;
    return sim;
  }

  static inline Sim* active_ = nullptr;
  simphy::Bus bus_;
  simphy::Phy& phy_;
  flashsim::SimContext flash_;
  std::unique_ptr<flashsim::Store> store_;
  std::unique_ptr<flashsim::SpiPart> part_;
  std::unique_ptr<simphy::NvrFlash> nvr_;
  std::set<int> sockets_;
  FILE* log_ = nullptr;
  unsigned long reads_ = 0, writes_ = 0;
  unsigned long fail_read_at_, fail_write_at_;
  int socket_errno_, close_errno_;
};

bool is_mii_request(unsigned long request) {
  return request == SIOCGMIIREG || request == SIOCSMIIREG;
}

}  // namespace

extern "C" void miisim_reset() noexcept { Sim::reset(); }

extern "C" int socket(int domain, int type, int protocol) noexcept {
  static const SocketFn real = next_symbol<SocketFn>("socket");
  if (domain != AF_PACKET) return real(domain, type, protocol);
  return Sim::get().openSocket(real);
}

extern "C" int close(int fd) {
  static const CloseFn real = next_symbol<CloseFn>("close");
  Sim* sim = Sim::active();
  if (sim && sim->owns(fd)) return sim->closeSocket(fd, real);
  return real(fd);
}

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  static const IoctlFn real = next_symbol<IoctlFn>("ioctl");
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  Sim* sim = Sim::active();
  if (sim && sim->owns(fd) && is_mii_request(request) && argument) {
    auto* req = static_cast<ifreq*>(argument);
    if (strncmp(req->ifr_name, "eth0", IFNAMSIZ) == 0) return sim->access(request, req);
  }
  return real(fd, request, argument);
}
