/*
 * Judges the recorded BAR 0 accesses and the final state of the MDIO model after a test. Each
 * store to a tabled register is paired with the entry just before it in the trace, which must be
 * the read of the same register, and the bits that differ must lie in one field. The trace
 * therefore has to be unfiltered and in order.
 */
#include "mdio_fixture.h"

#include <map>

namespace regtest {
namespace {

// The fields of the engine's registers with the default descriptors.
const std::map<uint32_t, std::vector<uint32_t>> kFields = {
    {0x280, {0x0001, 0x4000}},
    {0x284, {0x001F, 0x03E0, 0x3000, 0x8000}},
    {0x288, {0xFFFF}},
    {0x28C, {0xFFFF}},
    {0x3A0, {0x0001}},
};

// A change of 0x0040 at 0x284 fits the field 0x03E0, but 0x0041 spans two fields and fails. No
// change at all passes for a tabled register.
bool within_one_field(uint32_t offset, uint32_t changed) {
  auto it = kFields.find(offset);
  if (it == kFields.end()) return false;
  for (uint32_t f : it->second)
    if ((changed & ~f) == 0) return true;
  return false;
}

}  // namespace

void Mdio::check_field_changes(const std::vector<pcidouble::Access>& t) {
  for (size_t i = 0; i < t.size(); ++i) {
    const auto& a = t[i];
    if (a.op != 'W' || a.bar != 0 || !kFields.count(a.offset)) continue;
    ASSERT_GT(i, 0u) << "store without its read at 0x" << std::hex << a.offset;
    const auto& before = t[i - 1];
    ASSERT_TRUE(before.op == 'R' && before.offset == a.offset)
        << "store at 0x" << std::hex << a.offset << " not a read-modify-write";
    // Busy (bit 31) is the engine's, never written back as set.
    const uint32_t old = static_cast<uint32_t>(before.value) & 0x7FFFFFFF;
    EXPECT_TRUE(within_one_field(a.offset, old ^ static_cast<uint32_t>(a.value)))
        << "store at 0x" << std::hex << a.offset << " changes 0x" << (old ^ a.value);
  }
}

void Mdio::check_invariants() {
  const auto& t = trace();
  for (const auto& a : t)
    EXPECT_FALSE(a.op == 'W' && a.bar == 0 && a.offset == 0) << "store to MAC 0x0000";
  check_field_changes(t);
  EXPECT_FALSE(engine().semaphore_taken()) << "semaphore not given back";
  EXPECT_NE(engine().read32(macsim::MdioEngine::kControl) & macsim::MdioEngine::kFirmwareOwns, 0u)
      << "the MDIO master not given back to the firmware";
  // Equal counts also catch a release without an acquisition, which the semaphore's final state
  // alone would not show.
  EXPECT_EQ(engine().releases(), engine().acquisitions());
  EXPECT_EQ(bus().violations().list(), expected_violations_) << bus().violations().text();
}

}  // namespace regtest
