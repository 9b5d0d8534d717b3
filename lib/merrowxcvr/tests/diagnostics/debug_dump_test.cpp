// The debug register dump and the trace dump on the simulated PHY.  The
// register list comes from debug_registers.txt, typed apart from the
// library's; the trace firmware is scripted on a watch of the trace request
// word in processor memory.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "phy_case.h"

namespace merrowtest {
namespace {

// A buffer whose last byte sits just below an inaccessible page, so that a
// write past it faults in any build.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(std::size_t size) : size_(size) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    pages_ = (size + page - 1) / page * page + page;
    base_ = static_cast<char*>(
        mmap(nullptr, pages_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base_ == MAP_FAILED) std::abort();
    mprotect(base_ + pages_ - page, page, PROT_NONE);
    data_ = base_ + pages_ - page - size;
    std::memset(base_, '#', pages_ - page);
  }
  ~GuardedBuffer() { munmap(base_, pages_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  char* data() { return data_; }
  std::string text() const { return std::string(data_, strnlen(data_, size_)); }
  // Bytes from `from` to the end still hold the fill.
  bool untouchedFrom(std::size_t from) const {
    for (std::size_t i = from; i < size_; ++i)
      if (data_[i] != '#') return false;
    return true;
  }

 private:
  std::size_t size_, pages_;
  char* base_;
  char* data_;
};

// ---- Register dump -------------------------------------------------------------

struct DumpEntry {
  Reg r;
  bool sampled;
};

std::vector<DumpEntry> dumpList() {
  std::vector<DumpEntry> out;
  std::ifstream in(MERROWXCVR_DEBUG_REGISTERS);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string mmd, item;
    words >> mmd;
    const auto m = static_cast<std::uint32_t>(std::stoul(mmd, nullptr, 16));
    while (words >> item) {
      if (const auto x = item.find('x'); x != std::string::npos) {
        const auto reg = static_cast<std::uint32_t>(std::stoul(item.substr(0, x), nullptr, 16));
        for (unsigned long n = std::stoul(item.substr(x + 1)); n > 0; --n)
          out.push_back({{m, reg}, true});
        continue;
      }
      const auto dash = item.find('-');
      const auto first = static_cast<std::uint32_t>(std::stoul(item.substr(0, dash), nullptr, 16));
      const auto last =
          dash == std::string::npos
              ? first
              : static_cast<std::uint32_t>(std::stoul(item.substr(dash + 1), nullptr, 16));
      for (std::uint32_t r = first; r <= last; ++r) out.push_back({{m, r}, false});
    }
  }
  return out;
}

class DebugRegisters : public PhyCase {
 protected:
  // Every listed register a distinct value (0x00AF first), 0xC886 in
  // 1E.C885; the sampled ones a new value at each read.  Returns the text the
  // dump should give.
  std::string preset() {
    std::string want;
    std::uint32_t i = 0;
    std::uint16_t sample = 0x5000;
    for (const DumpEntry& e : list) {
      std::uint16_t v;
      if (e.sampled) {
        v = sample++;
        phy.queueReads(e.r.mmd, e.r.reg, {v});
      } else {
        v = static_cast<std::uint16_t>(0x00AF + 0x3C5B * i++);
        if (e.r == Reg{0x1E, 0xC885}) v = 0xC886;
        phy.poke(e.r.mmd, e.r.reg, v);
      }
      char line[32];
      std::snprintf(line, sizeof line, "%02X.%04X, 0x%04X\n", e.r.mmd, e.r.reg, v);
      want += line;
    }
    return want;
  }

  const std::vector<DumpEntry> list = dumpList();
};

TEST_F(DebugRegisters, TextMatchesTheListWithSamplesInReadOrder) {
  ASSERT_EQ(list.size(), 314u);
  for (std::uint32_t kind : {std::uint32_t{ZQ_TARVO}, std::uint32_t{ZQ_DOVA}, 5u}) {
    SCOPED_TRACE(kind);
    rec().clear();
    const std::string want = preset();
    ASSERT_EQ(want.size(), 5024u);
    GuardedBuffer buf(ZQ_DEBUG_REGISTERS_TEXT_SIZE);
    const ZQ_PortHandle h = port(kind);
    EXPECT_EQ(ZQ_API_PrintDebugRegisters(&h, buf.data()), ZQ_SUCCESS);
    EXPECT_EQ(buf.text(), want);
    EXPECT_EQ(buf.data()[5024], '\0');
    EXPECT_EQ(want.substr(0, 16), "1E.0300, 0x00AF\n");
    EXPECT_NE(want.find("1E.C885, 0xC886\n"), std::string::npos);

    // 314 reads in list order; a wait of 100 directly before each sample and
    // nowhere else.
    const auto& calls = rec().calls();
    std::size_t reads = 0, waits = 0;
    for (std::size_t c = 0; c < calls.size(); ++c) {
      if (calls[c].op == Op::Wait) {
        ++waits;
        EXPECT_EQ(calls[c].value, 100u);
        ASSERT_LT(c + 1, calls.size());
        ASSERT_LT(reads, list.size());
        EXPECT_TRUE(list[reads].sampled) << c;
        continue;
      }
      ASSERT_EQ(calls[c].op, Op::Read);
      ASSERT_LT(reads, list.size());
      EXPECT_EQ((Reg{calls[c].mmd, calls[c].reg}), list[reads].r);
      if (list[reads].sampled) {
        EXPECT_TRUE(c > 0 && calls[c - 1].op == Op::Wait) << c;
      }
      ++reads;
    }
    EXPECT_EQ(reads, 314u);
    EXPECT_EQ(waits, 100u);
  }
}

// ---- Trace dump --------------------------------------------------------------------

constexpr std::uint32_t kRequest = 0x3FFE0506;
constexpr std::uint32_t kTraceAt = 0x3FFE8000;

// The firmware's side of the trace hand-shake: acknowledges request 4 on the
// host's `freezeAck`-th poll after the request and request 5 on its
// `releaseAck`-th (never when unset).
class TraceFirmware {
 public:
  TraceFirmware(simphy::Phy& phy, std::optional<unsigned> freezeAck,
                std::optional<unsigned> releaseAck)
      : phy_(phy), freeze_(freezeAck), release_(releaseAck) {
    using A = simphy::MemoryMailbox::Access;
    phy.mailbox().watch(kRequest, [this](A a, std::uint32_t) {
      if (a == A::Write) {
        request_ = phy_.memory().byte(kRequest);
        requests_.push_back(request_);
        polls_ = 0;
        return;
      }
      if (!request_) return;
      ++polls_;
      const auto& ack = request_ == 4 ? freeze_ : release_;
      if (ack && polls_ == *ack) {
        phy_.memory().setByte(kRequest + 1, request_);
        request_ = 0;
      }
    });
  }
  unsigned polls() const { return polls_; }
  const std::vector<std::uint8_t>& requests() const { return requests_; }

 private:
  simphy::Phy& phy_;
  std::optional<unsigned> freeze_, release_;
  std::uint8_t request_ = 0;
  unsigned polls_ = 0;
  std::vector<std::uint8_t> requests_;
};

class DebugTrace : public PhyCase {
 protected:
  // Lays out the control area (trace at kTraceAt, status words 0x1234 and
  // 0xABCD) and the trace bytes: `length` of them unless given.
  void layOut(simphy::Phy& p, std::uint16_t length, std::vector<std::uint8_t> bytes = {}) {
    const std::uint8_t control[] = {0x00,
                                    0x80,
                                    0xFE,
                                    0x3F,  // 0x050A: trace address
                                    static_cast<std::uint8_t>(length),
                                    static_cast<std::uint8_t>(length >> 8),  // 0x050E
                                    0x34,
                                    0x12,
                                    0xCD,
                                    0xAB};  // 0x0510, 0x0512
    p.memory().write(0x3FFE050A, control);
    if (bytes.empty())
      for (std::uint32_t i = 0; i < length; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i * 7 + (i >> 8)));
    p.memory().write(kTraceAt, bytes);
    trace_ = bytes;
  }
  // The text for the firmware's length and the first `shown` bytes.
  std::string expected(std::uint16_t length, std::size_t shown) {
    char head[64];
    std::snprintf(head, sizeof head, "\n\n0xA0047, 0x%04X\n0xA0048, 0x%04X\n0xA0049, 0x%04X\n\n\n",
                  length, 0x1234, 0xABCD);
    std::string want = head;
    for (std::size_t i = 0; i + 4 <= shown; i += 4) {
      char line[16];
      std::snprintf(line, sizeof line, "%02X%02X%02X%02X\n", trace_[i + 3], trace_[i + 2],
                    trace_[i + 1], trace_[i]);
      want += line;
    }
    return want;
  }
  static std::uint16_t requestWord(simphy::Phy& p) {
    return static_cast<std::uint16_t>(p.memory().byte(kRequest) | p.memory().byte(kRequest + 1)
                                                                      << 8);
  }
  static ZQ_ReturnCode dump(GuardedBuffer& buf) {
    const ZQ_PortHandle h = port(ZQ_PIRN);
    return ZQ_API_PrintDebugTrace(&h, buf.data());
  }

  std::vector<std::uint8_t> trace_;
};

// Each case on a PHY of its own.  The trace copy holds 8192 bytes: a longer
// trace shows its first 8192 under the length the firmware gave, and the
// text stays inside the largest buffer the interface asks for.
TEST_F(DebugTrace, LengthsAndHandShakes) {
  struct Case {
    std::uint16_t length;
    std::optional<unsigned> freezeAck, releaseAck;
    ZQ_ReturnCode result;
    std::size_t textLength;
  };
  const Case cases[] = {
      {16, 1, 1, ZQ_SUCCESS, 88},
      {18, 3, 5, ZQ_SUCCESS, 88},
      {0, 1, 1, ZQ_SUCCESS, 52},
      {16, 2000, 2000, ZQ_SUCCESS, 88},
      {16, 1, std::nullopt, ZQ_TRACE_RELEASE_TIMEOUT, 88},
      {9000, 1, 1, ZQ_SUCCESS, 52 + 9 * 2048},
      {65535, 1, 1, ZQ_SUCCESS, 52 + 9 * 2048},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "length " << k.length << " freeze ack " << k.freezeAck.value_or(0)
                 << " release ack " << k.releaseAck.value_or(0));
    simphy::Bus b;
    simphy::Phy& p = b.add(kAddr);
    TraceFirmware fw(p, k.freezeAck, k.releaseAck);
    layOut(p, k.length);
    GuardedBuffer buf(ZQ_DEBUG_TRACE_TEXT_SIZE);
    EXPECT_EQ(dump(buf), k.result);
    const std::string want = expected(k.length, std::min<std::size_t>(k.length, 8192));
    EXPECT_EQ(want.size(), k.textLength);
    EXPECT_EQ(buf.text(), want);
    EXPECT_EQ(buf.data()[want.size()], '\0');
    EXPECT_TRUE(buf.untouchedFrom(want.size() + 1));
    // Freeze, then release, acknowledged or left standing.
    EXPECT_EQ(fw.requests(), (std::vector<std::uint8_t>{4, 5}));
    EXPECT_EQ(requestWord(p), k.releaseAck ? 0x0505 : 0x0005);
    EXPECT_EQ(b.recorder().count(Op::Wait), *k.freezeAck + k.releaseAck.value_or(2000));
    EXPECT_TRUE(b.violations().empty()) << b.violations().text();
  }
}

TEST_F(DebugTrace, NoFreezeAcknowledgementLeavesTheBufferUntouched) {
  layOut(phy, 16);
  TraceFirmware fw(phy, std::nullopt, 1);
  GuardedBuffer buf(ZQ_DEBUG_TRACE_TEXT_SIZE);
  EXPECT_EQ(dump(buf), ZQ_TRACE_FREEZE_TIMEOUT);
  EXPECT_TRUE(buf.untouchedFrom(0));
  EXPECT_EQ(fw.polls(), 2000u);
  EXPECT_EQ(rec().waits(), std::vector<std::uint32_t>(2000, 1));
  EXPECT_EQ(fw.requests(), (std::vector<std::uint8_t>{4}));
  EXPECT_EQ(requestWord(phy), 0x0004);
}

TEST_F(DebugTrace, WordIsReadLittleEndian) {
  layOut(phy, 4, {0x6F, 0x76, 0x7D, 0x84});
  TraceFirmware fw(phy, 1, 1);
  GuardedBuffer buf(ZQ_DEBUG_TRACE_TEXT_SIZE);
  EXPECT_EQ(dump(buf), ZQ_SUCCESS);
  EXPECT_EQ(buf.text().substr(52), "847D766F\n");
}

}  // namespace
}  // namespace merrowtest
