// The host side of ferrel's guest tests, on the OpenSSL sealing reference:
//
//   ferrel_ref_tool prepare DATA
//       chooses two random key pairs and seals the frames the guest's peer
//       sends (some to be refused), writing them to DATA for the guest:
//         keys1 K1 K2 / keys2 K1 K2          (hexadecimal)
//         frame NAME deliver|drop TEXT HEX   (a GRE payload; TEXT is the
//                                             inner datagram's payload)
//   ferrel_ref_tool check DATA CONSOLE TAG KEYS COUNT
//       opens every "FERREL-SEALED TAG SIZE HEX" line the guest printed on
//       its console with key pair KEYS (keys1 or keys2) and checks each
//       field; exactly COUNT such lines must be there.
//
// Exit 0 when all holds, 1 with a line saying what differed, 2 on misuse.
#include <arpa/inet.h>
#include <openssl/rand.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "ferrel_packets.h"
#include "ferrel_ref.h"

namespace {

using ferrel_packets::Bytes;
using ferrel_ref::Keys;

// The guest's addresses, ports and chassis numbers (guest.sh, ferrel_guest.c).
const char* const kGuestInner = "10.9.0.1";
const char* const kPeerInner = "10.9.0.2";
constexpr uint16_t kSealedOutPort = 7004;
constexpr uint16_t kSealedInPort = 7005;
constexpr uint8_t kGuestChassis = 1;
constexpr uint8_t kPeerChassis = 2;

int fail(const std::string& what) {
  std::cout << what << "\n";
  return 1;
}

Keys random_keys() {
  Keys k;
  if (RAND_bytes(k.k1.data(), 16) != 1 || RAND_bytes(k.k2.data(), 16) != 1)
    throw std::runtime_error("no random bytes");
  return k;
}

std::map<std::string, Keys> read_keys(const std::string& data) {
  std::map<std::string, Keys> keys;
  std::ifstream in(data);
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string kind, k1, k2;
    f >> kind >> k1 >> k2;
    if (kind.rfind("keys", 0) != 0) continue;
    const auto a = ferrel_ref::unhex(k1), b = ferrel_ref::unhex(k2);
    if (!a || !b || a->size() != 16 || b->size() != 16) continue;
    std::copy(a->begin(), a->end(), keys[kind].k1.begin());
    std::copy(b->begin(), b->end(), keys[kind].k2.begin());
  }
  return keys;
}

int prepare(const std::string& data) {
  const Keys k1 = random_keys(), k2 = random_keys();
  std::ofstream out(data);
  out << "keys1 " << ferrel_ref::hex(k1.k1) << " " << ferrel_ref::hex(k1.k2) << "\n";
  out << "keys2 " << ferrel_ref::hex(k2.k1) << " " << ferrel_ref::hex(k2.k2) << "\n";
  std::map<uint32_t, Bytes> by_seq;
  auto sealed = [&](uint32_t seq) {
    const std::string text = "sealed-" + std::to_string(seq);
    ferrel_ref::SealParams p;
    p.keys = k1;
    p.seq = seq;
    p.chassis = kPeerChassis;
    if (RAND_bytes(p.iv.data(), 16) != 1) throw std::runtime_error("no random bytes");
    const Bytes inner = ferrel_packets::udp4(inet_addr(kPeerInner), inet_addr(kGuestInner),
                                             kSealedInPort, Bytes(text.begin(), text.end()));
    return by_seq[seq] = ferrel_ref::seal(inner, p);
  };
  auto frame = [&](const char* name, const char* fate, uint32_t seq, const Bytes& bytes) {
    out << "frame " << name << " " << fate << " sealed-" << seq << " " << ferrel_ref::hex(bytes)
        << "\n";
  };
  frame("first", "deliver", 1, sealed(1));
  frame("second", "deliver", 2, sealed(2));
  frame("third", "deliver", 3, sealed(3));
  Bytes flipped = sealed(4);
  flipped[5] ^= 0x10;
  frame("flipped", "drop", 4, flipped);
  frame("replay-2", "drop", 2, by_seq[2]);
  frame("replay-1", "deliver", 1, by_seq[1]);
  frame("fifth", "deliver", 5, sealed(5));
  return out ? 0 : fail("cannot write " + data);
}

// What the guest's peer received for a datagram of size bytes sent from
// the guest: the sealed payload must hold that datagram.
std::string check_one(const Bytes& sealed, const Keys& k, size_t size, uint32_t* seq) {
  const auto o = ferrel_ref::open(sealed, k);
  if (!o) return "shorter than 76 bytes";
  if (!o->hmac_ok) return "the HMAC does not verify with these keys";
  const unsigned p = ferrel_ref::pad_of(o->plain.size());
  if (!o->pad_fits || o->pad != p || !o->pad_zero) return "bad padding";
  if (o->end_byte != 0xFD) return "the byte before the IV is not 0xFD";
  if (!o->checksum_ok) return "the payload checksum does not match";
  if (o->len != o->plain.size() + p + 64) return "sealed length is not n + p + 64";
  if (o->chassis != kGuestChassis || o->iv_len != 16) return "bad chassis word";
  if (o->marker != ferrel_ref::kMarker) return "bad class marker";
  if (*seq && o->seq <= *seq) return "sequence numbers do not rise";
  *seq = o->seq;
  const Bytes& ip = o->plain;
  if (ip.size() != 28 + size || ip[0] != 0x45 || ip[9] != 17 ||
      ferrel_packets::sum16(ip.data(), 20) != 0xffff)
    return "the plain payload is not the guest's IPv4 UDP datagram";
  uint32_t src, dst;
  std::memcpy(&src, &ip[12], 4);
  std::memcpy(&dst, &ip[16], 4);
  if (src != inet_addr(kGuestInner) || dst != inet_addr(kPeerInner) ||
      ((ip[22] << 8) | ip[23]) != kSealedOutPort)
    return "the inner datagram has other addresses or port";
  for (size_t i = 0; i < size; ++i)
    if (ip[28 + i] != static_cast<uint8_t>(i * 7 + size)) return "the datagram's bytes differ";
  return "";
}

int check(const std::string& data, const std::string& console, const std::string& tag,
          const std::string& keys_name, size_t count) {
  const auto keys = read_keys(data);
  if (!keys.count(keys_name)) return fail("no " + keys_name + " in " + data);
  std::ifstream in(console);
  if (!in) return fail("cannot read " + console);
  size_t seen = 0;
  uint32_t seq = 0;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto at = line.find("FERREL-SEALED ");
    if (at == std::string::npos) continue;
    std::istringstream f(line.substr(at));
    std::string word, t, hex;
    size_t size = 0;
    f >> word >> t >> size >> hex;
    if (t != tag) continue;
    ++seen;
    const auto sealed = ferrel_ref::unhex(hex);
    if (!sealed) return fail(tag + " line " + std::to_string(seen) + ": not hexadecimal");
    const std::string e = check_one(*sealed, keys.at(keys_name), size, &seq);
    if (!e.empty()) return fail(tag + " datagram of " + std::to_string(size) + " bytes: " + e);
  }
  if (seen != count)
    return fail(std::to_string(seen) + " " + tag + " lines, expected " + std::to_string(count));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "prepare" && argc == 3) return prepare(argv[2]);
    if (cmd == "check" && argc == 7) return check(argv[2], argv[3], argv[4], argv[5], std::stoul(argv[6]));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  std::cerr << "usage: ferrel_ref_tool prepare DATA | check DATA CONSOLE TAG KEYS COUNT\n";
  return 2;
}
