// ferrel's sealing cost in the kernel stand-in: for payloads of 64, 256,
// 1024 and 1396 bytes, seal plus open of one frame (ferrel_encrypt_inplace
// and ferrel_decrypt_inplace, through the hooked build) beside raw OpenSSL
// AES-128-CBC over the c encrypted bytes and HMAC-SHA256 over c + 28, once
// each way, measured the same way in the same run: thread CPU time, rounds
// of both alternating, best round kept (the host is shared).  Also the
// kernel allocations of seal plus open, and of a sealed frame sent on
// ha_net0 (the target is one sk_buff copy, two allocations, and no crypto
// allocation).
//
// The figures measure the module's overhead over the same libcrypto; the
// kernel's own AES and SHA-256 speed is not measured here.
//
// Usage: ferrel_seal [rounds]   (default 5)
#include <arpa/inet.h>
#include <openssl/evp.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "ferrel_ref.h"
#include "ferrel_uapi.h"
#include "uk_harness.h"
#include "uk_net_harness.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr double kRunSeconds = 0.2;
using SealFn = int (*)(uint8_t*, int, int*);

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Nanoseconds of CPU time per call of fn, over kRunSeconds.
double ns_per_call(const std::function<void()>& fn) {
  const double start = cpu_seconds();
  double spent;
  long n = 0;
  do {
    fn();
    ++n;
    spent = cpu_seconds() - start;
  } while (spent < kRunSeconds);
  return spent * 1e9 / static_cast<double>(n);
}

// Raw OpenSSL over the same bytes: AES-128-CBC over c, HMAC-SHA256 over c + 28.
class Raw {
 public:
  explicit Raw(const ferrel_ref::Keys& k) : keys_(k) {}
  ~Raw() { EVP_CIPHER_CTX_free(ctx_); }

  void crypt(uint8_t* buf, size_t c, bool encrypt) {
    int n = 0;
    EVP_CipherInit_ex(ctx_, EVP_aes_128_cbc(), nullptr, keys_.k1.data(), iv_, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx_, 0);
    EVP_CipherUpdate(ctx_, buf, &n, buf, static_cast<int>(c));
  }

  void mac(const uint8_t* buf, size_t len) { ferrel_ref::hmac_sha256(keys_.k2, std::span(buf, len)); }

 private:
  ferrel_ref::Keys keys_;
  EVP_CIPHER_CTX* ctx_ = EVP_CIPHER_CTX_new();
  const uint8_t iv_[16] = {};
};

long ioctl_rec(int fd, unsigned cmd, const void* rec) {
  return uk_ioctl(fd, cmd, reinterpret_cast<unsigned long>(rec));
}

// Allocations per frame sent on ha_net0, without the two of the frame the
// stack hands over.
double tx_allocations(int frames) {
  Bytes frame(14 + 1024, 0x11);
  frame[12] = 0x08;
  const unsigned long before = uk_alloc_calls();
  for (int i = 0; i < frames; ++i) uk_netdev_xmit("ha_net0", UK_NET_INIT, frame.data(), frame.size(), nullptr);
  uk_net_capture_clear();
  return static_cast<double>(uk_alloc_calls() - before) / frames - 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (uk_insmod(UK_MODULE_DIR "/ferrel_hooked.so", "")) {
    std::fprintf(stderr, "cannot load ferrel_hooked\n");
    return 1;
  }
  const auto seal = reinterpret_cast<SealFn>(uk_module_symbol("ferrel_hooked", "ferrel_test_seal"));
  const auto open = reinterpret_cast<SealFn>(uk_module_symbol("ferrel_hooked", "ferrel_test_open"));
  ferrel_ref::Keys k;
  for (int i = 0; i < 16; ++i) {
    k.k1[i] = static_cast<uint8_t>(i);
    k.k2[i] = static_cast<uint8_t>(0x80 + i);
  }
  const int fd = uk_open("/dev/ferrel", UK_O_RDWR);
  const ferrel_kova_keys rec{reinterpret_cast<uintptr_t>(k.k1.data()), 16, 0,
                             reinterpret_cast<uintptr_t>(k.k2.data()), 16, 0};
  if (!seal || !open || fd < 0 || ioctl_rec(fd, FERREL_IOCTL_KOVA_KEYS, &rec)) {
    std::fprintf(stderr, "cannot reach the hooks or install keys\n");
    return 1;
  }
  Raw raw(k);
  std::printf("payload  seal+open ns  raw ns  ratio  allocations/frame\n");
  for (const size_t n : {64, 256, 1024, 1396}) {
    const size_t c = n + ferrel_ref::pad_of(n) + 4;
    Bytes payload(n, 0x5a), buf(n + 80);
    double best_mod = 1e18, best_raw = 1e18;
    unsigned long allocs = 0;
    long frames = 0;
    bool ok = true;
    for (int r = 0; r < rounds; ++r) {
      const unsigned long a0 = uk_alloc_calls();
      long f = 0;
      best_mod = std::min(best_mod, ns_per_call([&] {
        int sealed = 0, plain = 0;
        std::memcpy(buf.data(), payload.data(), n);
        ok &= seal(buf.data(), static_cast<int>(n), &sealed) == 0 &&
              open(buf.data(), sealed, &plain) == 0 && plain == static_cast<int>(n);
        ++f;
      }));
      allocs += uk_alloc_calls() - a0;
      frames += f;
      best_raw = std::min(best_raw, ns_per_call([&] {
        raw.crypt(buf.data(), c, true);
        raw.mac(buf.data(), c + 28);
        raw.mac(buf.data(), c + 28);
        raw.crypt(buf.data(), c, false);
      }));
    }
    std::printf("%7zu  %12.0f  %6.0f  %5.2f  %17.2f%s\n", n, best_mod, best_raw, best_mod / best_raw,
                static_cast<double>(allocs) / static_cast<double>(frames), ok ? "" : "  (FAILED)");
  }

  // A sealed frame through the transmit path.
  uk_netdev_add_plain("eth0", UK_NET_INIT);
  uk_netdev_info eth{};
  uk_netdev_get("eth0", UK_NET_INIT, &eth);
  uk_net_route_add(UK_NET_INIT, eth.ifindex, 0, 0, "eth0", 0);
  uk_write_file("/proc/ferrel/tun_local_ip", "192.0.2.1");
  uk_write_file("/proc/ferrel/tun_remote_ip", "192.0.2.2");
  uk_write_file("/proc/ferrel/tun_next_dev", "eth0");
  uk_netdev_up("ha_net0", UK_NET_INIT);
  const double plain_allocs = tx_allocations(1000);
  const ferrel_kova_mode mode{2, 0};
  ioctl_rec(fd, FERREL_IOCTL_KOVA_MODE, &mode);
  const double sealed_allocs = tx_allocations(1000);
  std::printf("transmit allocations per frame: plain %.2f, sealed %.2f "
              "(an sk_buff copy is 2); ip_local_out reallocations: %lu\n",
              plain_allocs, sealed_allocs, uk_net_ip_local_out_reallocs());
  uk_close(fd);
  uk_rmmod("ferrel_hooked");
  return 0;
}
