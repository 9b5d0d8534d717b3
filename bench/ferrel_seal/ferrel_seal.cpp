// ferrel's sealing cost in the kernel stand-in: for payloads of 64, 256,
// 1024 and 1396 bytes, seal plus open of one frame (ferrel_encrypt_inplace
// and ferrel_decrypt_inplace, through the hooked build) beside OpenSSL doing
// the same crypto over the same bytes (AES-128-CBC over the c encrypted
// bytes and HMAC-SHA256 over c + 28, once each way), two ways: "raw" keys
// every call, as a one-shot use of the library does, and "reused" keys its
// contexts once and only sets the IV per call, as the kernel's transforms
// do.  Each round times a batch of calls of every side, back to back, in an
// order that rotates from round to round (thread CPU time, read around the
// batch only); the figures are the median and range of the per-round ratios
// seal+open / OpenSSL.  Also the kernel allocations of seal plus open, and
// of a sealed frame sent on ha_net0 (the target is one sk_buff copy, two
// allocations, and no crypto allocation).
//
// The figures measure the stand-in's and the module's overhead over the
// same libcrypto; the kernel's own AES and SHA-256 speed is not measured.
//
// Usage: ferrel_seal [rounds]   (default 9)
#include <arpa/inet.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "ferrel_ref.h"
#include "ferrel_uapi.h"
#include "paired_rounds.h"
#include "uk_harness.h"
#include "uk_net_harness.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr double kBatchSeconds = 0.04;
using SealFn = int (*)(uint8_t*, int, int*);

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Nanoseconds of CPU time per call of fn over a batch of calls; the clock is
// read before and after the batch only.
double ns_per_call(long calls, const std::function<void()>& fn) {
  const double start = cpu_seconds();
  for (long i = 0; i < calls; ++i) fn();
  return (cpu_seconds() - start) * 1e9 / static_cast<double>(calls);
}

// The batch size of fn: about kBatchSeconds of calls.
long batch_of(const std::function<void()>& fn) {
  long calls = 16;
  while (ns_per_call(calls, fn) * static_cast<double>(calls) < kBatchSeconds * 1e9 / 4) calls *= 2;
  return calls * 4;
}

// OpenSSL keying every call: AES-128-CBC over c, HMAC-SHA256 over c + 28.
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

  std::array<uint8_t, 32> mac(const uint8_t* buf, size_t len) {
    return ferrel_ref::hmac_sha256(keys_.k2, std::span(buf, len));
  }

 private:
  ferrel_ref::Keys keys_;
  EVP_CIPHER_CTX* ctx_ = EVP_CIPHER_CTX_new();
  const uint8_t iv_[16] = {};
};

// OpenSSL with contexts keyed once: per call only the IV is set and the MAC
// restarts under its key.
class Reused {
 public:
  explicit Reused(const ferrel_ref::Keys& k) {
    for (int encrypt = 0; encrypt < 2; ++encrypt) {
      ctx_[encrypt] = EVP_CIPHER_CTX_new();
      EVP_CipherInit_ex(ctx_[encrypt], EVP_aes_128_cbc(), nullptr, k.k1.data(), nullptr, encrypt);
      EVP_CIPHER_CTX_set_padding(ctx_[encrypt], 0);
    }
    hmac_ = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    mac_ = EVP_MAC_CTX_new(hmac_);
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    EVP_MAC_init(mac_, k.k2.data(), k.k2.size(), params);
  }
  ~Reused() {
    for (auto* c : ctx_) EVP_CIPHER_CTX_free(c);
    EVP_MAC_CTX_free(mac_);
    EVP_MAC_free(hmac_);
  }

  void crypt(uint8_t* buf, size_t c, bool encrypt) {
    int n = 0;
    EVP_CIPHER_CTX* ctx = ctx_[encrypt ? 1 : 0];
    EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv_, -1);
    EVP_CipherUpdate(ctx, buf, &n, buf, static_cast<int>(c));
  }

  std::array<uint8_t, 32> mac(const uint8_t* buf, size_t len) {
    std::array<uint8_t, 32> out{};
    size_t n = 0;
    EVP_MAC_init(mac_, nullptr, 0, nullptr);
    EVP_MAC_update(mac_, buf, len);
    EVP_MAC_final(mac_, out.data(), &n, out.size());
    return out;
  }

 private:
  EVP_CIPHER_CTX* ctx_[2] = {};
  EVP_MAC* hmac_ = nullptr;
  EVP_MAC_CTX* mac_ = nullptr;
  const uint8_t iv_[16] = {};
};

// Both OpenSSL sides' crypto of one frame, both ways.
template <class Side>
void side_frame(Side& side, uint8_t* buf, size_t c) {
  side.crypt(buf, c, true);
  side.mac(buf, c + 28);
  side.mac(buf, c + 28);
  side.crypt(buf, c, false);
}

// True when both sides give the same bytes (ciphertext, MAC, plaintext).
bool sides_agree(Raw& raw, Reused& reused) {
  Bytes a(1408, 0x5a), b = a;
  for (int i = 0; i < 2; ++i) {  // twice: a reused context must start afresh
    raw.crypt(a.data(), 1408, true);
    reused.crypt(b.data(), 1408, true);
    if (a != b || raw.mac(a.data(), 1400) != reused.mac(b.data(), 1400)) return false;
    raw.crypt(a.data(), 1408, false);
    reused.crypt(b.data(), 1408, false);
    if (a != b || a != Bytes(1408, 0x5a)) return false;
  }
  return true;
}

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
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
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
  Reused reused(k);
  if (!sides_agree(raw, reused)) {
    std::fprintf(stderr, "the OpenSSL sides disagree\n");
    return 1;
  }
  std::printf("payload  seal+open ns  vs raw OpenSSL     vs reused contexts        allocations/frame\n");
  for (const size_t n : {64, 256, 1024, 1396}) {
    const size_t c = n + ferrel_ref::pad_of(n) + 4;
    Bytes payload(n, 0x5a), buf(n + 80);
    bool ok = true;
    long frames = 0;
    const std::function<void()> sides[] = {
        [&] {
          int sealed = 0, plain = 0;
          std::memcpy(buf.data(), payload.data(), n);
          ok &= seal(buf.data(), static_cast<int>(n), &sealed) == 0 &&
                open(buf.data(), sealed, &plain) == 0 && plain == static_cast<int>(n);
          ++frames;
        },
        [&] { side_frame(raw, buf.data(), c); },
        [&] { side_frame(reused, buf.data(), c); },
    };
    long batch[3];
    for (int s = 0; s < 3; ++s) batch[s] = batch_of(sides[s]);
    bench::Paired vs_raw, vs_reused;
    const unsigned long a0 = uk_alloc_calls();
    const long f0 = frames;
    for (int r = 0; r < rounds; ++r) {
      double ns[3];
      for (int i = 0; i < 3; ++i) {
        const int s = (r + i) % 3;
        ns[s] = ns_per_call(batch[s], sides[s]);
      }
      vs_raw.ours.push_back(ns[0]);
      vs_raw.theirs.push_back(ns[1]);
      vs_raw.ratios.push_back(ns[0] / ns[1]);
      vs_reused.ours.push_back(ns[0]);
      vs_reused.theirs.push_back(ns[2]);
      vs_reused.ratios.push_back(ns[0] / ns[2]);
    }
    char a[48], b[48];
    std::printf("%7zu  %12.0f  raw %-14s reused %-18s %8.2f%s\n", n, vs_raw.our_figure().median,
                vs_raw.ratio_text(a, sizeof(a)), vs_reused.ratio_text(b, sizeof(b)),
                static_cast<double>(uk_alloc_calls() - a0) / static_cast<double>(frames - f0),
                ok ? "" : "  (FAILED)");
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
