// What the accessor tests share: the simulated register file behind a direct
// context, and the bus accesses that one transaction of the indirect window
// makes (with the window busy for one poll after each command, its default).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "macregs/register_file.h"

namespace regfields::test {

using namespace macregs;

constexpr uint32_t kAllBits = 0xFFFFFFFFu;

// A read of indirect register `address` that returns `value`: the command,
// one busy poll, one idle poll, the read data.
inline std::vector<Access> windowRead(uint32_t address, uint32_t value) {
  const uint32_t command = kWindowRead | (address >> 2);
  return {{'W', kWindowCommand, command},
          {'R', kWindowCommand, command | kWindowBusy},
          {'R', kWindowCommand, command},
          {'R', kWindowReadData, value}};
}

// A write of `value` to indirect register `address`.
inline std::vector<Access> windowWrite(uint32_t address, uint32_t value) {
  const uint32_t command = kWindowWrite | (address >> 2);
  return {{'W', kWindowWriteData, value},
          {'W', kWindowCommand, command},
          {'R', kWindowCommand, command | kWindowBusy},
          {'R', kWindowCommand, command}};
}

inline std::vector<Access> operator+(std::vector<Access> a, const std::vector<Access>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A MAC getter, the register it must read and what that register holds.
struct ReadCase {
  const char* what;
  std::function<uint32_t(MacRegisterContext*)> get;
  uint32_t reg;    // the register the getter must read
  uint32_t value;  // what that register holds
  uint32_t expected;
};

// A MAC setter, the register it reaches, its value before, and the accesses.
struct WriteCase {
  const char* what;
  std::function<void(MacRegisterContext*)> set;
  uint32_t reg;
  uint32_t before;
  std::vector<Access> accesses;
};

// The whole-register pair of a register array: element i is base + stride * i.
struct ArrayCase {
  const char* name;
  void (*set)(MacRegisterContext*, uint32_t, uint32_t);
  uint32_t (*get)(MacRegisterContext*, uint32_t);
  uint32_t base;
  uint32_t stride;
};

// The getter of a one-bit view of a field of `width` bits from bit `lsb`.
struct ViewCase {
  const char* name;
  uint32_t (*get)(MacRegisterContext*, uint32_t);
  uint32_t reg;
  uint32_t lsb;
  uint32_t width;
};

class AccessorTest : public ::testing::Test {
 protected:
  void SetUp() override { resetRegisterFile(); }
  void TearDown() override { EXPECT_TRUE(file_.ruleBreaks().empty()) << file_.ruleBreaks()[0]; }

  // Sets a MAC register and forgets the access log.
  void hold(uint32_t reg, uint32_t value) {
    file_.poke(reg, value);
    file_.clearLog();
  }
  // The same for an indirect register, with the window on.
  void holdIndirect(uint32_t address, uint32_t value) {
    file_.enableWindow();
    file_.indirect().poke(address, value);
    file_.clearLog();
  }
  std::vector<Access> log() const { return file_.log(); }

  // Each getter returns its value after exactly one read of its register.
  template <size_t N>
  void expectReads(const ReadCase (&cases)[N]) {
    for (const ReadCase& k : cases) {
      SCOPED_TRACE(k.what);
      hold(k.reg, k.value);
      EXPECT_EQ(k.get(c), k.expected);
      EXPECT_EQ(log(), (std::vector<Access>{{'R', k.reg, k.value}}));
    }
  }
  // Each setter makes exactly its accesses.
  template <size_t N>
  void expectWrites(const WriteCase (&cases)[N]) {
    for (const WriteCase& k : cases) {
      SCOPED_TRACE(k.what);
      hold(k.reg, k.before);
      k.set(c);
      EXPECT_EQ(log(), k.accesses);
    }
  }

  // Each array's pair reaches base, base + stride and base - stride for the
  // indices 0, 1 and 0xFFFFFFFF: the getter with one read, the setter with
  // one write and no read.
  template <size_t N>
  void expectArrays(const ArrayCase (&arrays)[N]) {
    for (const ArrayCase& a : arrays) {
      for (auto [index, reg] : {std::pair{0u, a.base}, {1u, a.base + a.stride},
                                {kAllBits, a.base - a.stride}}) {
        SCOPED_TRACE(std::string(a.name) + " index " + std::to_string(index));
        hold(reg, 0x13579BDF);
        EXPECT_EQ(a.get(c, index), 0x13579BDFu);
        a.set(c, 0x2468ACE0, index);
        EXPECT_EQ(log(), (std::vector<Access>{{'R', reg, 0x13579BDF}, {'W', reg, 0x2468ACE0}}));
      }
    }
  }

  // Each view gives bit lsb + (i mod 32) for i mod 32 below its width and 0
  // for every other index, after one read of its register, with the register
  // all ones and with a pattern; tried at 0 to width, 31, 32, 33 and
  // 0xFFFFFFFF.
  template <size_t N>
  void expectViews(const ViewCase (&views)[N]) {
    const uint32_t pattern = 0x9C35A6E1;
    for (const ViewCase& v : views) {
      std::vector<uint32_t> indices;
      for (uint32_t i = 0; i <= v.width; ++i) indices.push_back(i);
      indices.insert(indices.end(), {31, 32, 33, kAllBits});
      for (uint32_t i : indices) {
        SCOPED_TRACE(std::string(v.name) + " index " + std::to_string(i));
        const bool inField = i % 32 < v.width;
        hold(v.reg, kAllBits);
        EXPECT_EQ(v.get(c, i), inField ? 1u : 0u);
        hold(v.reg, pattern);
        EXPECT_EQ(v.get(c, i), inField ? (pattern >> ((v.lsb + i) % 32)) & 1u : 0u);
        EXPECT_EQ(log(), (std::vector<Access>{{'R', v.reg, pattern}}));
      }
    }
  }

  RegisterFile& file_ = registerFile();
  ContextPtr owned_ = directContext();
  MacRegisterContext* c = owned_.get();
};

}  // namespace regfields::test
