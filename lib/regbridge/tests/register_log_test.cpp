// The register access log: exact lines, destinations and stream handling.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "plugin_fixture.h"

namespace {

// A file that cannot be opened gives an empty string, not an error, so the caller checks for
// emptiness before comparing.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(REGBRIDGE_GOLDEN_DIR) + "/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two adapters open, adapter 1 the default, then one access of every width
// through each form, and failing accesses (all ones, wide register field).
void mac_sequence() {
  HW_Write32(0, 0, 0x534, 0x110);
  HW_Read32(0, 5, 0x534);
  HW_Write8(0, 0, 0x534, 0xAB);
  HW_Read8(0, 0, 0x534);
  HW_Write16(0, 1, 0x538, 0xBEEF);
  HW_Read16(0, 1, 0x538);
  HW_Write64(0, 0, 0x10, 1);
  HW_Read64(0, 0, 0x10);
  // The HW_API_ forms take no adapter and go to the default one, so their lines depend on
  // HW_SetDefaultAdapter.
  HW_API_Write32(7, 0x540, 0xCAFEF00D);
  HW_API_Read32(7, 0x540);
  HW_API_Write8(0, 0x540, 0x12);
  HW_API_Read8(0, 0x540);
  HW_API_Write16(0, 0x540, 0x3456);
  HW_API_Read16(0, 0x540);
  HW_API_Write64(0, 0x18, 0x8000000000000000ull);
  HW_API_Read64(0, 0x18);
  // Offset 0x1000000 needs seven hex digits, one more than the six the register field is padded
  // to.
  HW_Read32(0, 0, 0x1000000);
  // 0x20000 is the double's default bar0_size, hence the first offset past the end of BAR 0.
  HW_Read64(0, 0, 0x20000);
  HW_Write32(0, 0, 0x1000000, 1);
  // The fixture has only adapters 0 and 1, so index 7 names none.
  HW_Read32(7, 0, 0x534);
}

class RegisterLog : public regtest::Plugin {
 protected:
  void SetUp() override {
    open_adapters(2, 2);
    // The default is adapter 1 while the explicit calls name 0 or 7, so a line shows which way its
    // adapter was chosen.
    ASSERT_EQ(HW_SetDefaultAdapter(1), 1u);
  }
};

TEST_F(RegisterLog, GoldenTranscriptToEachDestination) {
  const std::string want = golden("mac_access.log");
  ASSERT_FALSE(want.empty());

  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  ASSERT_NE(stream, nullptr);
  HW_EnableLogging(stream);
  EXPECT_EQ(loggingToFile, 1);
  EXPECT_EQ(HW_log, stream);
  mac_sequence();
  HW_DisableLogging(0);
  // open_memstream brings buffer and size up to date only at a flush or close, so the stream is
  // closed before they are read; HW_DisableLogging(0) left it open.
  std::fclose(stream);
  EXPECT_EQ(std::string(buffer, size), want);
  std::free(buffer);

  // Text still buffered from before would otherwise land in the capture and spoil the comparison.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  HW_EnableLoggingStdout();
  // loggingToFile is 1 for a stream the caller passed in and 0 for the standard streams, even
  // while lines are being written to them.
  EXPECT_EQ(loggingToFile, 0);
  mac_sequence();
  HW_DisableLogging(1);  // never closes standard output
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), want);
  EXPECT_NE(fcntl(1, F_GETFD), -1);

  testing::internal::CaptureStderr();
  HW_EnableLoggingStderr();
  mac_sequence();
  HW_DisableLogging(1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), want);
}

TEST_F(RegisterLog, LineFormats) {
  // Padding differs between the forms: offset 0x534 prints as 534 in a queued read but as 000534
  // in a queued write, and offset 0x4 in a queued read prints as 04. The 9s passed to the fetch
  // calls are arguments that must not show up in the line.
  struct Case {
    void (*write)();
    const char* line;
  } cases[] = {
      {[] { HW_Logging_MacConfigSpaceWrite(0, 4, 0xFFFF, 6); }, "0,CW,00000004,0000FFFF,00000006"},
      {[] { HW_Logging_MacConfigSpaceRead(0, 4, 0x00100006); }, "0,CR,00000004,00100006"},
      {[] { HW_Logging_BlockRead32(0, 3, 0x4); }, "0,3,AR,,04,"},
      {[] { HW_Logging_BlockRead64(0, 3, 0x534); }, "0,3,AR,,534,"},
      {[] { HW_Logging_BlockWrite64(0, 3, 0x534, 0x100000110); }, "0,3,AW,000534,0000000100000110"},
      {[] { HW_Logging_BlockWrite32(0, 3, 0x534, 0x110); }, "0,3,AW,000534,00000110"},
      {[] { HW_Logging_BlockMacConfigSpaceRead(0, 4); }, "0,ACR,00000004,"},
      {[] { HW_Logging_BlockMacConfigSpaceWrite(0, 4, 0xFF, 6); }, "0,ACW,00000004,000000FF,00000006"},
      {[] { HW_Logging_MDIOWrite(0, 2, 0x1E, 0xC47F, 0); }, "0,2,MW,1E,C47F,0000"},
      {[] { HW_Logging_MDIOWrite(0, 2, 0x1E, 0xC47E, 0x21C); }, "0,2,MW,1E,C47E,021C"},
      {[] { HW_Logging_MDIORead(0, 2, 0x1E, 0xC47D, 0xBEEF); }, "0,2,MR,1E,C47D,BEEF"},
      {[] { HW_Logging_MDIORead(1, 7, 0x1E, 0x20, 0xAB); }, "1,7,MR,1E,0020,00AB"},
      {[] { HW_Logging_BlockMDIOWrite(0, 2, 0x1F, 0x8037, 5); }, "0,2,AW,1F,8037,0005"},
      {[] { HW_Logging_BlockMDIORead(0, 2, 0x1F, 0x8037); }, "0,2,AR,1F,8037,"},
      {[] { HW_Logging_BlockMDIOFetch(0, 2, 9, 9, 9, 0x12); }, "0,2,AF,,,0012"},
      {[] { HW_Logging_BlockFetch32(0, 3, 9, 9, 0x12); }, "0,3,AF,,,00000012"},
      {[] { HW_Logging_BlockFetch64(0, 3, 9, 9, 0x12); }, "0,3,AF,,,0000000000000012"},
      {[] { HW_Logging_Write32(4294967295u, 0, 0x534, 1); }, "4294967295,0,MW,000534,00000001"},
      {[] { HW_Logging_Read64(0, 0, 0x10, 1); }, "0,0,MR,000010,0000000000000001"},
      {[] { HW_Log(0, 0, "%s", "text"); }, "text"},
      {[] { HW_Log(4, 2, "%s", "text"); }, "text"},
      {[] { HW_LogMsg("a message"); }, "a message"},
      {[] { HW_LogMsg(nullptr); }, ""},
  };
  for (const auto& c : cases) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    ASSERT_NE(stream, nullptr);
    HW_EnableLogging(stream);
    c.write();
    // Flag 1 closes the stream, which completes buffer and size; the memory itself stays with the
    // test to free.
    HW_DisableLogging(1);
    // HW_EnableLogging itself writes the column headers and an empty line, so they precede the
    // line under test.
    EXPECT_EQ(std::string(buffer, size),
              std::string("adapter,phy,op,mmd,address,value,\n\n") + c.line + "\n");
    std::free(buffer);
  }
}

// A stream that counts what reaches it: writes (each a flush of its buffer)
// and closes.
struct Counted {
  int writes = 0;
  int closes = 0;
  std::string bytes;
  // At 64 KiB it holds the whole transcript, so the stream writes out only when flushed or closed.
  // It lives in the object, which must therefore outlive the stream.
  char buffer[1 << 16];

  FILE* open() {
    cookie_io_functions_t io{};
    // The lambdas capture nothing, so they convert to the plain function pointers the C interface
    // wants; the object comes back as the cookie.
    io.write = [](void* c, const char* data, size_t n) -> ssize_t {
      auto* self = static_cast<Counted*>(c);
      ++self->writes;
      self->bytes.append(data, n);
      return static_cast<ssize_t>(n);
    };
    io.close = [](void* c) {
      ++static_cast<Counted*>(c)->closes;
      return 0;
    };
    FILE* f = fopencookie(this, "w", io);
    if (f) setvbuf(f, buffer, _IOFBF, sizeof buffer);
    return f;
  }
};

TEST_F(RegisterLog, OnlyLogMsgFlushes) {
  Counted counted;
  FILE* stream = counted.open();
  ASSERT_NE(stream, nullptr);
  HW_EnableLogging(stream);
  mac_sequence();
  HW_Logging_WriteColumnHeaders();
  EXPECT_EQ(counted.writes, 0);
  HW_LogMsg("done");
  EXPECT_GT(counted.writes, 0);
  EXPECT_EQ(counted.bytes, golden("mac_access.log") +
                               "adapter,phy,op,mmd,address,value,\n\ndone\n");
  HW_DisableLogging(0);
  EXPECT_EQ(counted.closes, 0);
  EXPECT_EQ(HW_log, nullptr);
  EXPECT_EQ(loggingToFile, 0);
  std::fclose(stream);
  EXPECT_EQ(counted.closes, 1);
}

TEST_F(RegisterLog, LoggingOffWritesNothing) {
  Counted counted;
  FILE* stream = counted.open();
  ASSERT_NE(stream, nullptr);
  HW_EnableLogging(stream);
  HW_DisableLogging(0);
  // Pushes out the headers written on enabling, so that the baseline taken next includes them.
  std::fflush(stream);
  const std::string before = counted.bytes;
  const int writes = counted.writes;
  mac_sequence();
  HW_LogMsg("nothing");
  HW_Log(4, 2, "%s", "nothing");
  HW_Logging_WriteColumnHeaders();
  HW_Logging_Initialize();
  EXPECT_EQ(counted.writes, writes);
  // A line could sit in the buffer without a write having happened, so the bytes are compared
  // again after a flush.
  std::fflush(stream);
  EXPECT_EQ(counted.bytes, before);
  std::fclose(stream);

  // No stream given: logging stays off.
  HW_EnableLogging(nullptr);
  EXPECT_EQ(HW_log, nullptr);
  EXPECT_EQ(loggingToFile, 0);
}

TEST_F(RegisterLog, SwitchingNeverClosesAndCloseFlagClosesOnlyTheCallersStream) {
  Counted counted;
  FILE* stream = counted.open();
  ASSERT_NE(stream, nullptr);
  HW_EnableLogging(stream);
  std::fflush(stderr);
  testing::internal::CaptureStderr();
  HW_EnableLoggingStderr();
  EXPECT_EQ(loggingToFile, 0);
  EXPECT_EQ(counted.closes, 0);
  // The current stream is now stderr, so flag 1 must close neither it nor the earlier stream.
  HW_DisableLogging(1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(counted.closes, 0);
  EXPECT_NE(fcntl(2, F_GETFD), -1);

  // Enabling the same stream again writes the headers a second time, which is why they appear
  // twice below.
  HW_EnableLogging(stream);
  HW_Write32(0, 0, 0x534, 0x110);
  HW_DisableLogging(1);
  EXPECT_EQ(counted.closes, 1);
  EXPECT_EQ(counted.bytes,
            "adapter,phy,op,mmd,address,value,\n\nadapter,phy,op,mmd,address,value,\n\n"
            "0,0,MW,000534,00000110\n");
  EXPECT_EQ(HW_log, nullptr);
  // HW_Close leaves the log alone.
  HW_EnableLoggingStdout();
  HW_Close();
  EXPECT_EQ(HW_log, stdout);
  HW_DisableLogging(0);
}

TEST_F(RegisterLog, LoggingLeavesTheErrorState) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  ASSERT_NE(stream, nullptr);
  // Set before logging is enabled, so that enabling is covered as well as the two log calls.
  setError(34, "kept");
  HW_EnableLogging(stream);
  HW_LogMsg("x");
  HW_Logging_Write32(0, 0, 0, 0);
  EXPECT_EQ(HW_Fail(), 34u);
  EXPECT_EQ(error(), "kept");
  HW_DisableLogging(1);
  std::free(buffer);
}

}  // namespace
