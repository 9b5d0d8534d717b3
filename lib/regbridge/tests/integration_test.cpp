// The real libregbridge.so, loaded as imagewright loads it (RTLD_NOW |
// RTLD_DEEPBIND), over the real libbarmap on a fake PCI tree inside
// tests/nsrun.  BAR files are plain files here, so what the plug-in stores
// can be read back from them.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fakepci.h"
#include "regbridge.h"
#include "vendor_ids.h"
#include "testsupport.h"

namespace {

using regtest::kOtherVendor;
using regtest::kVendor;

// SetUp() loads the shared object, and each test then builds a PCI tree and calls the plug-in
// through PLUGIN, which looks the function up by name in the loaded handle. What the calls did is
// checked through their return values, the failure code and text, and the bytes in the tree's
// resource files. HW_Initialize() has to follow fakepci::build(), since it finds its adapters in
// that tree.
class Loaded : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS_NSRUN();
    handle_ = dlopen(REGBRIDGE_SO, RTLD_NOW | RTLD_DEEPBIND);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    // TearDown() also runs after a skipped SetUp() or a failed dlopen(), and the handle is null
    // then. HW_Close() has to come before dlclose(), which may unmap the code it runs.
    if (handle_) {
      fn<decltype(&HW_Close)>("HW_Close")();
      dlclose(handle_);
    }
    fakepci::clear();
  }
  template <typename F>
  F fn(const char* name) {
    void* f = dlsym(handle_, name);
    EXPECT_NE(f, nullptr) << name;
    return reinterpret_cast<F>(f);
  }
// decltype takes the signature from the header without using the function, so arguments are
// type-checked while the test needs no link to the library.
#define PLUGIN(name) fn<decltype(&name)>(#name)

  void* handle_ = nullptr;
};

// `ours` functions of the vendor at 0000:10:00.0 on, the first `others`
// odd-numbered buses going to another vendor.
std::vector<fakepci::Function> controllers(int ours, int others) {
  std::vector<fakepci::Function> tree;
  // The total is fixed before the loop because `others` is counted down inside it.
  const int total = ours + others;
  for (int i = 0; i < total; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "0000:%02x:00.0", 0x10 + i);
    // The && keeps even buses from using up `others`. With controllers(8, 3), buses 11, 13 and 15
    // go to the other vendor, while 17 and 19 remain ours.
    tree.push_back(fakepci::nic(name, i % 2 && others-- > 0 ? kOtherVendor : kVendor, 0x00B1));
  }
  return tree;
}

uint32_t file_word(const std::string& function, const char* leaf, uint32_t offset) {
  std::string bytes = testsupport::read_file(fakepci::path(function, leaf));
  uint32_t v = 0;
  // The word is copied in the host's byte order. A file that ends before offset + 4 gives 0, so a
  // comparison with 0 would prove nothing.
  if (bytes.size() >= offset + 4u) std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

TEST_F(Loaded, EightControllersAreAdaptersNineAreRefused) {
  fakepci::build(controllers(8, 3));
  ASSERT_EQ(PLUGIN(HW_Initialize)(), 1u) << PLUGIN(HW_Error)();
  EXPECT_EQ(PLUGIN(HW_NumberOfDevices)(), 8u);
  char** list = PLUGIN(HW_DeviceList)();
  ASSERT_NE(list, nullptr);
  // In address order, the other vendor's functions left out.
  EXPECT_STREQ(list[0], "0000-10:00.0");
  EXPECT_STREQ(list[1], "0000-12:00.0");
  // The vendor's buses are 10, 12, 14, 16, 17, 18, 19 and 1A, which puts 1A at index 7.
  EXPECT_STREQ(list[7], "0000-1A:00.0");
  EXPECT_EQ(PLUGIN(HW_DeviceNumber)("0000-1A:00.0"), 7u);
  PLUGIN(HW_Close)();

  fakepci::build(controllers(9, 0));
  EXPECT_EQ(PLUGIN(HW_Initialize)(), 0u);
  EXPECT_EQ(PLUGIN(HW_Fail)(), 36u);
  EXPECT_STREQ(PLUGIN(HW_Error)(), "Exceeded the allowable number of adapters in HW_Initialize()");
  // One controller too many fails the whole initialisation: the first eight are not kept.
  EXPECT_EQ(PLUGIN(HW_NumberOfDevices)(), 0u);
  EXPECT_EQ(PLUGIN(HW_DeviceList)(), nullptr);
}

TEST_F(Loaded, RegistersReachTheMappedBar) {
  fakepci::build({fakepci::nic("0000:01:00.0", kOtherVendor, 0x1234),
                  fakepci::nic("0000:03:00.0", kVendor, 0x00B1)});
  ASSERT_EQ(PLUGIN(HW_Initialize)(), 1u);
  ASSERT_EQ(PLUGIN(HW_Open)("0000-03:00.0"), 1u) << PLUGIN(HW_Error)();
  const std::string fn03 = "0000:03:00.0";

  PLUGIN(HW_API_Write32)(0, 0x0534, 0x12345678);
  PLUGIN(HW_Write8)(0, 0, 0x0534, 0xAB);
  // The last eight bytes of the 0x20000-byte BAR, so the access ends exactly at its edge.
  PLUGIN(HW_Write64)(0, 0, 0x1FFF8, 0x1122334455667788ull);
  // The byte write replaced only the lowest byte of 0x12345678.
  EXPECT_EQ(file_word(fn03, "resource0", 0x0534), 0x123456ABu);
  EXPECT_EQ(file_word(fn03, "resource0", 0x1FFF8), 0x55667788u);
  EXPECT_EQ(file_word(fn03, "resource0", 0x1FFFC), 0x11223344u);
  EXPECT_EQ(PLUGIN(HW_API_Read32)(0, 0x0534), 0x123456ABu);
  EXPECT_EQ(PLUGIN(HW_Fail)(), 0u);

  // Outside BAR 0: refused by libbarmap, reported, nothing touched.
  EXPECT_EQ(PLUGIN(HW_Read32)(0, 0, 0x20000), 0xFFFFFFFFu);
  EXPECT_EQ(PLUGIN(HW_Fail)(), 21u);
  EXPECT_STREQ(PLUGIN(HW_Error)(), "Unable to read data from 0 in HW_Read32_Abstracted()\n");
  // Eight bytes from 0x1FFFC would end at 0x20004. The write is refused as a whole, so the half
  // that would fit is not stored either.
  PLUGIN(HW_Write64)(0, 0, 0x1FFFC, 1);
  EXPECT_EQ(PLUGIN(HW_Fail)(), 21u);
  EXPECT_EQ(file_word(fn03, "resource0", 0x1FFFC), 0x11223344u);
  EXPECT_EQ(testsupport::read_file(fakepci::path(fn03, "resource0")).size(), 0x20000u);

  // BAR 4 is mapped for each copy.
  {
    std::FILE* f = std::fopen(fakepci::path(fn03, "resource4").c_str(), "r+");
    ASSERT_NE(f, nullptr);
    const uint32_t words[3] = {0xA0, 0xA1, 0xA2};
    // 0x3FF4 + 3 * 4 = 0x4000, so these are the last three words of BAR 4.
    std::fseek(f, 0x3FF4, SEEK_SET);
    std::fwrite(words, 4, 3, f);
    std::fclose(f);
  }
  const int fds = testsupport::count_open_fds();
  uint32_t copy[3] = {};
  PLUGIN(HW_Read_BAR4)(0, 0, copy, 0x3FF4, 3);
  EXPECT_EQ(PLUGIN(HW_Fail)(), 0u) << PLUGIN(HW_Error)();
  EXPECT_EQ(copy[0], 0xA0u);
  EXPECT_EQ(copy[2], 0xA2u);
  PLUGIN(HW_Read_BAR4)(0, 0, copy, 0x3FF8, 3);
  EXPECT_EQ(PLUGIN(HW_Fail)(), 21u);
  // Two of the three words from 0x3FF8 fit. The message names the address of the third, 0x3FF8 + 8
  // = 0x4000.
  EXPECT_STREQ(PLUGIN(HW_Error)(), "Failed to read BAR4 from address 0x00004000");
  // The mapping made for a copy leaves no descriptor open, neither after the successful copy nor
  // after the failed one.
  EXPECT_EQ(testsupport::count_open_fds(), fds);

  EXPECT_EQ(PLUGIN(HW_CloseAdapter)(0), 1u);
  EXPECT_EQ(PLUGIN(HW_API_Read32)(0, 0x0534), 0xFFFFFFFFu);
  EXPECT_EQ(PLUGIN(HW_Fail)(), 34u);
}

TEST_F(Loaded, NoControllerOfTheVendor) {
  fakepci::build({fakepci::nic("0000:03:00.0", kOtherVendor, 0x1234)});
  EXPECT_EQ(PLUGIN(HW_Initialize)(), 0u);
  EXPECT_EQ(PLUGIN(HW_Fail)(), 35u);
  EXPECT_STREQ(PLUGIN(HW_Error)(), "Cannot find devices in HW_Initialize()");
}

}  // namespace
