/*
 * Puts a simulated SPI part behind the PHY's flash interface and lets a test ask what the part was
 * sent. attach() builds a chain in which the store feeds the part and the part feeds the
 * interface, so a test calls it before using any of them. The command log in ctx answers the
 * opcode queries. SetUp() and TearDown() bracket each test with the output capture.
 */
#include "flash_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <random>

#include "simphy/memory.h"

namespace flashlib {

StdoutCapture::StdoutCapture() {
  // Text buffered earlier must go to the real output, or it would count as captured.
  std::fflush(stdout);
  file_ = std::tmpfile();
  saved_ = dup(STDOUT_FILENO);
  dup2(fileno(file_), STDOUT_FILENO);
}

std::string StdoutCapture::finish() {
  // A second call returns an empty string, so the destructor can follow an explicit finish().
  if (saved_ < 0) return {};
  // Flushed while the descriptor still points at the temporary file; later, the buffered tail
  // would escape to the real output.
  std::fflush(stdout);
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
  saved_ = -1;
  std::string text;
  std::rewind(file_);
  for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
  std::fclose(file_);
  file_ = nullptr;
  return text;
}

StdoutCapture::~StdoutCapture() { finish(); }

void FlashTest::SetUp() { stdout_ = std::make_unique<StdoutCapture>(); }

void FlashTest::TearDown() {
  EXPECT_EQ(stdout_->finish(), "") << "standard output";
  // front() is evaluated only when the check fails, so an empty list is never dereferenced.
  EXPECT_TRUE(ctx.violations().empty()) << ctx.violations().front().text;
  EXPECT_EQ(quillet_outstanding(QUILLET_TAG_BYTES), 0u);
  simphy::BusTest::TearDown();
}

void FlashTest::attach(const char* partName, const std::string& faults,
                       std::optional<bool> binaryPages) {
  const flashsim::PartSpec* part_spec = flashsim::find_part(partName);
  ASSERT_NE(part_spec, nullptr) << partName;
  std::string error;
  flashsim::StoreOptions storeOptions;
  storeOptions.df_binary_pages = binaryPages;
  store = flashsim::Store::open(*part_spec, storeOptions, &error);
  ASSERT_TRUE(store) << error;
  ctx.time_scale = 0;  // the parts are ready at once unless a fault says otherwise
  ctx.faults = faults.empty() ? flashsim::Faults{} : *flashsim::parse_faults(faults);
  part = flashsim::make_part(*part_spec, *store, ctx);
  nvr = std::make_unique<simphy::NvrFlash>(phy, ctx, *part, nvrConfig);
  phy.poke(0x1E, simphy::nvr::kProcessor, 0x0040);  // running
  phy.poke(0x1E, simphy::nvr::kFlashReachable, 0x0001);
}

std::vector<std::uint8_t> FlashTest::opcodes() const {
  std::vector<std::uint8_t> out;
  for (const auto& c : ctx.commands()) out.push_back(c.opcode());
  return out;
}

bool FlashTest::sent(std::uint8_t opcode) const {
  const auto ops = opcodes();
  return std::find(ops.begin(), ops.end(), opcode) != ops.end();
}

// Matches the leading bytes of one command, not successive commands: {0x20, 0x01} needs a single
// command starting 20 01.
bool FlashTest::sawSequence(std::vector<std::uint8_t> head) const {
  return std::any_of(ctx.commands().begin(), ctx.commands().end(), [&](const auto& c) {
    return c.head.size() >= head.size() && std::equal(head.begin(), head.end(), c.head.begin());
  });
}

// Looks at opcodes sent, whether or not the erase took effect.
bool FlashTest::erasedAnything() const {
  for (std::uint8_t op : {0x20, 0x52, 0xD8, 0xC7, 0x60, 0xC4, 0x50, 0x7C, 0x81, 0x82})
    if (sent(op)) return true;
  return false;
}

std::vector<std::uint8_t> randomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// The high byte goes first: a CRC of 0x12AB is appended as 12 AB.
std::vector<std::uint8_t> withTrailer(std::vector<std::uint8_t> body) {
  std::uint16_t crc = 0;
  for (std::uint8_t b : body) crc = simphy::crc16Xmodem(crc, b);
  body.push_back(static_cast<std::uint8_t>(crc >> 8));
  body.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  return body;
}

}  // namespace flashlib
