// Base64 decoding against coreutils' base64 and hand-worked groups.
#include <memory>
#include <random>
#include <vector>

#include "testsupport.h"
#include "vectors.h"

namespace {

using vouch_test::Bytes;

// Decodes TEXT into a buffer of exactly the queried length; checks that the
// cursor ends right behind the data.
Bytes decode(const std::string& text) {
  const int n = cns_map_from_base64(text.data(), static_cast<int>(text.size()), nullptr);
  EXPECT_GE(n, 0);
  auto buffer = std::make_unique<char[]>(static_cast<size_t>(n));
  char* cursor = buffer.get();
  EXPECT_EQ(cns_map_from_base64(text.data(), static_cast<int>(text.size()), &cursor), n);
  EXPECT_EQ(cursor, buffer.get() + n) << text;
  return Bytes(buffer.get(), buffer.get() + n);
}

TEST(Base64, AgreesWithCoreutilsOnRandomBuffers) {
  // Every length class up to 12 bytes, then random lengths up to 300.
  std::mt19937 rng(33);
  std::vector<int> sizes;
  for (int size = 1; size <= 12; ++size) sizes.push_back(size);
  for (int i = 0; i < 40; ++i) sizes.push_back(std::uniform_int_distribution<int>(13, 300)(rng));
  const std::string dir = testsupport::make_temp_dir("b64");
  for (size_t i = 0; i < sizes.size(); ++i) {
    const Bytes b = vouch_test::random_bytes(rng, static_cast<size_t>(sizes[i]));
    testsupport::write_file(dir + "/" + std::to_string(i) + ".bin", std::string(b.begin(), b.end()));
  }
  ASSERT_EQ(testsupport::sh("cd " + dir +
                            " && for f in *.bin; do base64 -w0 $f > $f.txt && "
                            "base64 -d $f.txt > $f.dec || exit 1; done")
                .status,
            0);
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::string stem = dir + "/" + std::to_string(i) + ".bin";
    const std::string text = testsupport::read_file(stem + ".txt");
    const std::string expected = testsupport::read_file(stem + ".dec");
    EXPECT_EQ(expected.size(), static_cast<size_t>(sizes[i]));
    const Bytes got = decode(text);
    EXPECT_EQ(std::string(got.begin(), got.end()), expected) << text;
  }
  testsupport::remove_tree(dir);
}

TEST(Base64, HandWorkedTexts) {
  struct Row {
    std::string text;
    std::string hex;
  } rows[] = {
      {"YWJj", "616263"},          // "abc"
      {"YWI=", "6162"},            // "ab"
      {"YQ==", "61"},              // "a"
      {"YWJjZA==", "61626364"},    // "abcd"
      {"YWJjZA", "616263"},        // nothing after the last whole group
      {"YWJjZA=", "6162"},         // the last whole group is the padded one
      {"====", "00"},              // "=" adds no bits
      {"Y*Jj", "600263"},          // outside the alphabet: no bits
      {"YW\nJj", "616009"},        // the line feed counts as a character of the group
      {"/+/+", "ffeffe"},
      {"AAAAAAAA", "000000000000"},
  };
  for (const auto& r : rows) EXPECT_EQ(vouch_test::to_hex(decode(r.text)), r.hex) << r.text;
}

TEST(Base64, LengthQueryTouchesNothing) {
  // A null OUT, or a null *OUT, is the only memory the call could reach.
  EXPECT_EQ(cns_map_from_base64("YWJj", 4, nullptr), 3);
  char* none = nullptr;
  EXPECT_EQ(cns_map_from_base64("YWJj", 4, &none), 3);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(cns_map_from_base64("YQ==", 4, &none), 1);
}

TEST(Base64, FewerThanFourCharactersDecodeToNothing) {
  for (const std::string text : {"", "=", "==", "a=", "YWJ"}) {
    auto buffer = std::make_unique<char[]>(0);  // any write is out of bounds
    char* cursor = buffer.get();
    EXPECT_EQ(cns_map_from_base64(text.c_str(), static_cast<int>(text.size()), &cursor), 0) << text;
    EXPECT_EQ(cursor, buffer.get());
  }
  char* cursor = nullptr;
  EXPECT_EQ(cns_map_from_base64("YWJj", -4, &cursor), 0);
  EXPECT_EQ(cns_map_from_base64("YWJj", INT32_MIN, nullptr), 0);
  EXPECT_EQ(cns_map_from_base64(nullptr, 4, nullptr), 0);
}

}  // namespace
