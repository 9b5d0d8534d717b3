// BAR accesses must be single loads and stores of their width: no byte or
// word moves, no copy loop, no memcpy call in the two access functions.
// (Sanitizer builds add byte-wide shadow checks, so this runs unsanitized.)
#include <regex>
#include <sstream>

#include "testsupport.h"

namespace {

// The disassembly of one function of the library.
std::string body_of(const std::string& function) {
  auto r = testsupport::run({"objdump", "-d", "--no-show-raw-insn", BARMAP_SO});
  std::string start = "<" + function + ">:";
  auto at = r.out.find(start);
  if (at == std::string::npos) return "";
  auto end = r.out.find("\n\n", at);
  return r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(Codegen, BarAccessesAreSingleWidthMoves) {
  const std::regex narrow(R"(\b(movz[bw]\w*|movs[bw]\w*|mov[bw]\s|rep|call\s.*memcpy))");
  const std::regex load32(R"(\bmov\s+[^,]*\(%r\w+(,%r\w+,1)?\),%e\w+)");
  const std::regex load64(R"(\bmov\s+[^,]*\(%r\w+(,%r\w+,1)?\),%r\w+)");
  const std::regex store32(R"(\bmov\s+%e\w+,[^,]*\(%r\w+(,%r\w+,1)?\))");
  const std::regex store64(R"(\bmov\s+%r\w+,[^,]*\(%r\w+(,%r\w+,1)?\))");

  std::string read = body_of("pci_device_read_bar");
  std::string write = body_of("pci_device_write_bar");
  ASSERT_FALSE(read.empty());
  ASSERT_FALSE(write.empty());
  EXPECT_FALSE(std::regex_search(read, narrow)) << read;
  EXPECT_FALSE(std::regex_search(write, narrow)) << write;
  EXPECT_TRUE(std::regex_search(read, load32)) << read;
  EXPECT_TRUE(std::regex_search(read, load64)) << read;
  EXPECT_TRUE(std::regex_search(write, store32)) << write;
  EXPECT_TRUE(std::regex_search(write, store64)) << write;
}

}  // namespace
