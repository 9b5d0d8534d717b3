// Every generated accessor, walked through the manifest, against the simulated
// register file behind a direct context (the indirect ones through its window,
// busy for one poll after each command): where each one lands for each index,
// the exact bus accesses it makes, the value it returns, setter-getter round
// trips, the null context and a recording context.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "accessor_fixture.h"
#include "manifest.h"

namespace regfields::test {
namespace {

using Kind = AccessorKind;

struct Place {
  uint32_t reg;
  uint32_t mask;
  uint32_t shift;
};

uint32_t width(const ManifestEntry& e) { return static_cast<uint32_t>(std::popcount(e.mask)); }

// Where an access of `e` with index `i` lands, by the rule of its kind; every
// index as an unsigned number, so -1 of a signed index is 0xFFFFFFFF.
Place placeOf(const ManifestEntry& e, uint32_t i) {
  switch (e.kind) {
    case Kind::RegSet:
    case Kind::RegGet:
      return {e.reg, kAllBits, 0};
    case Kind::ArraySet:
    case Kind::ArrayGet:
      return {e.reg + e.stride * i, kAllBits, 0};
    case Kind::ArrayFieldSet:
    case Kind::ArrayFieldGet:
      return {e.reg + e.stride * i, e.mask, e.shift};
    case Kind::EntrySet:
    case Kind::EntryGet:
      if (i >= e.entries) return {0, 0, 0};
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
std::vector<uint32_t> indicesOf(const ManifestEntry& e) {
  switch (e.kind) {
    case Kind::ArraySet:
    case Kind::ArrayGet:
    case Kind::ArrayFieldSet:
    case Kind::ArrayFieldGet:
      return {0, 1, 3, 127, kAllBits};
    case Kind::EntrySet:
    case Kind::EntryGet: {
      std::vector<uint32_t> all;
      for (uint32_t i = 0; i < e.entries; ++i) all.push_back(i);
      all.insert(all.end(), {e.entries, kAllBits, 0x80000000u});
      return all;
    }
    case Kind::PerBitGet: {
      std::vector<uint32_t> all;
      for (uint32_t i = 0; i <= width(e) + 1; ++i) all.push_back(i);
      all.insert(all.end(), {31, 32, 33, kAllBits});
      return all;
    }
    default:
      return {0};
  }
}

void callSetter(const ManifestEntry& e, MacRegisterContext* context, uint32_t value,
                uint32_t index) {
  if (!isIndexed(e.kind)) e.function.set(context, value);
  else if (e.unsignedIndex) e.function.indexedSetUnsigned(context, value, index);
  else e.function.indexedSet(context, value, static_cast<int32_t>(index));
}

uint32_t callGetter(const ManifestEntry& e, MacRegisterContext* context, uint32_t index) {
  if (!isIndexed(e.kind)) return e.function.get(context);
  if (e.unsignedIndex) return e.function.indexedGetUnsigned(context, index);
  return e.function.indexedGet(context, static_cast<int32_t>(index));
}

// What a setter writes over `old`: the whole value for a whole register, else
// the field's bits of the value with every other bit as read.
uint32_t merged(const Place& p, uint32_t old, uint32_t value) {
  return (old & ~p.mask) | ((value << p.shift) & p.mask);
}

// The bus accesses a getter makes: one read, through the window for an
// indirect register.
std::vector<Access> getterAccesses(Space space, const Place& p, uint32_t value) {
  if (space == Space::Indirect) return windowRead(p.reg, value);
  return {{'R', p.reg, value}};
}

// The bus accesses a setter makes: one write for a whole register, else a read
// and a write of the same register.
std::vector<Access> setterAccesses(Space space, const Place& p, uint32_t old, uint32_t value) {
  const uint32_t written = merged(p, old, value);
  if (space == Space::Indirect) {
    if (p.mask == kAllBits) return windowWrite(p.reg, written);
    return windowRead(p.reg, old) + windowWrite(p.reg, written);
  }
  if (p.mask == kAllBits) return {{'W', p.reg, written}};
  return {{'R', p.reg, old}, {'W', p.reg, written}};
}

std::string describe(const ManifestEntry& e, uint32_t index) {
  return std::string(e.name) + (isIndexed(e.kind) ? "(index " + std::to_string(index) + ")" : "");
}

class AccessorSweep : public AccessorTest {
 protected:
  void SetUp() override {
    AccessorTest::SetUp();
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

  using Key = std::tuple<Space, Kind, bool, uint32_t, uint32_t>;
  static Key key(Kind kind, const ManifestEntry& e) {
    return {e.space, kind, e.fieldSection, e.reg, e.mask};
  }

  // The indirect accessors run through the window; the MAC ones see
  // 0x4400-0x4408 as plain registers.
  void use(const ManifestEntry& e) { file_.enableWindow(e.space == Space::Indirect); }
  uint32_t peek(const ManifestEntry& e, uint32_t reg) {
    return e.space == Space::Indirect ? file_.indirect().peek(reg) : file_.peek(reg);
  }

  std::map<Key, const ManifestEntry*> getters_;
};

TEST_F(AccessorSweep, EveryGetterReadsOnceWhereItsRuleSays) {
  for (size_t n = 0; n < kManifestSize; ++n) {
    const ManifestEntry& e = kManifest[n];
    if (isSetter(e.kind)) continue;
    use(e);
    for (uint32_t index : indicesOf(e)) {
      SCOPED_TRACE(describe(e, index));
      Place p = placeOf(e, index);
      uint32_t value = peek(e, p.reg);
      file_.clearLog();
      EXPECT_EQ(callGetter(e, c, index), (value & p.mask) >> p.shift);
      EXPECT_EQ(log(), getterAccesses(e.space, p, value));
    }
  }
}

TEST_F(AccessorSweep, EverySetterWritesItsFieldOnlyAndItsGetterReadsItBack) {
  std::mt19937 random(20261217);
  for (size_t n = 0; n < kManifestSize; ++n) {
    const ManifestEntry& e = kManifest[n];
    if (!isSetter(e.kind)) continue;
    use(e);
    const ManifestEntry* getter = getterFor(e);
    ASSERT_NE(getter, nullptr) << e.name << " has no getter";
    for (uint32_t index : indicesOf(e)) {
      for (uint32_t value : {0u, kAllBits, 0xAAAAAAAAu, 0x55555555u, uint32_t(random())}) {
        SCOPED_TRACE(describe(e, index) + " value " + std::to_string(value));
        Place p = placeOf(e, index);
        uint32_t old = peek(e, p.reg);
        file_.clearLog();
        callSetter(e, c, value, index);
        EXPECT_EQ(log(), setterAccesses(e.space, p, old, value));
        EXPECT_EQ(peek(e, p.reg), merged(p, old, value));
        if (getter->kind == Kind::PerBitGet) {
          for (uint32_t bit = 0; bit < width(e); ++bit)
            EXPECT_EQ(callGetter(*getter, c, bit), (value >> bit) & 1u);
        } else {
          EXPECT_EQ(callGetter(*getter, c, index), value & (p.mask >> p.shift));
        }
      }
    }
  }
}

TEST_F(AccessorSweep, NullContextGettersReadAllOnesAndSettersTouchNothing) {
  file_.enableWindow();
  for (size_t n = 0; n < kManifestSize; ++n) {
    const ManifestEntry& e = kManifest[n];
    SCOPED_TRACE(e.name);
    if (isSetter(e.kind)) callSetter(e, nullptr, 0x12345678, 0);
    else EXPECT_EQ(callGetter(e, nullptr, 0), kAllBits);
  }
  EXPECT_TRUE(log().empty());
}

TEST_F(AccessorSweep, MacSettersThroughARecordingContextReachTheRegisterAtTheFlush) {
  for (size_t n = 0; n < kManifestSize; ++n) {
    const ManifestEntry& e = kManifest[n];
    if (!isSetter(e.kind) || e.space != Space::Mac) continue;
    SCOPED_TRACE(e.name);
    ContextPtr recording = recordingContext();
    Place p = placeOf(e, 0);
    uint32_t old = file_.peek(p.reg);
    callSetter(e, recording.get(), 0xA5A5A5A5, 0);
    for (const Access& access : log()) EXPECT_NE(access.op, 'W');
    file_.clearLog();
    flushRecordingContext(recording.get());
    EXPECT_EQ(log(), (std::vector<Access>{{'W', p.reg, merged(p, old, 0xA5A5A5A5)}}));
    file_.clearLog();
  }
}

}  // namespace
}  // namespace regfields::test
