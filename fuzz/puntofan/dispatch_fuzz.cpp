// puntofan between the punt module and its clients: received frames (any
// channel and flags byte) and transmit descriptors (any length) that the
// punt module's stub hands to the dispatcher, statistics requests, and the
// clients' side (registrations of any slot index, deregistrations of any
// handle, indications of any channel) with the target as both clients of
// each direction, whose answers the input scripts.  The model: the slots
// (in use, indication flags, counters), the receive order and each
// client's answers say which client is offered which frame in which order,
// what the punt module gets back, what each registration, deregistration
// and indication returns, the statistics sums, the module's reference
// count; the slots are compared after every request, and
// /proc/driver/punto_dispatcher at the end of the input.
//
// Input: requests until the input ends, each a kind byte and its fields:
//   kind % 8 == 0, 1: a receive (0) or transmit (1) registration; a byte
//     (bit 0: client 1; bit 1: no record; bit 2: no handle place; bit 3,
//     transmit: no filter) and the slot index (a signed byte);
//   kind % 8 == 2: a deregistration; a byte (bit 0: transmit; bits 1-3:
//     the handle, see handle_of);
//   kind % 8 == 3: an indication; a byte (the handle, as above, of the
//     receive side) and the channel (a signed byte);
//   kind % 8 == 4: a client's answer; a byte (bit 0: client 1; bits 1-2:
//     receive, transmit, filter or statistics) and the value (a signed
//     16-bit word; for statistics a flags byte and a u32 base);
//   kind % 8 == 5: a received frame: channel (a signed byte), flags byte;
//   kind % 8 == 6: a transmit descriptor: its length (u32);
//   kind % 8 == 7: a statistics request.
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "kernel_fuzz.h"

namespace {

// The punt module's records and the dispatcher's slots, as the interface
// lays them out (pointer-sized words, then one 32-bit word).
using RxFn = int (*)(void* arg, uint32_t* result, uint8_t* flags, void* ctx, int channel);
using TxFn = int (*)(void* desc, uint32_t a1, uint32_t a2);
using StatFn = int (*)(uint32_t* counters, void* arg);
using IndFn = int (*)(int channel, void* handle, void* arg1, void* arg2);
using FilterFn = int (*)(void* desc, uint32_t a1, uint32_t a2, uint32_t* scratch);

// Laid over memory shared with the dispatcher, so field order and widths must not change. A
// successful registration must fill indication, word2, word3 and word5 and leave handler and word4
// as they were; registration() checks this.
struct RxRec {
  RxFn handler;
  IndFn indication;
  void* word2;
  void* word3;
  void* word4;
  void* word5;
  uint32_t flags;
};
// Shares its layout with the dispatcher, like RxRec. Registration must fill word2 alone, while
// answer() sets or clears stat, which decides whether the client is asked for statistics.
struct TxRec {
  TxFn handler;
  void* word1;
  void* word2;
  void* word3;
  StatFn stat;
  uint32_t flags;
};
constexpr int kChannels = 10;
// A view of the dispatcher's own slot: the handle a registration returns is cast to this type and
// read directly. Eleven 32-bit words come before the client pointer, so on a 64-bit build four
// bytes of padding follow them.
struct RxSlot {
  uint32_t in_use;
  uint32_t ind_flag[kChannels];
  RxRec* client;
  uint64_t rxpak, rxbytes;
  // rxind_i counts accepted indications per channel; rxind_o is expected to stay 0, here and in
  // the proc file.
  uint64_t rxind_i[kChannels], rxind_o[kChannels];
  uint64_t rxerr;
};
struct TxSlot {
  uint32_t in_use;
  FilterFn filter;
  TxRec* client;
  uint64_t txpak, txbytes, txerr;
};

// A taken frame raises rxpak only when its flags byte has this bit; rxbytes grows either way.
constexpr uint32_t kPacketFlag = 0x04;
constexpr const char* kStub = "/proc/punto_stub";
constexpr const char* kProc = "/proc/driver/punto_dispatcher";
// A client that takes a frame reports this word with its own number in the low bit, so 0xC0DE0001
// means client 1 took it.
constexpr uint32_t kTakenWord = 0xC0DE0000;
// A pattern put where the target might write, so that a later comparison shows whether it did.
constexpr uintptr_t kUntouched = 0x5A5A5A5A5A5A5A5AULL;

using RegTx = int (*)(TxRec* client, FilterFn filter, int slot, void** handle);
using RegRx = int (*)(RxRec* client, int slot, void** handle);
using Dereg = int (*)(void* handle);

// One call into a client, as it saw it.
struct Call {
  char what;  // 'r' receive, 't' transmit, 'f' filter, 's' statistics
  int client;
  int64_t value;  // channel or length
  bool operator==(const Call& o) const {
    return what == o.what && client == o.client && value == o.value;
  }
};

// The clients' scripted answers and what they saw.
struct Clients {
  // An rx answer above 0 takes the frame as that many bytes, 0 declines it and a negative one is
  // an error. A tx answer below 0 is an error, and a filter answer other than 0 accepts the
  // descriptor.
  std::array<int, 2> rx{}, tx{}, filter{}, stat_rc{};
  std::array<bool, 2> stat_on{};
  std::array<uint32_t, 2> stat_base{};
  // Cleared before each frame, descriptor or statistics request, then compared in order with the
  // calls the model expects.
  std::vector<Call> calls;
  // The punt module's opaque arguments of the frame being driven.
  int64_t channel = 0;
  uint32_t flags = 0, len = 0;
  // Taken from the first receive call after cl is reset and kept across frames, so later calls in
  // the same input must bring the same pair.
  void* rx_arg = nullptr;
  void* rx_ctx = nullptr;
} cl;

RxRec rx_rec[2];
TxRec tx_rec[2];

// Runs inside the stub's "rx" command, so cl.channel and cl.flags must be set before that command
// is written.
int client_rx(int c, void* arg, uint32_t* result, uint8_t* flags, void* ctx, int channel) {
  cl.calls.push_back({'r', c, channel});
  if (channel != cl.channel || *flags != (cl.flags & 0xFF))
    kfuzz::fail("client %d got channel %d flags %#x, the frame has %" PRId64 " and %#x", c,
                channel, *flags, cl.channel, cl.flags & 0xFF);
  if (!cl.rx_arg) {
    cl.rx_arg = arg;
    cl.rx_ctx = ctx;
  } else if (arg != cl.rx_arg || ctx != cl.rx_ctx) {
    kfuzz::fail("client %d got other opaque arguments than the punt module gave", c);
  }
  // The result word is written only when the frame is taken; when both clients decline, the model
  // expects the word to read 0.
  if (cl.rx[c] > 0) *result = kTakenWord | c;
  return cl.rx[c];
}
int rx0(void* a, uint32_t* r, uint8_t* f, void* x, int ch) { return client_rx(0, a, r, f, x, ch); }
int rx1(void* a, uint32_t* r, uint8_t* f, void* x, int ch) { return client_rx(1, a, r, f, x, ch); }

void check_desc(int c, void* desc, uint32_t a1, uint32_t a2) {
  uint32_t len;
  // The descriptor's length is its second 32-bit word. memcpy reads it without assuming anything
  // about the descriptor's type or alignment.
  std::memcpy(&len, static_cast<uint8_t*>(desc) + 4, 4);
  if (len != cl.len || a1 != 11 || a2 != 22)
    kfuzz::fail("client %d got length %u, arguments %u %u; the punt module gave %u, 11, 22", c,
                len, a1, a2, cl.len);
}
int client_tx(int c, void* desc, uint32_t a1, uint32_t a2) {
  cl.calls.push_back({'t', c, cl.len});
  check_desc(c, desc, a1, a2);
  return cl.tx[c];
}
int tx0(void* d, uint32_t a, uint32_t b) { return client_tx(0, d, a, b); }
int tx1(void* d, uint32_t a, uint32_t b) { return client_tx(1, d, a, b); }

// Fills the scratch word with ones before answering, so the dispatcher cannot count on finding it
// unchanged after a filter call.
int client_filter(int c, void* desc, uint32_t a1, uint32_t a2, uint32_t* scratch) {
  cl.calls.push_back({'f', c, cl.len});
  check_desc(c, desc, a1, a2);
  *scratch = 0xFFFFFFFF;
  return cl.filter[c];
}
int f0(void* d, uint32_t a, uint32_t b, uint32_t* s) { return client_filter(0, d, a, b, s); }
int f1(void* d, uint32_t a, uint32_t b, uint32_t* s) { return client_filter(1, d, a, b, s); }

int client_stat(int c, uint32_t* counters) {
  cl.calls.push_back({'s', c, 0});
  // Writes six consecutive values, so a base of 100 gives 100 to 105 and a swapped counter shows.
  // They are written even when the answer is an error, in which case the sums must leave them out.
  for (int i = 0; i < 6; ++i) counters[i] = cl.stat_base[c] + static_cast<uint32_t>(i);
  return cl.stat_rc[c];
}
int s0(uint32_t* n, void*) { return client_stat(0, n); }
int s1(uint32_t* n, void*) { return client_stat(1, n); }

constexpr RxFn kRxFns[2] = {rx0, rx1};
constexpr TxFn kTxFns[2] = {tx0, tx1};
constexpr FilterFn kFilters[2] = {f0, f1};
constexpr StatFn kStats[2] = {s0, s1};

// ---- the model ----
struct RxModel {
  bool in_use = false;
  int client = 0;
  // Nonzero while the slot waits for a frame on that channel. An indication sets it, offering a
  // frame clears it, and taking the frame sets it again.
  std::array<uint32_t, kChannels> ind{};
  uint64_t rxpak = 0, rxbytes = 0, rxerr = 0;
  std::array<uint64_t, kChannels> rxind_i{};
};
struct TxModel {
  bool in_use = false;
  int client = 0;
  int filter = -1;  // -1: the default filter, else the client's
  uint64_t txpak = 0, txbytes = 0, txerr = 0;
};
struct Model {
  std::array<RxModel, 2> rx;
  std::array<TxModel, 2> tx;
  // The receive slot that is offered the next frame first. It moves on only when a slot does not
  // take the frame.
  int order = 1;
  long indications = 0;  // the punt module's indication calls
};
Model m;

struct Bench {
  RegTx reg_tx;
  RegRx reg_rx;
  Dereg dereg_tx, dereg_rx;
  IndFn ind;
  // Slot addresses, learned once from the handles of trial registrations and used afterwards for
  // both comparing and deregistering.
  std::array<RxSlot*, 2> rx{};
  std::array<TxSlot*, 2> tx{};
  int base_refs = 0;

  template <typename T>
  static T var(const char* name) {
    // The symbol is a variable holding a function pointer, so the pointer is copied out of it
    // rather than the symbol's address being called.
    void* p = uk_module_symbol("punto_stub", name);
    if (!p) kfuzz::fail("the punt module has no %s", name);
    T fn;
    std::memcpy(&fn, p, sizeof fn);
    if (!fn) kfuzz::fail("%s is empty", name);
    return fn;
  }

  Bench() {
    // Both modules are loaded before the variables are read, because var() fails on one that is
    // still null.
    kfuzz::load("punto_stub");
    kfuzz::load("puntofan");
    reg_tx = var<RegTx>("punto_register_dispatcher_tx_pkt_handler");
    reg_rx = var<RegRx>("punto_register_dispatcher_rx_pkt_handler");
    dereg_tx = var<Dereg>("punto_deregister_dispatcher_tx_pkt_handler");
    dereg_rx = var<Dereg>("punto_deregister_dispatcher_rx_pkt_handler");
    ind = var<IndFn>("punto_dispatcher_rx_indication");
    // Read before the first registration, so that any later excess over it is the number of slots
    // in use.
    base_refs = uk_module_refcount("puntofan");
    for (int s = 0; s < 2; ++s) {
      void* h = nullptr;
      // restore() has not filled the records yet, so the trial registrations need their handlers
      // set here.
      rx_rec[0].handler = rx0;
      tx_rec[0].handler = tx0;
      if (reg_rx(&rx_rec[0], s, &h)) kfuzz::fail("receive slot %d cannot be had", s);
      rx[s] = static_cast<RxSlot*>(h);
      // Freed at once: the registration served only to learn the slot's address, and an occupied
      // slot would refuse the input's own registrations.
      dereg_rx(h);
      if (reg_tx(&tx_rec[0], nullptr, s, &h)) kfuzz::fail("transmit slot %d cannot be had", s);
      tx[s] = static_cast<TxSlot*>(h);
      dereg_tx(h);
    }
    uk_log_clear();
  }
};

Bench& bench() {
  // Built on the first call and kept for the whole process. The modules are thus loaded once and
  // their state outlives an input, which is why restore() is needed.
  static Bench b;
  return b;
}

void stub(const std::string& cmd) {
  // The write must accept the whole command; a short count is treated like an error.
  if (uk_write_file(kStub, cmd.c_str()) != static_cast<long>(cmd.size()))
    kfuzz::fail("the punt module's stub refused '%s'", cmd.c_str());
}

struct StubView {
  long last = 0;
  uint32_t word = 0;
  std::array<uint32_t, 6> stat{};
  long indications = 0;
};

StubView stub_view() {
  static char text[16384];
  if (uk_read_file(kStub, text, sizeof text) < 0) kfuzz::fail("the stub cannot be read");
  StubView v;
  const char* p = std::strstr(text, "indications ");
  // The "last" line must open the text, while the indication and statistics lines are searched for
  // and may stand anywhere after it.
  if (std::sscanf(text, "last %ld word %x", &v.last, &v.word) != 2 || !p ||
      std::sscanf(p, "indications %ld", &v.indications) != 1 ||
      std::sscanf(std::strstr(text, "stat "), "stat %u %u %u %u %u %u", &v.stat[0], &v.stat[1],
                  &v.stat[2], &v.stat[3], &v.stat[4], &v.stat[5]) != 6)
    kfuzz::fail("the stub's view cannot be read:\n%s", text);
  return v;
}

// Puts the dispatcher back to its state after load: every slot free with
// its counters and flags cleared, receive slot 1 first.  The model of the
// previous input says what differs (each call waits for the clients' read
// sections, so only those are made).
bool fresh_rx(const RxModel& s) {
  // Looks at the model, not at the slot, so it must run before restore() replaces m.
  return !s.in_use && !s.rxpak && !s.rxbytes && !s.rxerr &&
         s.ind == std::array<uint32_t, kChannels>{} &&
         s.rxind_i == std::array<uint64_t, kChannels>{};
}

void restore() {
  // On the first call the model is still blank and says nothing about what the trial registrations
  // left, so every step is forced.
  static bool first = true;
  Bench& b = bench();
  void* h = nullptr;
  for (int c = 0; c < 2; ++c) {
    // The records are rebuilt with the pattern in the words that registration must not touch and
    // null in those it must fill, so both kinds of mistake show.
    rx_rec[c] = RxRec{kRxFns[c], nullptr, nullptr, nullptr,
                      reinterpret_cast<void*>(kUntouched), nullptr, 0};
    tx_rec[c] = TxRec{kTxFns[c], reinterpret_cast<void*>(kUntouched), nullptr,
                      reinterpret_cast<void*>(kUntouched), nullptr, 0};
  }
  for (int s = 0; s < 2; ++s) {
    // Freeing comes first because the registrations below would be refused on an occupied slot.
    if (first || m.rx[s].in_use) b.dereg_rx(b.rx[s]);
    if (first || m.tx[s].in_use) b.dereg_tx(b.tx[s]);
  }
  // A frame that slot 1 takes leaves slot 1 first, whatever the order was.
  cl = Clients{};
  if (first || m.order != 1) {
    // Client 0 in slot 1 takes one byte on channel 0. If slot 0 is first, it is free and passes
    // the turn to slot 1; if slot 1 is first, it takes the frame at once. Both ways the order ends
    // at 1.
    cl.rx[0] = 1;
    if (b.reg_rx(&rx_rec[0], 1, &h) || b.ind(0, h, nullptr, nullptr))
      kfuzz::fail("the order cannot be put back");
    // Channel 0 and flags 0 match the values in the freshly cleared cl, so the check in client_rx
    // passes.
    stub("rx 0 0");
    b.dereg_rx(h);
    // Records the byte just counted in slot 1, so that fresh_rx() returns false and the loop below
    // clears the slot.
    m.rx[1].rxbytes = 1;
  }
  // Deregistering keeps the counters, and only a new registration zeroes them, so each used slot
  // is registered and freed once more. A transmit slot needs this only for its counters, since its
  // filter is compared only while it is in use.
  for (int s = 0; s < 2; ++s) {
    const TxModel& t = m.tx[s];
    if ((first || !fresh_rx(m.rx[s])) && (b.reg_rx(&rx_rec[0], s, &h) || b.dereg_rx(h)))
      kfuzz::fail("receive slot %d cannot be cleared", s);
    if ((first || t.txpak || t.txbytes || t.txerr) &&
        (b.reg_tx(&tx_rec[0], nullptr, s, &h) || b.dereg_tx(h)))
      kfuzz::fail("transmit slot %d cannot be cleared", s);
  }
  first = false;
  // Must follow the steps above, whose own indication and frame would otherwise remain in the
  // stub's view while the new model starts at 0.
  stub("reset");
  cl = Clients{};
  // By default both clients take every frame as 64 bytes and accept every descriptor, so an input
  // reaches the counters without scripting answers first.
  cl.rx = {64, 64};
  cl.filter = {1, 1};
  m = Model{};
}

// Compares the slots with the model.
void check_slots(const char* after) {
  Bench& b = bench();
  int used = 0;
  for (int s = 0; s < 2; ++s) {
    const RxSlot& r = *b.rx[s];
    const RxModel& w = m.rx[s];
    // Each occupied slot of either direction should hold one reference to the module, so one
    // receive and one transmit slot give base_refs + 2.
    used += w.in_use + m.tx[s].in_use;
    // The client pointer is compared only while the slot is in use; the counters are compared even
    // for a free slot, since they survive deregistration.
    bool same = (r.in_use != 0) == w.in_use && r.rxpak == w.rxpak && r.rxbytes == w.rxbytes &&
                r.rxerr == w.rxerr && (!w.in_use || r.client == &rx_rec[w.client]);
    for (int ch = 0; ch < kChannels; ++ch)
      same = same && r.ind_flag[ch] == w.ind[ch] && r.rxind_i[ch] == w.rxind_i[ch] &&
             r.rxind_o[ch] == 0;
    if (!same)
      kfuzz::fail("after %s, receive slot %d: in use %u (model %d), rxpak %" PRIu64
                  " (%" PRIu64 "), rxbytes %" PRIu64 " (%" PRIu64 "), rxerr %" PRIu64
                  " (%" PRIu64 "), or its flags or indication counts differ",
                  after, s, r.in_use, w.in_use, r.rxpak, w.rxpak, r.rxbytes, w.rxbytes, r.rxerr,
                  w.rxerr);
    const TxSlot& t = *b.tx[s];
    const TxModel& x = m.tx[s];
    // The default filter's address is not known here, so it only has to be non-null and neither
    // client's own.
    const bool filter_ok = x.filter < 0 ? t.filter && t.filter != f0 && t.filter != f1
                                        : t.filter == kFilters[x.filter];
    if ((t.in_use != 0) != x.in_use || t.txpak != x.txpak || t.txbytes != x.txbytes ||
        t.txerr != x.txerr || (x.in_use && (t.client != &tx_rec[x.client] || !filter_ok)))
      kfuzz::fail("after %s, transmit slot %d: in use %u (model %d), txpak %" PRIu64
                  " (%" PRIu64 "), txbytes %" PRIu64 " (%" PRIu64 "), txerr %" PRIu64
                  " (%" PRIu64 "), or its client or filter differ",
                  after, s, t.in_use, x.in_use, t.txpak, x.txpak, t.txbytes, x.txbytes, t.txerr,
                  x.txerr);
  }
  if (uk_module_refcount("puntofan") != b.base_refs + used)
    kfuzz::fail("after %s, puntofan is held %d times with %d slots in use", after,
                uk_module_refcount("puntofan") - b.base_refs, used);
}

// ---- requests ----
void registration(kfuzz::Reader& in, bool tx) {
  Bench& b = bench();
  const uint8_t how = in.u8();
  const int c = how & 1;
  const bool no_rec = how & 2, no_place = how & 4, no_filter = how & 8;
  // The byte is read as signed, so 0xFF asks for slot -1 and tests the lower bound as well as the
  // upper.
  const int slot = static_cast<int8_t>(in.u8());
  void* handle = reinterpret_cast<void*>(kUntouched);
  const int got = tx ? b.reg_tx(no_rec ? nullptr : &tx_rec[c], no_filter ? nullptr : kFilters[c],
                                slot, no_place ? nullptr : &handle)
                     : b.reg_rx(no_rec ? nullptr : &rx_rec[c], slot,
                                no_place ? nullptr : &handle);
  const bool valid = (slot == 0 || slot == 1) && !no_rec && !no_place;
  // Only the slot's occupancy matters: one client may hold both slots of a direction, and a second
  // registration of a taken slot is refused even for the same client.
  const bool free = valid && !(tx ? m.tx[slot].in_use : m.rx[slot].in_use);
  if (got != (free ? 0 : -EINVAL))
    kfuzz::fail("%s registration of client %d at slot %d (record %d, place %d): %d",
                tx ? "transmit" : "receive", c, slot, !no_rec, !no_place, got);
  // A refusal must leave the handle place alone, and returning here leaves the model unchanged, so
  // check_slots then proves that the slots did not change either.
  if (!free) {
    if (handle != reinterpret_cast<void*>(kUntouched))
      kfuzz::fail("a refused registration wrote the handle place");
    return;
  }
  if (tx) {
    if (handle != b.tx[slot]) kfuzz::fail("the handle is not transmit slot %d", slot);
    if (!tx_rec[c].word2 || tx_rec[c].word1 != reinterpret_cast<void*>(kUntouched) ||
        tx_rec[c].word3 != reinterpret_cast<void*>(kUntouched) || tx_rec[c].handler != kTxFns[c])
      kfuzz::fail("the transmit record's words are not the punt module's word 2 alone");
    // A new registration starts with zeroed counters, whatever the slot's last holder left in
    // them.
    m.tx[slot] = TxModel{true, c, no_filter ? -1 : c, 0, 0, 0};
  } else {
    if (handle != b.rx[slot]) kfuzz::fail("the handle is not receive slot %d", slot);
    if (!rx_rec[c].indication || !rx_rec[c].word2 || !rx_rec[c].word3 || !rx_rec[c].word5 ||
        rx_rec[c].word4 != reinterpret_cast<void*>(kUntouched) || rx_rec[c].handler != kRxFns[c])
      kfuzz::fail("the receive record's words are not the punt module's words 1, 2, 3 and 5");
    m.rx[slot] = RxModel{};
    m.rx[slot].in_use = true;
    m.rx[slot].client = c;
  }
}

// A handle: a slot of either side, none, or an address that is no slot.
void* handle_of(unsigned choice, bool tx) {
  // Valid memory that belongs to no slot, so only a comparison of addresses can reject it.
  static uint64_t foreign[8];
  Bench& b = bench();
  // Choices 0, 1, 6 and 7 give real slots, which makes valid handles as frequent as bad ones.
  // Choice 2 is a slot of the other direction, and 5 points 8 bytes into slot 0.
  switch (choice % 8) {
    case 0:
    case 6:
      return tx ? static_cast<void*>(b.tx[0]) : b.rx[0];
    case 1:
    case 7:
      return tx ? static_cast<void*>(b.tx[1]) : b.rx[1];
    case 2:
      return tx ? static_cast<void*>(b.rx[0]) : b.tx[0];
    case 3:
      return nullptr;
    case 4:
      return foreign;
    default:
      return reinterpret_cast<uint8_t*>(tx ? static_cast<void*>(b.tx[0]) : b.rx[0]) + 8;
  }
}

// Matches only the exact start of a slot of the wanted direction; -1 means that the dispatcher
// must answer -EINVAL.
int slot_of(void* h, bool tx) {
  Bench& b = bench();
  for (int s = 0; s < 2; ++s)
    if (h == (tx ? static_cast<void*>(b.tx[s]) : b.rx[s])) return s;
  return -1;
}

void deregistration(kfuzz::Reader& in) {
  Bench& b = bench();
  const uint8_t how = in.u8();
  const bool tx = how & 1;
  // A byte of 0x05 means transmit with choice 2, which is receive slot 0, so the call must be
  // refused.
  void* h = handle_of(how >> 1, tx);
  const int s = slot_of(h, tx);
  const int got = tx ? b.dereg_tx(h) : b.dereg_rx(h);
  // Any real slot gives 0, even one that is already free.
  if (got != (s < 0 ? -EINVAL : 0))
    kfuzz::fail("%s deregistration of handle %d gave %d", tx ? "transmit" : "receive",
                (how >> 1) % 8, got);
  // Only the in-use mark goes; the counters and indication flags stay as they were and are still
  // compared.
  if (s >= 0) (tx ? m.tx[s].in_use : m.rx[s].in_use) = false;
}

void indication(kfuzz::Reader& in) {
  Bench& b = bench();
  const unsigned choice = in.u8();
  const int channel = static_cast<int8_t>(in.u8());
  // The choice is in bits 0 to 2 here, as there is no direction bit: a byte of 2 picks transmit
  // slot 0, which the receive side must refuse.
  void* h = handle_of(choice, false);
  const int s = slot_of(h, false);
  static int arg1, arg2;
  const int got = b.ind(channel, h, &arg1, &arg2);
  if (got != (s < 0 ? -EINVAL : 0))
    kfuzz::fail("indication of channel %d on handle %u gave %d", channel, choice % 8, got);
  // A channel out of range still returns 0 for a real slot but changes nothing and is not passed
  // on. The slot need not be in use: a free one records the indication too.
  if (s >= 0 && channel >= 0 && channel < kChannels) {
    m.rx[s].ind[channel] = 1;
    m.rx[s].rxind_i[channel]++;
    m.indications++;
  }
  // The running total shows both a lost indication and one passed on twice.
  if (stub_view().indications != m.indications)
    kfuzz::fail("the punt module heard %ld indications, the model %ld",
                stub_view().indications, m.indications);
}

void answer(kfuzz::Reader& in) {
  const uint8_t how = in.u8();
  const int c = how & 1;
  switch ((how >> 1) & 3) {
    case 0:
      // The word is signed, so 0xFFFF becomes -1 and makes the client report an error.
      cl.rx[c] = static_cast<int16_t>(in.u16());
      break;
    case 1:
      cl.tx[c] = static_cast<int16_t>(in.u16());
      break;
    case 2:
      cl.filter[c] = static_cast<int16_t>(in.u16());
      break;
    default: {
      const uint8_t f = in.u8();
      cl.stat_on[c] = f & 1;
      cl.stat_rc[c] = (f & 2) ? -EIO : 0;
      cl.stat_base[c] = in.u32();
      // Changes the record even while it is registered. The model goes by stat_on at the time of a
      // request, so the change must count from the next request on.
      tx_rec[c].stat = cl.stat_on[c] ? kStats[c] : nullptr;
      break;
    }
  }
}

void received(kfuzz::Reader& in) {
  const int channel = static_cast<int8_t>(in.u8());
  const uint8_t flags = in.u8();
  // Set before the command, because the clients compare against these values while it runs.
  cl.channel = channel;
  cl.flags = flags;
  cl.calls.clear();
  stub("rx " + std::to_string(channel) + " " + std::to_string(flags));
  const StubView v = stub_view();

  std::vector<Call> want;
  long ret = 0;
  uint32_t word = 0;
  // A channel out of range reaches no client and leaves the order as it was.
  if (channel >= 0 && channel < kChannels) {
    for (int tries = 0; tries < 2; ++tries) {
      RxModel& s = m.rx[m.order];
      if (s.in_use && s.ind[channel]) {
        // The flag goes down before the client is asked and comes back only if it takes the frame,
        // so a client that declines or fails needs a new indication to be offered that channel
        // again.
        s.ind[channel] = 0;
        want.push_back({'r', s.client, channel});
        const int r = cl.rx[s.client];
        if (r > 0) {
          s.rxbytes += static_cast<uint64_t>(r);
          // With an answer of 64, flags 0x00 add 64 to rxbytes only, while flags 0x04 also add 1
          // to rxpak.
          if (flags & kPacketFlag) s.rxpak++;
          s.ind[channel] = 1;
          ret = r;
          word = kTakenWord | s.client;
          break;
        }
        if (r < 0) s.rxerr++;
      }
      // Reached only when the slot did not take the frame. If slot 1 declines and slot 0 takes it,
      // slot 0 stays first for the next frame; if neither takes it, two flips restore the order.
      m.order ^= 1;
    }
  }
  if (cl.calls != want)
    kfuzz::fail("a frame on channel %d went to %zu client calls, the model %zu", channel,
                cl.calls.size(), want.size());
  if (v.last != ret || v.word != word)
    kfuzz::fail("a frame on channel %d gave %ld with word %#x, the model %ld and %#x", channel,
                v.last, v.word, ret, word);
}

void transmitted(kfuzz::Reader& in) {
  const uint32_t len = in.u32();
  cl.len = len;
  cl.calls.clear();
  // The stub is given the length as a signed number, so 0xFFFFFFFF is written as -1, while the
  // clients and txbytes must still see 4294967295.
  stub("tx " + std::to_string(static_cast<int32_t>(len)));
  const StubView v = stub_view();

  std::vector<Call> want;
  long ret = 0;
  // Transmit slots are tried in fixed order, 0 before 1, unlike the receive side's changing order.
  for (int i = 0; i < 2; ++i) {
    TxModel& s = m.tx[i];
    if (!s.in_use) continue;
    // The default filter accepts every descriptor and leaves no entry in the calls.
    bool take = true;
    if (s.filter >= 0) {
      want.push_back({'f', s.filter, len});
      take = cl.filter[s.filter] != 0;
    }
    if (!take) continue;
    want.push_back({'t', s.client, len});
    ret = cl.tx[s.client];
    if (ret < 0) {
      s.txerr++;
    } else {
      s.txpak++;
      s.txbytes += len;
    }
    // The first slot whose filter accepts ends the search, even if its client then returns an
    // error; slot 1 is not a fallback.
    break;
  }
  if (cl.calls != want)
    kfuzz::fail("a descriptor of length %u went to %zu client calls, the model %zu", len,
                cl.calls.size(), want.size());
  if (v.last != ret) kfuzz::fail("a descriptor of length %u gave %ld, the model %ld", len, v.last, ret);
}

void statistics() {
  cl.calls.clear();
  stub("stat");
  const StubView v = stub_view();
  std::vector<Call> want;
  std::array<uint32_t, 6> sum{};
  for (int i = 0; i < 2; ++i) {
    const TxModel& s = m.tx[i];
    // A client that holds both slots is asked twice and counted twice: with base 100, the first
    // sum is 200 and the last 210.
    if (!s.in_use || !cl.stat_on[s.client]) continue;
    want.push_back({'s', s.client, 0});
    // A failing client was still called but adds nothing, and the request as a whole must still
    // return 0.
    if (cl.stat_rc[s.client]) continue;
    // The sums are 32-bit and wrap, as the dispatcher's are expected to.
    for (int k = 0; k < 6; ++k) sum[k] += cl.stat_base[s.client] + static_cast<uint32_t>(k);
  }
  if (cl.calls != want) kfuzz::fail("statistics asked %zu clients, the model %zu",
                                    cl.calls.size(), want.size());
  if (v.last != 0 || v.stat != sum)
    kfuzz::fail("statistics gave %ld and %u %u %u %u %u %u, the model 0 and %u ...", v.last,
                v.stat[0], v.stat[1], v.stat[2], v.stat[3], v.stat[4], v.stat[5], sum[0]);
}

// The counters /proc/driver/punto_dispatcher shows, in its order.
void check_proc() {
  static char text[16384];
  const long n = uk_read_file(kProc, text, sizeof text);
  if (n < 0) kfuzz::fail("%s cannot be read: %ld", kProc, n);
  std::vector<unsigned long long> got, want;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    unsigned long long a, b, c;
    int ch, ch2, ch3, flag;
    // Lines that match none of the three shapes are skipped. A missing counter line still shows,
    // because the lists then differ in length.
    if (std::sscanf(line.c_str(), " txpak:%llu txbytes:%llu txerr:%llu", &a, &b, &c) == 3 ||
        std::sscanf(line.c_str(), " rxpak:%llu rxbytes:%llu rxerr:%llu", &a, &b, &c) == 3) {
      got.insert(got.end(), {a, b, c});
    } else if (std::sscanf(line.c_str(), " rx_ind[%d]:%d rxind_i[%d]:%llu rxind_o[%d]:%llu", &ch,
                           &flag, &ch2, &a, &ch3, &b) == 6) {
      got.insert(got.end(), {static_cast<unsigned long long>(ch),
                             static_cast<unsigned long long>(flag), a, b});
    }
  }
  // Both transmit slots come first, then each receive slot with its ten channels. Free slots are
  // listed too, with the counters they kept.
  for (const TxModel& s : m.tx) want.insert(want.end(), {s.txpak, s.txbytes, s.txerr});
  for (const RxModel& s : m.rx) {
    want.insert(want.end(), {s.rxpak, s.rxbytes, s.rxerr});
    for (int ch = 0; ch < kChannels; ++ch)
      want.insert(want.end(), {static_cast<unsigned long long>(ch), s.ind[ch], s.rxind_i[ch], 0});
  }
  if (got != want) kfuzz::fail("%s shows other counters than the model:\n%s", kProc, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bench();
  restore();
  // Confirms that the target really is in its starting state, so a later mismatch belongs to this
  // input and not to the one before.
  check_slots("the restore");
  kfuzz::Reader in(data, size);
  while (!in.done()) {
    const uint8_t kind = in.u8() % 8;
    switch (kind) {
      case 0:
      case 1:
        registration(in, kind == 1);
        break;
      case 2:
        deregistration(in);
        break;
      case 3:
        indication(in);
        break;
      case 4:
        answer(in);
        break;
      case 5:
        received(in);
        break;
      case 6:
        transmitted(in);
        break;
      default:
        statistics();
        break;
    }
    // Indexed by kind, so the order must follow the switch above.
    static const char* const kNames[] = {"a receive registration", "a transmit registration",
                                         "a deregistration", "an indication", "an answer",
                                         "a received frame", "a descriptor", "statistics"};
    check_slots(kNames[kind]);
  }
  // Runs once per input, since the slots themselves were already compared after each request.
  check_proc();
  kfuzz::end_input();
  return 0;
}
