// Every generated accessor, walked through the manifest, against the register
// file behind a direct context: where each one lands for each index, the exact
// accesses it makes, the value it returns, setter-getter round trips, the null
// context and a recording context.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "manifest.h"
#include "register_file.h"

namespace regfields::test {
namespace {

using Kind = AccessorKind;

constexpr uint32_t kAllBits = 0xFFFFFFFFu;

struct Place {
  uint32_t reg;
  uint32_t mask;
  uint32_t shift;
};

uint32_t width(const ManifestEntry& e) { return static_cast<uint32_t>(std::popcount(e.mask)); }

// Where an access of `e` with `index` lands, by the rule of its kind.
Place placeOf(const ManifestEntry& e, int32_t index) {
  const uint32_t i = static_cast<uint32_t>(index);
  switch (e.kind) {
    case Kind::RegSet:
    case Kind::RegGet:
      return {e.reg, kAllBits, 0};
    case Kind::ArraySet:
    case Kind::ArrayGet:
      return {e.reg + 4 * i, kAllBits, 0};
    case Kind::ArrayFieldSet:
    case Kind::ArrayFieldGet:
      return {e.reg + 4 * i, e.mask, e.shift};
    case Kind::EntrySet:
    case Kind::EntryGet:
      if (i >= e.entries) return {0x0000, 0, 0};
      return {e.reg + 4 * (i / e.laneCount), e.lanes[i % e.laneCount].mask,
              e.lanes[i % e.laneCount].shift};
    case Kind::PerBitGet: {
      uint32_t bit = (e.shift + i) % 32;
      return {e.reg, (1u << bit) & e.mask, bit};
    }
    default:
      return {e.reg, e.mask, e.shift};
  }
}

// The indices worth trying for each kind.
std::vector<int32_t> indicesOf(const ManifestEntry& e) {
  switch (e.kind) {
    case Kind::ArraySet:
    case Kind::ArrayGet:
    case Kind::ArrayFieldSet:
    case Kind::ArrayFieldGet:
      return {0, 1, 3, 127, -1};
    case Kind::EntrySet:
    case Kind::EntryGet: {
      std::vector<int32_t> all;
      for (uint32_t i = 0; i < e.entries; ++i) all.push_back(static_cast<int32_t>(i));
      all.insert(all.end(), {static_cast<int32_t>(e.entries), -1, INT32_MIN});
      return all;
    }
    case Kind::PerBitGet: {
      std::vector<int32_t> all;
      for (uint32_t i = 0; i <= width(e) + 1; ++i) all.push_back(static_cast<int32_t>(i));
      all.insert(all.end(), {31, 32, 33, -1});
      return all;
    }
    default:
      return {0};
  }
}

void callSetter(const ManifestEntry& e, MacRegisterContext* context, uint32_t value,
                int32_t index) {
  if (isIndexed(e.kind)) e.function.indexedSet(context, value, index);
  else e.function.set(context, value);
}

uint32_t callGetter(const ManifestEntry& e, MacRegisterContext* context, int32_t index) {
  return isIndexed(e.kind) ? e.function.indexedGet(context, index) : e.function.get(context);
}

// What a setter writes over `old`: the whole value for a whole register, else
// the field's bits of the value with every other bit as read.
uint32_t merged(const Place& p, uint32_t old, uint32_t value) {
  return (old & ~p.mask) | ((value << p.shift) & p.mask);
}

// The accesses a setter makes: one write for a whole register, else a read
// and a write of the same register.
std::vector<Access> setterAccesses(const Place& p, uint32_t old, uint32_t value) {
  if (p.mask == kAllBits) return {{'W', p.reg, value}};
  return {{'R', p.reg, old}, {'W', p.reg, merged(p, old, value)}};
}

std::string describe(const ManifestEntry& e, int32_t index) {
  return std::string(e.name) + (isIndexed(e.kind) ? "(index " + std::to_string(index) + ")" : "");
}

class AccessorSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    resetRegisterFile();
    for (size_t i = 0; i < kManifestSize; ++i) {
      const ManifestEntry& e = kManifest[i];
      if (!isSetter(e.kind)) getters_.emplace(key(e.kind, e), &e);
    }
  }

  // The getter of the field or register a setter writes.
  const ManifestEntry* getterFor(const ManifestEntry& setter) const {
    static const std::map<Kind, std::vector<Kind>> partners = {
        {Kind::FieldSet, {Kind::FieldGet, Kind::PerBitGet}},
        {Kind::RegSet, {Kind::RegGet}},
        {Kind::ArraySet, {Kind::ArrayGet}},
        {Kind::ArrayFieldSet, {Kind::ArrayFieldGet}},
        {Kind::EntrySet, {Kind::EntryGet}}};
    for (Kind kind : partners.at(setter.kind)) {
      auto it = getters_.find(key(kind, setter));
      if (it != getters_.end()) return it->second;
    }
    return nullptr;
  }

  static std::tuple<Kind, bool, uint32_t, uint32_t> key(Kind kind, const ManifestEntry& e) {
    return {kind, e.fieldSection, e.reg, e.mask};
  }

  std::map<std::tuple<Kind, bool, uint32_t, uint32_t>, const ManifestEntry*> getters_;
  RegisterFile& file_ = registerFile();
  ContextPtr context_ = directContext();
};

TEST_F(AccessorSweep, EveryGetterReadsOnceWhereItsRuleSays) {
  for (size_t n = 0; n < kManifestSize; ++n) {
    const ManifestEntry& e = kManifest[n];
    if (isSetter(e.kind)) continue;
    for (int32_t index : indicesOf(e)) {
      SCOPED_TRACE(describe(e, index));
      Place p = placeOf(e, index);
      uint32_t value = file_.peek(p.reg);
      file_.clearLog();
      EXPECT_EQ(callGetter(e, context_.get(), index), (value & p.mask) >> p.shift);
      EXPECT_EQ(file_.log(), (std::vector<Access>{{'R', p.reg, value}}));
    }
  }
}

TEST_F(AccessorSweep, EverySetterWritesItsFieldOnlyAndItsGetterReadsItBack) {
  std::mt19937 random(20261217);
  for (size_t n = 0; n < kManifestSize; ++n) {
    const ManifestEntry& e = kManifest[n];
    if (!isSetter(e.kind)) continue;
    const ManifestEntry* getter = getterFor(e);
    ASSERT_NE(getter, nullptr) << e.name << " has no getter";
    for (int32_t index : indicesOf(e)) {
      for (uint32_t value : {0u, kAllBits, 0xAAAAAAAAu, 0x55555555u, uint32_t(random())}) {
        SCOPED_TRACE(describe(e, index) + " value " + std::to_string(value));
        Place p = placeOf(e, index);
        uint32_t old = file_.peek(p.reg);
        file_.clearLog();
        callSetter(e, context_.get(), value, index);
        EXPECT_EQ(file_.log(), setterAccesses(p, old, value));
        EXPECT_EQ(file_.peek(p.reg), merged(p, old, value));
        if (getter->kind == Kind::PerBitGet) {
          for (uint32_t bit = 0; bit < width(e); ++bit)
            EXPECT_EQ(getter->function.indexedGet(context_.get(), static_cast<int32_t>(bit)),
                      (value >> bit) & 1u);
        } else {
          EXPECT_EQ(callGetter(*getter, context_.get(), index), value & (p.mask >> p.shift));
        }
      }
    }
  }
}

TEST_F(AccessorSweep, NullContextGettersReadAllOnesAndSettersTouchNothing) {
  for (size_t n = 0; n < kManifestSize; ++n) {
    const ManifestEntry& e = kManifest[n];
    SCOPED_TRACE(e.name);
    if (isSetter(e.kind)) callSetter(e, nullptr, 0x12345678, 0);
    else EXPECT_EQ(callGetter(e, nullptr, 0), kAllBits);
  }
  EXPECT_TRUE(file_.log().empty());
}

TEST_F(AccessorSweep, SettersThroughARecordingContextReachTheRegisterAtTheFlush) {
  for (size_t n = 0; n < kManifestSize; ++n) {
    const ManifestEntry& e = kManifest[n];
    if (!isSetter(e.kind)) continue;
    SCOPED_TRACE(e.name);
    ContextPtr recording = recordingContext();
    Place p = placeOf(e, 0);
    uint32_t old = file_.peek(p.reg);
    callSetter(e, recording.get(), 0xA5A5A5A5, 0);
    for (const Access& access : file_.log()) EXPECT_NE(access.op, 'W');
    file_.clearLog();
    flushRecordingContext(recording.get());
    EXPECT_EQ(file_.log(), (std::vector<Access>{{'W', p.reg, merged(p, old, 0xA5A5A5A5)}}));
    file_.clearLog();
  }
}

}  // namespace
}  // namespace regfields::test
