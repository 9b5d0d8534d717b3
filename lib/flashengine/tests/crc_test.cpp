// CRC-16/XMODEM and the NCB check, through the engine's C interface.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "flashengine/crc16.h"
#include "testsupport.h"
#include "zq_flash.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string &s) { return {s.begin(), s.end()}; }

TEST(Crc16, KnownAnswers) {
  const auto digits = bytesOf("123456789");
  EXPECT_EQ(crc16Bytes(digits.data(), 0, 9), 0x31C3);
  EXPECT_EQ(crc16Bytes(digits.data(), 0, 0), 0);
  EXPECT_EQ(crc16Bytes(digits.data(), 5, 2), 0);
  const uint8_t ones[] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(crc16Bytes(ones, 0, 4), 0x99CF);
  // Whole little-endian words fed most significant byte first; "9" is left out.
  EXPECT_EQ(crc16Words(digits.data(), 0, 9), 0xEA17);
}

TEST(Crc16, TableEntries) {
  EXPECT_EQ(flash::kCrc16Table[1], 0x1021);
  EXPECT_EQ(flash::kCrc16Table[2], 0x2042);
  EXPECT_EQ(flash::kCrc16Table[0x80], 0x9188);
  EXPECT_EQ(flash::kCrc16Table[0xFF], 0x1EF0);
}

TEST(Crc16, AgreesWithPythonOnRandomBytes) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(4099);
  for (auto &b : data) b = static_cast<uint8_t>(rng());
  std::string hex;
  for (uint8_t b : data) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  const auto r = testsupport::sh("python3 -c 'import binascii,sys; "
                                 "print(binascii.crc_hqx(bytes.fromhex(sys.argv[1]), 0))' " +
                                 hex);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(crc16Bytes(data.data(), 0, static_cast<uint32_t>(data.size())), std::stoul(r.out));
}

// The CRC folds eight bytes at a time: every length and start around those
// edges agrees with one table step a byte, for bytes and for words.
TEST(Crc16, EightByteFoldsAgreeWithOneStepAByte) {
  std::mt19937 rng(3);
  std::vector<uint8_t> data(64);
  for (auto &b : data) b = static_cast<uint8_t>(rng());
  for (uint32_t start = 0; start < 9; ++start)
    for (uint32_t end = start; end < start + 34; ++end) {
      uint16_t bytes = 0, words = 0;
      for (uint32_t i = start; i < end; ++i) bytes = flash::crc16Step(bytes, data[i]);
      // Words start at the word holding START and end before the word holding END.
      for (uint32_t w = start / 4 * 4; w + 4 <= end / 4 * 4; w += 4)
        for (int k = 3; k >= 0; --k) words = flash::crc16Step(words, data[w + k]);
      EXPECT_EQ(crc16Bytes(data.data(), start, end), bytes) << start << ".." << end;
      EXPECT_EQ(crc16Words(data.data(), start, end), words) << start << ".." << end;
    }
}

// An NCB header: CRC of [4, end) at 0, end offset at 8, both little-endian.
std::vector<uint8_t> ncbImage(size_t size, uint16_t end) {
  std::vector<uint8_t> image(size);
  for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
  image[8] = end & 0xFF;
  image[9] = end >> 8;
  const uint16_t crc = crc16Bytes(image.data(), 4, end);
  image[0] = crc & 0xFF;
  image[1] = crc >> 8;
  return image;
}

TEST(Ncb, Cases) {
  struct Case {
    const char *name;
    std::vector<uint8_t> image;
    int intact;
    const char *line;
  };
  auto corrupted = ncbImage(64, 40);
  corrupted[20] ^= 1;
  auto pastEnd = ncbImage(64, 40);
  pastEnd[8] = 65;  // the end offset lies past the buffer
  const Case cases[] = {
      {"intact", ncbImage(64, 40), 1, "Correct CRC for NCB block inside image file"},
      {"end at the buffer's end", ncbImage(64, 64), 1, "Correct CRC"},
      {"corrupted", corrupted, 0, "Incorrect CRC for NCB block inside image file"},
      {"end past the buffer", pastEnd, 0, "Incorrect NCB block inside image file"},
      {"shorter than the header", std::vector<uint8_t>(9, 0), 0, "Incorrect NCB block"},
      {"empty", {}, 0, "Incorrect NCB block"},
  };
  for (const Case &c : cases) {
    testing::internal::CaptureStdout();
    // A heap copy of exactly the given size, so a read past it is caught.
    std::vector<uint8_t> exact(c.image);
    EXPECT_EQ(checkNcbCrc(exact.empty() ? nullptr : exact.data(),
                          static_cast<uint32_t>(exact.size())),
              c.intact)
        << c.name;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.line), std::string::npos) << c.name << ": " << out;
  }
}

// The CRC must cover the NCB's own header (its end offset at bytes 8 and 9):
// with an end offset below 10 the block protects nothing, and a file of
// zeros (end offset 0, CRC 0 of nothing) would pass as firmware.
TEST(Ncb, EndOffsetMustCoverTheHeader) {
  struct Case {
    uint16_t end;
    int intact;
    const char *line;
  };
  const Case cases[] = {
      {0, 0, "Incorrect NCB block inside image file (image size 0x40, NCB end offset 0x0)\n"},
      {4, 0, "Incorrect NCB block inside image file (image size 0x40, NCB end offset 0x4)\n"},
      {8, 0, "Incorrect NCB block inside image file (image size 0x40, NCB end offset 0x8)\n"},
      {9, 0, "Incorrect NCB block"},
      {10, 1, "Correct CRC for NCB block"},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> image = ncbImage(64, c.end);
    testing::internal::CaptureStdout();
    EXPECT_EQ(checkNcbCrc(image.data(), 64), c.intact) << c.end;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.line), std::string::npos) << c.end << ": " << out;
  }
  std::vector<uint8_t> zeros(0x10000, 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(checkNcbCrc(zeros.data(), 0x10000), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Incorrect NCB block inside image file (image size 0x10000, NCB end offset 0x0)\n");
}

}  // namespace
