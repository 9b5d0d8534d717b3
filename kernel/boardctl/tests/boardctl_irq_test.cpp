// boardctl's interrupt events on the CPLD model: a cause raises the line,
// the handler runs in hard-irq context on the raising thread and queues an
// event, and user space finds it through poll, 0xD8, the status ioctl of
// its type and the clear ioctl.  Also: foreign interrupts on the shared
// lines, the queue's cap and the pool's reserve, the n-status forms, the
// RP interrupt-register ioctls and the chassis throttle, and a concurrent
// run of all of it.
#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "boardctl_rows.h"

namespace {

using namespace boardctl_test;

constexpr uint32_t kLocStatus = 0x24, kLocMask = 0x28, kChasStatus = 0x2C, kChasMask = 0x30,
                   kCardStatus = 0x34, kCardMask = 0x38, kDhra = 0x3C, kDhraMask = 0x40;
constexpr uint32_t kAll = 0xFFFFFFFF;
constexpr uint32_t kIrqStatus = 0x80057AD8, kCardStatusCmd = 0x80137AC5,
                   kCardClear = 0x7AC6, kCardEnable = 0x7AC8, kChasClear = 0x7AC1,
                   kChasEnable = 0x7AC3, kLocClearLegacy = 0x7ABC, kLocEnableLegacy = 0x7ABE;
constexpr unsigned kCardGsi = 11, kLocalGsi = 5;
// Card causes unmasked, everything else masked.
constexpr uint32_t kCardCausesOpen = 0xFFFFFFF8;

using Record5 = std::array<uint8_t, 5>;
constexpr Record5 kNone{0, 0, 0, 0, 0}, kLocal{1, 0, 0, 0, 0}, kCard{0, 0, 1, 0, 0};

class Irq : public Board {
 protected:
  void SetUp() override {
    load(kRpSubtype2, "", "boardctl_hooked");
    fd_ = open_cpld();
    ASSERT_GE(fd_, 0);
    stub_reset();
  }
  void TearDown() override {
    uk_fail_alloc_from(0);
    Board::TearDown();
  }
  // A card cause from the CPLD: the line rises and the handler runs here.
  void card_cause(uint32_t word) {
    set_reg(kCardMask, kCardCausesOpen);
    sim_board_raise(cpld_, kCardStatus, word);
  }
  Record5 irq_status() {
    Record5 r;
    r.fill(0xEE);
    EXPECT_EQ(uk_ioctl(fd_, kIrqStatus, reinterpret_cast<unsigned long>(r.data())), 0);
    return r;
  }
  // The 19-byte card status record.
  std::array<uint8_t, 19> card_status() {
    std::array<uint8_t, 19> r;
    r.fill(0xEE);
    EXPECT_EQ(uk_ioctl(fd_, kCardStatusCmd, reinterpret_cast<unsigned long>(r.data())), 0);
    return r;
  }
  bool readable() { return uk_poll(fd_, UK_POLLIN, 0) & UK_POLLIN; }
  // Takes every card event off the queue through the event protocol; gives
  // how many there were.
  int drain_cards() {
    int n = 0;
    while (irq_status() == kCard) {
      EXPECT_EQ(uk_ioctl(fd_, kCardClear, 0), 0);
      ++n;
    }
    return n;
  }

  int fd_ = -1;
};

// A sequence number carried in the card word's bits that the status record
// reports besides the causes (8, 10-16, 18-23), and read back from it.
constexpr int kSeqBits[] = {8, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23};
// The card word's bit behind each byte of the status record.
constexpr int kCardRecordBit[19] = {0,  1,  2,  8,  16, 10, 18, 26, 11, 19,
                                    27, 12, 20, 13, 21, 14, 22, 15, 23};

uint32_t seq_word(int seq) {
  uint32_t w = 0;
  for (size_t i = 0; i < std::size(kSeqBits); ++i)
    if (seq & (1 << i)) w |= 1u << kSeqBits[i];
  return w;
}

int record_seq(const std::array<uint8_t, 19>& r) {
  uint32_t w = 0;
  for (int i = 0; i < 19; ++i)
    if (r[i]) w |= 1u << kCardRecordBit[i];
  int seq = 0;
  for (size_t i = 0; i < std::size(kSeqBits); ++i)
    if (w & (1u << kSeqBits[i])) seq |= 1 << i;
  return seq;
}

TEST_F(Irq, CardEventEndToEnd) {
  EXPECT_FALSE(readable());
  set_reg(kDhra, 0x01000500);
  card_cause(0x04000005);
  EXPECT_EQ(reg(kCardStatus), 0u);            // the handler acknowledged the causes
  EXPECT_EQ(reg(kCardMask), kCardCausesOpen);  // and restored the mask
  EXPECT_EQ(uk_irq_last_handled(kCardGsi), 1);
  // The fastswitch hand-over ran in hard-irq context with both words.
  const auto soft = stub_calls(kSoftirqFastswitch);
  ASSERT_EQ(soft.size(), 1u);
  EXPECT_EQ(soft[0].a, 0x04000005u);
  EXPECT_EQ(soft[0].b, 0x01000500u);
  EXPECT_EQ(soft[0].in_hardirq, 1u);

  EXPECT_TRUE(readable());
  EXPECT_EQ(irq_status(), kCard);
  set_reg(kCardStatus, 0x0B000000);  // the register moves on, without a cause
  const auto rec = card_status();
  const std::array<uint8_t, 19> want{1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(rec, want);
  const unsigned long writes = sim_board_writes(cpld_, kCardStatus);
  EXPECT_EQ(uk_ioctl(fd_, kCardClear, 7), 0);
  EXPECT_EQ(sim_board_writes(cpld_, kCardStatus), writes);  // dropped, nothing written
  EXPECT_EQ(reg(kCardStatus), 0x0B000000u);
  EXPECT_FALSE(readable());
  EXPECT_EQ(irq_status(), kNone);
  uk_flush_system_wq();
}

TEST_F(Irq, LocalEventEndToEnd) {
  set_reg(kLocMask, ~(1u << 2));
  sim_board_raise(cpld_, kLocStatus, (1u << 2) | (1u << 5));
  EXPECT_EQ(reg(kLocMask), 0xFFFDFFFFu);  // every local source but bit 17 masked
  EXPECT_EQ(uk_irq_last_handled(kLocalGsi), 1);
  EXPECT_TRUE(readable());
  EXPECT_EQ(irq_status(), kLocal);
  // The legacy clear drops the consumed local head and acknowledges bit 2 only.
  EXPECT_EQ(uk_ioctl(fd_, kLocClearLegacy, 0xFFFF), 0);
  EXPECT_EQ(reg(kLocStatus), 1u << 5);
  EXPECT_FALSE(readable());
}

// The queue's edges (the empty queue, clears under an unconsumed head or a head
// of another type, a chassis clear of nothing, two events in order, the chassis
// enable), each on a fresh queue.
struct EdgeCase {
  const char* name;
  std::function<void(Irq&, int fd)> run;
};

class IrqEdge : public Irq {
 public:
  using Irq::card_cause;
  using Irq::card_status;
  using Irq::irq_status;
  using Irq::readable;
};

const std::vector<EdgeCase>& edge_cases() {
  static const std::vector<EdgeCase> cases = {
      {"empty queue gives five zero bytes",
       [](Irq& t, int) {
         auto& b = static_cast<IrqEdge&>(t);
         EXPECT_EQ(b.irq_status(), kNone);
         EXPECT_FALSE(b.readable());
       }},
      {"a clear under an unconsumed head writes and keeps the event",
       [](Irq& t, int fd) {
         auto& b = static_cast<IrqEdge&>(t);
         b.card_cause(0x1);
         b.set_reg(kCardMask, kAll);
         b.set_reg(kCardStatus, 0x6);
         EXPECT_EQ(uk_ioctl(fd, kCardClear, 0xFFFFFFFE), 0);
         EXPECT_EQ(b.reg(kCardStatus), 0u);  // bits 1-2 acknowledged
         EXPECT_EQ(b.irq_status(), kCard);   // still queued
       }},
      {"a clear of another type under a consumed head writes the register",
       [](Irq& t, int fd) {
         auto& b = static_cast<IrqEdge&>(t);
         b.card_cause(0x1);
         EXPECT_EQ(b.irq_status(), kCard);
         b.set_reg(kChasStatus, 0x1F);
         EXPECT_EQ(uk_ioctl(fd, kChasClear, 0x3), 0);
         EXPECT_EQ(b.reg(kChasStatus), 0x1Cu);
         EXPECT_EQ(b.irq_status(), kCard);
       }},
      {"the chassis clear with argument 0 writes nothing",
       [](Irq& t, int fd) {
         auto& b = static_cast<IrqEdge&>(t);
         b.set_reg(kChasStatus, 0x1F);
         const unsigned long w = sim_board_writes(b.cpld_, kChasStatus);
         EXPECT_EQ(uk_ioctl(fd, kChasClear, 0xFFFFFFE0), 0);
         EXPECT_EQ(sim_board_writes(b.cpld_, kChasStatus), w);
         EXPECT_EQ(b.reg(kChasStatus), 0x1Fu);
       }},
      {"two local events in order",
       [](Irq& t, int fd) {
         auto& b = static_cast<IrqEdge&>(t);
         b.set_reg(kLocMask, ~(1u << 2));
         sim_board_raise(b.cpld_, kLocStatus, 1u << 2);
         // Unmask bit 13 through the legacy enable and raise it.
         EXPECT_EQ(uk_ioctl(fd, kLocEnableLegacy, 1u << 13), 0);
         sim_board_raise(b.cpld_, kLocStatus, 1u << 13);
         b.card_cause(0x1);
         EXPECT_EQ(b.irq_status(), kLocal);
         EXPECT_EQ(b.irq_status(), kLocal);  // still the first
         EXPECT_EQ(uk_ioctl(fd, kCardClear, 0), 0);  // another type drops nothing
         EXPECT_EQ(b.irq_status(), kLocal);
         EXPECT_EQ(uk_ioctl(fd, kLocClearLegacy, 4), 0);
         EXPECT_EQ(b.irq_status(), kLocal);  // the second
         EXPECT_EQ(uk_ioctl(fd, kLocClearLegacy, 0), 0);
         EXPECT_EQ(b.irq_status(), kCard);
       }},
      {"chassis enable is never refused",
       [](Irq& t, int fd) {
         auto& b = static_cast<IrqEdge&>(t);
         b.set_reg(kChasStatus, 0);
         b.set_reg(kChasMask, kAll);
         EXPECT_EQ(uk_ioctl(fd, kChasEnable, 0x1), 0);
         EXPECT_EQ(b.reg(kChasMask), 0xFFFFFFFEu);
       }},
      {"the legacy local clear leaves a consumed head of another type",
       [](Irq& t, int fd) {
         auto& b = static_cast<IrqEdge&>(t);
         b.card_cause(0x1);
         EXPECT_EQ(b.irq_status(), kCard);
         EXPECT_EQ(uk_ioctl(fd, kLocClearLegacy, 4), 0);
         EXPECT_EQ(b.irq_status(), kCard);
       }},
  };
  return cases;
}

TEST_F(IrqEdge, EdgeCases) {
  for (const auto& c : edge_cases()) {
    SCOPED_TRACE(c.name);
    close_fd(fd_);
    ASSERT_EQ(uk_rmmod("boardctl_hooked"), 0);
    load(kRpSubtype2, "", "boardctl_hooked");
    fd_ = open_cpld();
    ASSERT_GE(fd_, 0);
    c.run(*this, fd_);
  }
  uk_flush_system_wq();
}

// Another device's interrupt on a shared line: no cause of ours, IRQ_NONE,
// nothing queued, scheduled or written.
TEST_F(Irq, ForeignInterruptsOnTheSharedLines) {
  set_reg(kCardMask, kCardCausesOpen);
  set_reg(kCardStatus, 0x0C000000);  // card state bits, no cause
  const unsigned long mask_writes = sim_board_writes(cpld_, kCardMask);
  EXPECT_EQ(uk_fire_irq(kCardGsi), 1);
  EXPECT_EQ(uk_irq_last_handled(kCardGsi), 0);
  EXPECT_EQ(reg(kCardMask), kCardCausesOpen);
  EXPECT_EQ(sim_board_writes(cpld_, kCardMask), mask_writes + 2);  // masked and restored
  EXPECT_TRUE(stub_calls(kSoftirqFastswitch).empty());             // no work scheduled
  // A cause that is masked is not ours either.
  set_reg(kCardMask, kAll);
  set_reg(kCardStatus, 0x7);
  EXPECT_EQ(uk_fire_irq(kCardGsi), 1);
  EXPECT_EQ(uk_irq_last_handled(kCardGsi), 0);
  EXPECT_TRUE(stub_calls(kSoftirqFastswitch).empty());

  // The local line: nothing pending, or pending only where masked.
  for (const auto& [status, mask] : {std::pair{0u, 0u}, std::pair{0x4u, 0x4u}}) {
    set_reg(kLocMask, mask);
    set_reg(kLocStatus, status);
    const unsigned long writes = sim_board_writes(cpld_, kLocMask);
    EXPECT_EQ(uk_fire_irq(kLocalGsi), 1);
    EXPECT_EQ(uk_irq_last_handled(kLocalGsi), 0);
    EXPECT_EQ(sim_board_writes(cpld_, kLocMask), writes);
    EXPECT_EQ(reg(kLocMask), mask);
  }
  EXPECT_EQ(irq_status(), kNone);
  EXPECT_FALSE(readable());
}

// A storm with no reader stops at 256 queued events; draining lets new
// events in again.
TEST_F(Irq, StormStopsAtTheCap) {
  const size_t before = uk_alloc_outstanding();
  for (int i = 0; i < 10000; ++i) card_cause(0x1);
  EXPECT_LE(uk_alloc_outstanding(), before + 256);
  uk_flush_system_wq();
  EXPECT_EQ(drain_cards(), 256);
  EXPECT_LE(uk_alloc_outstanding(), before);
  card_cause(0x2);
  EXPECT_EQ(drain_cards(), 1);
}

// With the allocator failing, the pool's 32 reserve events are queued and
// the rest dropped; freeing them refills the reserve.
TEST_F(Irq, PoolReserveWhileAllocationsFail) {
  uk_fail_alloc_from(1);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < 40; ++i) card_cause(0x1);
    EXPECT_EQ(drain_cards(), 32);
  }
  uk_fail_alloc_from(0);
  for (int i = 0; i < 40; ++i) card_cause(0x1);
  EXPECT_EQ(drain_cards(), 40);
  uk_flush_system_wq();
}

// Events still queued at unload go back to the pool before it is destroyed.
TEST_F(Irq, QueuedEventsAreFreedAtUnload) {
  for (int i = 0; i < 40; ++i) card_cause(0x1);
  const uint32_t words[3] = {1, 2, 3};
  auto* enqueue_n = hook<int(int, int, const uint32_t*)>("boardctl_test_enqueue_n");
  ASSERT_NE(enqueue_n, nullptr);
  EXPECT_EQ(enqueue_n(4, 3, words), 0);
  close_fd(fd_);
  EXPECT_EQ(uk_rmmod("boardctl_hooked"), 0);  // the fixture fails on a leak report
}

// The n-status forms: records of their own size; more than three words are
// refused with the limit message.
TEST_F(Irq, NStatusForms) {
  auto* enqueue_n = hook<int(int, int, const uint32_t*)>("boardctl_test_enqueue_n");
  auto* dequeue_n = hook<int(int*, uint32_t*)>("boardctl_test_dequeue_n");
  ASSERT_TRUE(enqueue_n && dequeue_n);
  const uint32_t words[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
  EXPECT_EQ(enqueue_n(3, 3, words), 0);
  EXPECT_EQ(enqueue_n(2, 1, words + 3), 0);
  EXPECT_EQ(enqueue_n(4, 4, words), -kEINVAL);
  EXPECT_EQ(uk_log_count("4 status regs! Limit is MAX_STATUS_REGS", 3), 1u);
  int type = 0;
  uint32_t out[3] = {};
  EXPECT_EQ(dequeue_n(&type, out), 3);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(std::vector<uint32_t>(out, out + 3), std::vector<uint32_t>(words, words + 3));
  EXPECT_EQ(dequeue_n(&type, out), 1);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(out[0], 0x44444444u);
  EXPECT_EQ(dequeue_n(&type, out), -kENOENT);
  EXPECT_EQ(irq_status(), kNone);  // the single-word queue never saw them
}

// One thread raises card causes while four run the event protocol (each
// protocol round under a user-space lock, as one consumer would) and
// other ioctls, and a fifth reads attributes.  Each cause carries a
// sequence number, which the status record gives back.
TEST_F(Irq, ConcurrentEventsIoctlsAndAttributes) {
  constexpr int kEvents = 3000;
  std::atomic<int> consumed{0};
  std::atomic<bool> done{false};
  std::mutex protocol;
  std::vector<int> seen;
  set_reg(kCardMask, kCardCausesOpen);

  std::thread raiser([&] {
    for (int seq = 1; seq <= kEvents; ++seq) {
      while (seq - consumed.load() > 200) std::this_thread::yield();
      sim_board_raise(cpld_, kCardStatus, seq_word(seq) | 0x1);
    }
  });
  std::vector<std::thread> consumers;
  for (int t = 0; t < 4; ++t) {
    consumers.emplace_back([&] {
      const int fd = uk_open("/dev/cpld", UK_O_RDWR);
      ASSERT_GE(fd, 0);
      std::array<uint8_t, 19> rec{};
      while (consumed.load() < kEvents) {
        EXPECT_EQ(uk_ioctl(fd, 0x80037AC7, reinterpret_cast<unsigned long>(rec.data())), 0);
        EXPECT_EQ(uk_ioctl(fd, 0x800F7AC2, reinterpret_cast<unsigned long>(rec.data())), 0);
        std::lock_guard lk(protocol);
        Record5 r{};
        EXPECT_EQ(uk_ioctl(fd, kIrqStatus, reinterpret_cast<unsigned long>(r.data())), 0);
        if (r != kCard) continue;
        EXPECT_EQ(uk_ioctl(fd, kCardStatusCmd, reinterpret_cast<unsigned long>(rec.data())), 0);
        seen.push_back(record_seq(rec));
        EXPECT_EQ(uk_ioctl(fd, kCardClear, 0), 0);
        consumed.fetch_add(1);
      }
      EXPECT_EQ(uk_close(fd), 0);
    });
  }
  std::thread reader([&] {
    while (!done.load()) {
      for (const char* a : {"reg_rp_cardint_status", "dhra_negotiation", "reset_reason_str"})
        EXPECT_FALSE(attr(a).empty());
    }
  });
  raiser.join();
  for (auto& c : consumers) c.join();
  done = true;
  reader.join();
  uk_flush_system_wq();

  std::sort(seen.begin(), seen.end());
  ASSERT_EQ(seen.size(), static_cast<size_t>(kEvents));
  for (int i = 0; i < kEvents; ++i) ASSERT_EQ(seen[i], i + 1) << "each event consumed once";
  EXPECT_EQ(irq_status(), kNone);
  EXPECT_EQ(uk_locks_nested("cpld_lock", "cpld_interrupt_status_lock"), 0);
  EXPECT_EQ(uk_locks_nested("cpld_global_irq_lock", "cpld_interrupt_status_lock"), 1);
  EXPECT_EQ(uk_locks_nested("cpld_global_irq_lock", "cpld_lock"), 1);
}

// ---- the RP interrupt-register ioctls, on every board class ----

const std::vector<Row>& register_rows() {
  static const std::vector<Row> rows = {
      {"irq status, empty queue", kAnyBoard, false, kIrqStatus, nullptr, {}, 0, {}, 5, 0, {},
       {0, 0, 0, 0, 0}},
      {"irq consume, empty queue", kAnyBoard, false, 0x80057AF7, "cpld_core_ioctl_irq_consume",
       {}, 0, {}, 5, 0, {}, {0, 0, 0, 0, 0}},
      // Local: bits 0, 1, 6, 7, 8-17, 22-23, 24, 25; the mask record is the first 12.
      {"local status", kRp, true, 0x80117ABB, "cpld_ioctl_rp_local_interrupt_status",
       {{kLocMask, kAll}, {kLocStatus, 0x01C08041}}, 0, {}, 17, 0, {},
       {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 3, 1, 0}},
      {"local mask status", kRp, true, 0x800C7ABD, "cpld_ioctl_rp_local_interrupt_mask_status",
       {{kLocStatus, 0}, {kLocMask, 0x0000A5C2}}, 0, {}, 12, 0, {},
       {0, 1, 1, 1, 1, 0, 1, 0, 0, 1, 0, 1}},
      {"local enable", kRp, true, 0x7ABE, "cpld_ioctl_rp_local_interrupt_enable",
       {{kLocStatus, 0}, {kLocMask, kAll}}, 0xFFFF, {}, 0, 0, {{kLocMask, 0xFFFF003C}}, {}},
      {"local disable", kRp, true, 0x7ABF, "cpld_ioctl_rp_local_interrupt_disable",
       {{kLocStatus, 0}, {kLocMask, 0}}, 0xFFFF, {}, 0, 0, {{kLocMask, 0x0000FFC3}}, {}},
      {"local clear", kRp, true, 0x7ABC, "cpld_ioctl_rp_local_interrupt_clear",
       {{kLocMask, kAll}, {kLocStatus, kAll}}, 0xFFFF, {}, 0, 0, {{kLocStatus, 0xFFFF3B3C}}, {}},
      // Chassis: bits 0-4, 8-17, 20, 21; the mask record is the first 15.
      {"chassis status", kRp, true, 0x80117AC0, nullptr, {{kChasStatus, 0x00311115}}, 0, {}, 17,
       0, {}, {1, 0, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1}},
      {"chassis mask status", kRp, true, 0x800F7AC2, nullptr, {{kChasMask, 0x0002A10A}}, 0, {},
       15, 0, {}, {0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 1}},
      {"chassis clear", kAnyBoard, false, kChasClear, nullptr, {{kChasStatus, 0xFF}}, 0x3F, {},
       0, 0, {{kChasStatus, 0xE0}}, {}},
      {"chassis enable", kAnyBoard, false, kChasEnable, nullptr, {{kChasMask, kAll}}, 0x7FFF, {},
       0, 0, {{kChasMask, 0xFFFC00E0}}, {}},
      {"chassis disable", kAnyBoard, false, 0x7AC4, nullptr, {{kChasMask, 0}}, 0x7FFF, {}, 0, 0,
       {{kChasMask, 0x0003FF1F}}, {}},
      // Card: bits 0, 1, 2, 8, 16, 10, 18, 26, 11, 19, 27, 12, 20, 13, 21, 14, 22, 15, 23.
      {"card status", kRp, true, kCardStatusCmd, nullptr,
       {{kCardMask, kAll}, {kCardStatus, 0x04A55A05}}, 0, {}, 19, 0, {},
       {1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1}},
      {"card mask status", kRp, true, 0x80037AC7, nullptr,
       {{kCardStatus, 0}, {kCardMask, 0xFFFFFFFA}}, 0, {}, 3, 0, {}, {0, 1, 0}},
      {"card clear", kRp, true, kCardClear, nullptr,
       {{kCardMask, kAll}, {kCardStatus, 0x05000007}}, 0xFFFFFFFD, {}, 0, 0,
       {{kCardStatus, 0x05000002}}, {}},
      {"card enable", kRp, true, kCardEnable, nullptr, {{kCardStatus, 0}, {kCardMask, kAll}},
       0xFFFFFFFD, {}, 0, 0, {{kCardMask, 0xFFFFFFFA}}, {}},
      {"card disable", kRp, true, 0x7AC9, nullptr, {{kCardStatus, 0}, {kCardMask, 0}}, 7, {}, 0,
       0, {{kCardMask, 7}}, {}},
      // DHRA: bits 0, 2-5, the link-state row of bits 8-11, 13, 16-17, 18-19,
      // 20, 24-25, 26-27, 28, 30, 31; the mask record is the first 5.
      {"dhra status", kRp, true, 0x80117ACA, "cpld_ioctl_rp_dhra_interrupt_status",
       {{kDhra, 0x9A1B2D25}}, 0, {}, 17, 0, {},
       {1, 1, 0, 0, 1, 1, 1, 1, 1, 3, 2, 1, 2, 2, 1, 0, 1}},
      {"dhra status without a link state", kRp, true, 0x80117ACA, nullptr, {{kDhra, 0x00000700}},
       0, {}, 17, 0, {}, {0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"dhra mask status", kRp, true, 0x80057ACC, "cpld_ioctl_rp_dhra_interrupt_mask_status",
       {{kDhraMask, 0xFFFFFFD2}}, 0, {}, 5, 0, {}, {0, 0, 0, 1, 0}},
      // The clear acknowledges the causes it names (0 and 30 here); the
      // other pending causes and the state bits stay.
      {"dhra clear", kRp, true, 0x7ACB, "cpld_ioctl_rp_dhra_interrupt_clear",
       {{kDhra, 0x41000A3D}}, 0x21, {}, 0, 0, {{kDhra, 0x01000A3C}}, {}},
      {"dhra enable", kRp, true, 0x7ACD, "cpld_ioctl_rp_dhra_interrupt_enable",
       {{kDhraMask, kAll}}, 0x1F, {}, 0, 0, {{kDhraMask, 0xFFFFFFC2}}, {}},
      {"dhra enable bit 31", kRp, true, 0x7ACD, nullptr, {{kDhraMask, 0}}, 0x5F, {}, 0, 0,
       {{kDhraMask, 0x80000000}}, {}},
      {"dhra disable", kRp, true, 0x7ACE, "cpld_ioctl_rp_dhra_interrupt_disable",
       {{kDhraMask, 0x80000000}}, 0x5F, {}, 0, 0, {{kDhraMask, 0x3D}}, {}},
  };
  return rows;
}

class IrqRegisters : public Board {};

TEST_F(IrqRegisters, HandlerTable) { run_rows(*this, register_rows()); }

// Status ioctls of every type answer from a consumed head of their type.
TEST_F(Irq, StatusFromTheConsumedHeadOfEachType) {
  install("cpld_ioctl_rp_dhra_interrupt_status", 0x80117ACA);
  install("cpld_ioctl_rp_dhra_interrupt_clear", 0x7ACB);
  ASSERT_GE(uk_gsi_irq(kCardGsi), 0);
  auto* attach = hook<int(const char*, int)>("boardctl_test_irq_attach");
  auto* detach = hook<void()>("boardctl_test_irq_detach");
  ASSERT_TRUE(attach && detach);
  const int irq = attach("cpld_core_rp_dhra_interrupt_handler", 20);
  ASSERT_GE(irq, 0);
  set_reg(kDhraMask, 0);
  set_reg(kDhra, 0x01000D05);  // causes 0 and 2, active, link 13
  EXPECT_EQ(uk_fire_irq(static_cast<unsigned>(irq)), 1);
  EXPECT_EQ(reg(kDhra), 0x01000D00u);  // acknowledged
  set_reg(kDhra, 0);
  EXPECT_EQ(irq_status(), (Record5{0, 0, 0, 1, 0}));
  std::array<uint8_t, 17> rec{};
  EXPECT_EQ(uk_ioctl(fd_, 0x80117ACA, reinterpret_cast<unsigned long>(rec.data())), 0);
  EXPECT_EQ(rec, (std::array<uint8_t, 17>{1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
  const unsigned long writes = sim_board_writes(cpld_, kDhra);
  EXPECT_EQ(uk_ioctl(fd_, 0x7ACB, 0x3F), 0);
  EXPECT_EQ(sim_board_writes(cpld_, kDhra), writes);
  EXPECT_EQ(irq_status(), kNone);
  detach();
  uk_flush_system_wq();
}

// The DHRA handler acknowledges what it read, but not a masked bit 5; a
// word without causes queues nothing.
TEST_F(Irq, DhraHandler) {
  ASSERT_EQ(uk_write_file("/proc/sys/cpld/debug", "2\n"), 2);
  auto* attach = hook<int(const char*, int)>("boardctl_test_irq_attach");
  auto* detach = hook<void()>("boardctl_test_irq_detach");
  ASSERT_TRUE(attach && detach);
  const int irq = attach("cpld_core_rp_dhra_interrupt_handler", 20);
  ASSERT_GE(irq, 0);
  sim_cpld_dhra_clear_record(cpld_);
  set_reg(kDhraMask, 1u << 5);
  set_reg(kDhra, 0x02000020);  // only bit 5, which is masked
  EXPECT_EQ(uk_fire_irq(static_cast<unsigned>(irq)), 1);
  EXPECT_EQ(uk_irq_last_handled(static_cast<unsigned>(irq)), 1);
  EXPECT_EQ(reg(kDhra), 0x02000020u);  // still pending
  EXPECT_EQ(reg(kDhraMask), 1u << 5);  // restored
  EXPECT_EQ(uk_log_count("Not an dhra interrupt, status 0x2000020, ignoring", 6), 1u);
  EXPECT_EQ(irq_status(), kNone);
  sim_cpld_dhra_write w{};
  ASSERT_EQ(sim_cpld_dhra_writes(cpld_, &w, 1), 1u);
  EXPECT_EQ(w.causes_cleared, 0u);
  detach();
  uk_flush_system_wq();
}

// The modular chassis's card forms: a card word without "bit 8 set, bit 16
// clear" marks the other RP alive (other_rp_state 0).
TEST_F(Irq, ModularCardForms) {
  install("cpld_ioctl_rp_pelvo_modular_card_interrupt_status", 0x80137AF6);
  auto* set_other = hook<void(int)>("boardctl_test_set_other_rp_state");
  auto* get_other = hook<int()>("boardctl_test_get_other_rp_state");
  auto* attach = hook<int(const char*, int)>("boardctl_test_irq_attach");
  auto* detach = hook<void()>("boardctl_test_irq_detach");
  ASSERT_TRUE(set_other && get_other && attach && detach);
  std::array<uint8_t, 19> rec{};
  const auto status = [&] {
    return uk_ioctl(fd_, 0x80137AF6, reinterpret_cast<unsigned long>(rec.data()));
  };
  for (const auto& [word, alive] :
       {std::pair{0x100u, false}, std::pair{0x10100u, true}, std::pair{0x0u, true}}) {
    SCOPED_TRACE(word);
    set_reg(kCardMask, kAll);
    set_reg(kCardStatus, word);
    set_other(1);
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(get_other(), alive ? 0 : 1);
    EXPECT_EQ(rec[3], (word >> 8) & 1);
  }
  // The handler, on a line of its own, with the card line's own handler
  // held off.
  auto* line = hook<void(unsigned, int)>("boardctl_test_line");
  ASSERT_NE(line, nullptr);
  const int irq = attach("cpld_core_rp_pelvo_modular_card_interrupt_handler", 20);
  ASSERT_GE(irq, 0);
  line(kCardGsi, 0);
  for (const auto& [word, alive] :
       {std::pair{0x101u, false}, std::pair{0x10101u, true}, std::pair{0x1u, true}}) {
    SCOPED_TRACE(word);
    set_other(1);
    set_reg(kCardMask, kCardCausesOpen);
    set_reg(kCardStatus, word);
    EXPECT_EQ(uk_fire_irq(static_cast<unsigned>(irq)), 1);
    EXPECT_EQ(uk_irq_last_handled(static_cast<unsigned>(irq)), 1);
    EXPECT_EQ(reg(kCardStatus), 0u);
    EXPECT_EQ(get_other(), alive ? 0 : 1);
  }
  line(kCardGsi, 1);
  EXPECT_EQ(drain_cards(), 3);
  detach();
  uk_flush_system_wq();
}

// The chassis throttle: more than 300 pending events throttle; the enable
// ioctl then leaves the mask alone until no event is pending.
TEST_F(Irq, ChassisThrottle) {
  ASSERT_EQ(uk_write_file("/proc/sys/cpld/debug", "2\n"), 2);
  auto* throttle = hook<int(int)>("boardctl_test_throttle");
  ASSERT_NE(throttle, nullptr);
  enum { kIncr, kDecr, kThrottle, kCheck, kThrottled };
  for (int i = 0; i < 300; ++i) throttle(kIncr);
  EXPECT_EQ(throttle(kThrottle), 0);
  throttle(kIncr);
  EXPECT_EQ(throttle(kThrottle), 1);
  EXPECT_EQ(throttle(kThrottled), 1);
  EXPECT_EQ(uk_log_count("No. of pending chasints passing threshold count: 301, threshold: 300", 6),
            1u);
  EXPECT_EQ(throttle(kThrottle), 1);
  EXPECT_EQ(uk_log_count("CPLD chassis interrupt disabled but still receiving", 6), 1u);
  set_reg(kChasMask, kAll);
  EXPECT_EQ(uk_ioctl(fd_, kChasEnable, 0x1), 0);  // refused, still 0
  EXPECT_EQ(reg(kChasMask), kAll);
  for (int i = 0; i < 302; ++i) throttle(kDecr);  // not below 0
  EXPECT_EQ(throttle(kCheck), 1);
  EXPECT_EQ(uk_log_count("Chasint is enabled (pending 0)", 6), 1u);
  EXPECT_EQ(uk_ioctl(fd_, kChasEnable, 0x1), 0);
  EXPECT_EQ(reg(kChasMask), 0xFFFFFFFEu);
  EXPECT_EQ(uk_log_count("Enabling RP chassis interrupt", 6), 1u);
}

}  // namespace
