// The VRF table after a table user died holding its mutex: the slots and
// the count are whatever the input says (a change cut short: unknown states,
// names without their NUL, a wrong count), a thread takes the mutex and ends
// without releasing it, and table operations follow (get_info, add, delete,
// walk, and more deaths part-way through a change).  The first operation
// after a death repairs the table.  A model of the table, with the home
// slots, probe sequences and rules of the table written out anew, gives
// every result; after each operation the whole table must equal the
// model's, and the count must be the number of slots in use.  The target
// covers /dev/shm and /run with tmpfs mounts of its own.
//
// Input: the dead user's count (4 bytes, little-endian), a record count N,
// N slot records, then operations.  A slot record: offset from its name's
// home slot, state, flags (bit 0 namespace created, bit 1 an IPv4 table,
// bit 2 an IPv6 table), name length, name.  An operation: a byte whose low
// two bits are get_info, add, delete, or (3) walk; bit 2 names the VRF of
// record (byte >> 3) mod N instead of one that follows (length, name); with
// 3, bit 2 is a death part-way: one slot record and a count byte follow.
#include <pthread.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "private_mounts.h"
#include "quiet_stderr.h"
#include "vrfspace.h"

namespace {

constexpr uint32_t kSlots = VRF_SHM_SLOTS;
constexpr uint32_t kNone = VRF_SHM_NO_TABLE;
constexpr size_t kNameSize = VRF_SHM_NAME_SIZE;

// The model's slots have the table's own layout, so that the whole table is
// compared at once.
using Slot = vrf_shm_slot;

// The home slot: bytes weighted by powers of 31 modulo 1,000,000,009, low
// 12 bits.
uint32_t home(const std::string& name) {
  uint64_t h = 0, p = 1;
  for (unsigned char c : name) {
    h = (h + c * p) % 1000000009u;
    p = p * 31 % 1000000009u;
  }
  return static_cast<uint32_t>(h & (kSlots - 1));
}

bool same(const Slot& s, const std::string& name) {
  return std::strncmp(s.name, name.c_str(), kNameSize) == 0;
}

// Slots in use.  The check's own loops are left out of the coverage the
// fuzzer steers by.
__attribute__((no_sanitize("coverage"))) int32_t in_use(const Slot* slots) {
  int32_t n = 0;
  for (uint32_t i = 0; i < kSlots; ++i) n += slots[i].state == VRF_SHM_SLOT_IN_USE;
  return n;
}

struct Model {
  std::array<Slot, kSlots> slots{};  // zero: every slot empty
  int32_t count = 0;
  bool dead_owner = false;

  void repair() {
    if (!dead_owner) return;
    dead_owner = false;
    count = 0;
    for (Slot& s : slots) {
      s.name[kNameSize - 1] = '\0';
      if (s.state > 2) s.state = 2;
    }
    count = in_use(slots.data());
  }
  // The slot in use holding NAME, or -1.
  int find(const std::string& name) const {
    const uint32_t h = home(name);
    for (uint32_t i = 0; i < kSlots; ++i) {
      const uint32_t at = (h + i) & (kSlots - 1);
      if (slots[at].state == 0) return -1;
      if (slots[at].state == 1 && same(slots[at], name)) return int(at);
    }
    return -1;
  }
  int32_t get_info(const std::string& name, vrf_shm_info& info) const {
    const int at = find(name);
    if (at < 0) return -2;
    info.count = uint32_t(count);
    info.ns_created = slots[at].ns_created;
    info.ipv4_table_id = slots[at].ipv4_table_id;
    info.ipv6_table_id = slots[at].ipv6_table_id;
    return 0;
  }
  int32_t add(const std::string& name) {
    if (count >= int32_t(kSlots)) return -12;
    // The whole chain up to an empty slot is searched before a free slot is
    // taken: a name is never in use twice.
    const uint32_t h = home(name);
    int free_slot = -1;
    for (uint32_t i = 0; i < kSlots; ++i) {
      const uint32_t at = (h + i) & (kSlots - 1);
      if (slots[at].state == 1) {
        if (same(slots[at], name)) return -17;
        continue;
      }
      if (free_slot < 0) free_slot = int(at);
      if (slots[at].state == 0) break;
    }
    if (free_slot < 0) return -12;
    Slot& s = slots[free_slot];
    s = Slot{};
    s.state = 1;
    s.ipv4_table_id = s.ipv6_table_id = kNone;
    std::memcpy(s.name, name.data(), name.size());
    ++count;
    return 0;
  }
  void remove(const std::string& name) {
    const int at = find(name);
    if (at < 0) return;
    Slot& s = slots[at];
    s.state = 2;
    s.ns_created = 0;
    s.ipv4_table_id = s.ipv6_table_id = kNone;
    s.af_value = 0;
    --count;
  }
};

// An add's refusal of the name itself: -22 for one that cannot be a
// namespace name, -36 for one too long for a slot; else 0.
int32_t refused_name(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return -22;
  return name.size() >= kNameSize ? -36 : 0;
}

// ---- the input ---------------------------------------------------------------

struct Reader {
  const uint8_t* data;
  size_t size, at = 0;
  bool more() const { return at < size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  std::string bytes(size_t n) {
    n = std::min(n, size - at);
    std::string s(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return s;
  }
};

struct Record {
  uint8_t offset, state, flags;
  std::string name;  // as the slot holds it: up to 40 bytes, maybe no NUL
};

Record read_record(Reader& in) {
  Record r{in.byte(), in.byte(), in.byte(), {}};
  r.name = in.bytes(in.byte() % 49);
  return r;
}

// The name an operation is called with (up to its first NUL).
std::string c_name(const std::string& s) { return std::string(s.c_str()); }

// ---- the table -------------------------------------------------------------------

vrf_shm_table* g_table = nullptr;

void put(vrf_shm_table& t, Model& m, const Record& r) {
  const uint32_t at = (home(c_name(r.name)) + r.offset) & (kSlots - 1);
  Slot& s = m.slots[at];
  s = Slot{};
  s.state = r.state;
  s.ns_created = r.flags & 1;
  s.ipv4_table_id = r.flags & 2 ? 7 : kNone;
  s.ipv6_table_id = r.flags & 4 ? 9 : kNone;
  std::memcpy(s.name, r.name.data(), std::min(r.name.size(), kNameSize));
  t.slots[at] = s;
}

// A table user that takes the mutex, changes the table, and ends.
struct Death {
  vrf_shm_table* table;
  Model* model;
  const std::vector<Record>* records;
  int32_t count;
};

void* die_holding_the_mutex(void* arg) {
  const Death& d = *static_cast<const Death*>(arg);
  if (pthread_mutex_lock(&d.table->mutex) == EOWNERDEAD) std::abort();
  for (const Record& r : *d.records) put(*d.table, *d.model, r);
  d.table->count = d.model->count = d.count;
  return nullptr;
}

void die(Model& m, const std::vector<Record>& records, int32_t count) {
  Death d{g_table, &m, &records, count};
  pthread_t thread;
  if (pthread_create(&thread, nullptr, die_holding_the_mutex, &d) != 0) std::abort();
  pthread_join(thread, nullptr);
  m.dead_owner = true;
}

void check_table(const Model& m) {
  FUZZ_CHECK(std::memcmp(g_table->slots, m.slots.data(), sizeof g_table->slots) == 0,
             "the slots differ from the model's");
  // Until a table operation meets the dead owner, the count is the one it left.
  FUZZ_CHECK(g_table->count == m.count && (m.dead_owner || m.count == in_use(m.slots.data())),
             "count %d, model %d", g_table->count, m.count);
}

std::vector<uint32_t> g_walked;
void walked(vrf_shm_slot* slot) { g_walked.push_back(uint32_t(slot - g_table->slots)); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The table is "/vrf_shm" in /dev/shm; a delete removes namespace files
  // from /run/netns.
  if (!fuzzsupport::cover_with_tmpfs(*argc, *argv, {"/dev/shm", "/run"})) std::abort();
  mkdir("/run/netns", 0755);
  g_table = vrf_shm_create();
  if (!g_table) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  Model m;
  // A fresh table; a death the last input ended with is repaired first, so
  // the mutex is consistent and unlocked.
  fuzzsupport::stderr_of([] { vrf_shm_walk_table(nullptr); });
  std::memset(g_table->slots, 0, sizeof g_table->slots);
  g_table->count = 0;

  int32_t dead_count = 0;
  for (int i = 0; i < 4; ++i) dead_count |= int32_t(uint32_t(in.byte()) << (8 * i));
  std::vector<Record> records(in.byte() % 65);
  for (Record& r : records) r = read_record(in);
  die(m, records, dead_count);

  while (in.more()) {
    const uint8_t op = in.byte();
    if ((op & 3) == 3 && (op & 4)) {
      const std::vector<Record> change{read_record(in)};
      const int32_t count = int32_t(in.byte()) * 37 - 100;
      // The next user after a death is a table operation, which repairs.
      if (m.dead_owner) fuzzsupport::stderr_of([] { vrf_shm_walk_table(nullptr); });
      m.repair();
      die(m, change, count);
      continue;
    }
    std::string name;
    if ((op & 3) != 3)
      name = (op & 4) && !records.empty() ? c_name(records[(op >> 3) % records.size()].name)
                                          : c_name(in.bytes(in.byte() % 49));
    int32_t result = 0;
    vrf_shm_info info{}, model_info{};
    g_walked.clear();
    fuzzsupport::stderr_of([&] {
      switch (op & 3) {
        case 0:
          result = vrf_shm_get_info(name.c_str(), &info);
          break;
        case 1:
          result = vrf_shm_add_vrf(name.c_str());
          break;
        case 2:
          vrf_shm_delete_vrf(name.c_str());
          break;
        case 3:
          result = vrf_shm_walk_table(walked);
          break;
      }
    });
    switch (op & 3) {
      case 0: {
        m.repair();
        const int32_t expected = m.get_info(name, model_info);
        FUZZ_CHECK(result == expected, "get_info %d, model %d", result, expected);
        FUZZ_CHECK(std::memcmp(&info, &model_info, sizeof info) == 0, "get_info's record differs");
        break;
      }
      case 1: {
        // A name refused as a name never reaches the table.
        int32_t expected = refused_name(name);
        if (expected == 0) {
          m.repair();
          expected = m.add(name);
        }
        FUZZ_CHECK(result == expected, "add %d, model %d", result, expected);
        break;
      }
      case 2:
        m.repair();
        m.remove(name);
        break;
      case 3: {
        m.repair();
        std::vector<uint32_t> used;
        for (uint32_t i = 0; i < kSlots; ++i)
          if (m.slots[i].state == 1) used.push_back(i);
        FUZZ_CHECK(result == 0 && g_walked == used, "the walk visits other slots");
        break;
      }
    }
    check_table(m);
  }
  return 0;
}
