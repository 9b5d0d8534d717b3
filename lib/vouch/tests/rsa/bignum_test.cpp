// The exported big-number family against Python's integers, and the pool's
// ownership and capacity rules.
#include <cstring>
#include <sstream>

#include "testsupport.h"
#include "vectors.h"

using namespace vouch_test;

namespace {

// Hex without leading zeros, "0" for zero (as Python's format(x, "x")).
std::string hex_of(const RsaLibNumber* x) {
  // Zero has no digits, so the string below would be empty and substr would throw on the npos it
  // was given.
  if (x->used == 0) return "0";
  // Four bytes for each 32-bit digit. 0x100000000 has two digits and gives 0000000100000000, which
  // is then cut to 100000000.
  Bytes b(4 * x->used);
  RsaLibBigNumInsertToUcharVectorBE(x, static_cast<unsigned>(b.size()), b.data());
  std::string s = to_hex(b);
  return s.substr(s.find_first_not_of('0'));
}

// Pads an odd length, so "100" is read as 0100. The result takes a pool slot that the caller must
// free.
RsaLibNumber* number(const std::string& hex) {
  std::string even = hex.size() % 2 ? "0" + hex : hex;
  Bytes b = from_hex(even);
  return RsaLibBigNumExtractFromUcharVectorBE(static_cast<unsigned>(b.size()), b.data());
}

class BigNum : public ::testing::Test {
 protected:
  // Both calls are needed: cleanup empties the slots but leaves the counters, which
  // init_all_globals() sets to 0.
  void SetUp() override {
    RsaLibBigNumCleanup();
    init_all_globals();
  }
  // Checks every case for leaks, so a case must free each number that no operation consumed.
  void TearDown() override { EXPECT_EQ(RsaLibCountBigNumInUse, 0) << "a number was left allocated"; }
};

TEST_F(BigNum, AgreesWithPythonIntegers) {
  {
    auto r = testsupport::run({"python3", ORACLE_SCRIPT, "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string op, a, b, m, want;
    int cases = 0;
    // Five fields separated by blanks. Since >> cannot read an empty field, "-" marks an absent
    // operand or an empty byte string.
    while (lines >> op >> a >> b >> m >> want) {
      SCOPED_TRACE(op + " " + a + " " + b + " " + m);
      ++cases;
      if (op == "extract") {
        Bytes bytes = a == "-" ? Bytes{} : from_hex(a);
        RsaLibNumber* x = RsaLibBigNumExtractFromUcharVectorBE(static_cast<unsigned>(bytes.size()), bytes.data());
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(hex_of(x), want);
        RsaLibBigNumFree(x);
        continue;
      }
      if (op == "insert") {
        RsaLibNumber* x = number(a);
        // Four guard bytes of 0xAA follow the requested length and must survive the call.
        Bytes out(std::stoul(b) + 4, 0xAA);
        RsaLibBigNumInsertToUcharVectorBE(x, static_cast<unsigned>(std::stoul(b)), out.data());
        EXPECT_EQ(to_hex(out.data(), std::stoul(b)), want == "-" ? "" : want);
        EXPECT_EQ(to_hex(out.data() + std::stoul(b), 4), "aaaaaaaa") << "wrote past the length";
        RsaLibBigNumFree(x);
        continue;
      }
      // Taken before the operands are made. After the result, y and mod are freed, the count
      // returns to this value only if the operation released x or handed its slot back as the
      // result. A leak leaves it one higher.
      const int32_t before = RsaLibCountBigNumInUse;
      RsaLibNumber* x = number(a);
      RsaLibNumber* y = b == "-" ? nullptr : number(b);
      RsaLibNumber* mod = m == "-" ? nullptr : number(m);
      RsaLibNumber* result = nullptr;
      if (op == "add") result = RsaLibBigNumAdd(x, y);
      else if (op == "sub") result = RsaLibBigNumSub(x, y);
      else if (op == "mul") result = RsaLibBigNumMultiply(x, y);
      else if (op == "mod") result = RsaLibBigNumMod(x, mod);
      else if (op == "exp") result = RsaLibBigNumExp(x, y, mod);
      else FAIL() << "unknown op";
      if (want == "none") {
        EXPECT_EQ(result, nullptr);
      } else {
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(hex_of(result), want);
        // Results must carry no leading zero digits, because comparison goes by the used count.
        EXPECT_TRUE(result->used == 0 || result->n[result->used - 1] != 0);
      }
      RsaLibBigNumFree(result);
      RsaLibBigNumFree(y);
      RsaLibBigNumFree(mod);
      EXPECT_EQ(RsaLibCountBigNumInUse, before) << "the first operand was not consumed exactly once";
    }
    // Without this, a script that printed nothing would let the case pass.
    EXPECT_GT(cases, 300);
  }
}

TEST_F(BigNum, PoolHoldsSevenNumbersOf129Digits) {
  // One digit over the capacity of a slot. 129 digits are 4128 bits or 516 bytes.
  EXPECT_EQ(RsaLibBigNumAlloc(130), nullptr);
  RsaLibNumber* held[7];
  for (auto& h : held) {
    h = RsaLibBigNumAlloc(129);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->capacity, 129);
    EXPECT_EQ(h->used, 0);
  }
  EXPECT_EQ(RsaLibCountBigNumInUse, 7);
  EXPECT_EQ(MaxBigNumInUse, 7);
  // The pool is full, so even one digit is refused, and the count must not move for a failed
  // request.
  EXPECT_EQ(RsaLibBigNumAlloc(1), nullptr);
  EXPECT_EQ(RsaLibBigNumSet(1), nullptr);
  EXPECT_EQ(RsaLibCountBigNumInUse, 7);

  // A pointer into the middle of a slot is not a number.
  RsaLibBigNumFree(reinterpret_cast<RsaLibNumber*>(&held[3]->n[5]));
  RsaLibBigNumFree(nullptr);
  EXPECT_EQ(RsaLibCountBigNumInUse, 7);
  // Still full, so the two calls above released no slot.
  EXPECT_EQ(RsaLibBigNumAlloc(1), nullptr);

  // The lowest free slot is reused, zeroed by the free.
  held[2]->n[0] = 0xDEADBEEF;
  held[2]->used = 1;
  RsaLibBigNumFree(held[2]);
  EXPECT_EQ(RsaLibCountBigNumInUse, 6);
  RsaLibNumber* again = RsaLibBigNumAlloc(4);
  // A request for four digits gets a whole slot, the lowest free one, and so the same address as
  // held[2]. The loop below therefore frees the new number too.
  EXPECT_EQ(again, held[2]);
  EXPECT_EQ(again->n[0], 0u);
  for (auto h : held) RsaLibBigNumFree(h);
  // This is a high-water mark: it stays at 7 after the slots are freed.
  EXPECT_EQ(MaxBigNumInUse, 7);

  // Cleanup frees every slot and leaves the counters.
  RsaLibNumber* one = RsaLibBigNumSet(1);
  RsaLibBigNumCleanup();
  // The slot is free but the count still says 1. The next number lands in the same slot, which
  // proves the release, and init_all_globals() then corrects the count that TearDown checks.
  EXPECT_EQ(RsaLibCountBigNumInUse, 1);
  EXPECT_EQ(RsaLibBigNumSet(2), one);
  init_all_globals();
  EXPECT_EQ(RsaLibCountBigNumInUse, 0);
  EXPECT_EQ(MaxBigNumInUse, 0);
  // Empties the slot that still holds the 2, as resetting the counters does not concern the slots
  // here.
  RsaLibBigNumCleanup();
}

TEST_F(BigNum, MakingAndReadingNumbers) {
  RsaLibNumber* zero = RsaLibBigNumExtractFromUcharVectorBE(0, nullptr);
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->used, 0);
  // Five bytes span two digits, but the upper one is zero and is not counted, so used is 1.
  const unsigned char five[] = {0, 0, 0, 0, 1};
  RsaLibNumber* one = RsaLibBigNumExtractFromUcharVectorBE(5, five);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->used, 1);
  EXPECT_EQ(one->n[0], 1u);
  Bytes too_long(517, 1);  // 130 digits
  EXPECT_EQ(RsaLibBigNumExtractFromUcharVectorBE(517, too_long.data()), nullptr);
  // Rounding up to digits as (length + 3) / 4 would wrap to 0 in 32 bits. Such a length must still
  // give no number.
  EXPECT_EQ(RsaLibBigNumExtractFromUcharVectorBE(0xFFFFFFFE, too_long.data()), nullptr);

  RsaLibNumber* x = RsaLibBigNumSet(0x0102);
  unsigned char out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  // A length shorter than the number keeps the low bytes: 0x0102 in one byte is 02. A longer one
  // is padded with zeros in front.
  RsaLibBigNumInsertToUcharVectorBE(x, 1, out);
  EXPECT_EQ(to_hex(out, 4), "02aaaaaa");
  RsaLibBigNumInsertToUcharVectorBE(x, 4, out);
  EXPECT_EQ(to_hex(out, 4), "00000102");
  RsaLibBigNumInsertToUcharVectorBE(nullptr, 4, out);
  EXPECT_EQ(to_hex(out, 4), "00000102");

  // Digits run from least to most significant, so the two zeros are the upper ones and are
  // dropped.
  const uint32_t digits[] = {7, 0, 0};
  RsaLibNumber* init = RsaLibBigNumInitialize(3, digits);
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(init->used, 1);
  // The count must be refused before the digits are read, as the array holds only three.
  EXPECT_EQ(RsaLibBigNumInitialize(130, digits), nullptr);
  RsaLibNumber* set0 = RsaLibBigNumSet(0);
  EXPECT_EQ(set0->used, 0);
  RsaLibNumber* copy = RsaLibBigNumCopy(x);
  EXPECT_TRUE(RsaLibBigNumEqual(copy, x));
  EXPECT_NE(copy, x);
  EXPECT_EQ(RsaLibBigNumCopy(nullptr), nullptr);
  for (RsaLibNumber* n : {zero, one, x, init, set0, copy}) RsaLibBigNumFree(n);
}

TEST_F(BigNum, Comparisons) {
  const uint32_t three[] = {1, 2, 3};
  RsaLibNumber* big = RsaLibBigNumInitialize(3, three);
  RsaLibNumber* small = RsaLibBigNumSet(9);
  RsaLibNumber* zero = RsaLibBigNumSet(0);
  // Different used counts decide alone, here 3 - 1 = 2. With equal counts the digits decide and
  // the answer is 1 or -1, so callers may rely on the sign only.
  EXPECT_EQ(RsaLibBigNumCompare(big, small), 2);  // the difference of the used counts
  EXPECT_EQ(RsaLibBigNumCompare(small, big), -2);
  // Null gives 0, the same answer as equality. RsaLibBigNumEqual tells the two apart, as it
  // answers 0 for null.
  EXPECT_EQ(RsaLibBigNumCompare(big, nullptr), 0);
  EXPECT_EQ(RsaLibBigNumCompare(small, small), 0);
  RsaLibNumber* ten = RsaLibBigNumSet(10);
  EXPECT_EQ(RsaLibBigNumCompare(small, ten), -1);
  EXPECT_EQ(RsaLibBigNumCompare(ten, small), 1);

  EXPECT_EQ(RsaLibBigNumCompareInt(nullptr, 1), 0);
  EXPECT_EQ(RsaLibBigNumCompareInt(zero, 1), -1);
  EXPECT_EQ(RsaLibBigNumCompareInt(zero, 0), 0);
  EXPECT_EQ(RsaLibBigNumCompareInt(small, 8), 1);
  EXPECT_EQ(RsaLibBigNumCompareInt(small, 9), 0);
  EXPECT_EQ(RsaLibBigNumCompareInt(small, 10), -1);
  // A number of more than one digit exceeds any 32-bit value.
  EXPECT_EQ(RsaLibBigNumCompareInt(big, 0xFFFFFFFF), 1);

  EXPECT_EQ(RsaLibBigNumEqual(small, nullptr), 0);
  EXPECT_EQ(RsaLibBigNumEqual(small, ten), 0);
  for (RsaLibNumber* n : {big, small, zero, ten}) RsaLibBigNumFree(n);
}

TEST_F(BigNum, OperationsConsumeTheirFirstOperand) {
  // 5 - 7 releases the 5 and gives no number.
  RsaLibNumber* five = RsaLibBigNumSet(5);
  RsaLibNumber* seven = RsaLibBigNumSet(7);
  EXPECT_EQ(RsaLibCountBigNumInUse, 2);
  EXPECT_EQ(RsaLibBigNumSub(five, seven), nullptr);
  EXPECT_EQ(RsaLibCountBigNumInUse, 1);
  // The second operand is only borrowed: it keeps its slot and value, and the caller still frees
  // it.
  EXPECT_EQ(seven->n[0], 7u);

  // In place: the same pointer comes back.
  RsaLibNumber* x = RsaLibBigNumSet(0xFFFFFFFF);
  // The carry needs a second digit. The subtraction that follows borrows it back, and the next one
  // brings the number to zero with no digits.
  EXPECT_EQ(RsaLibBigNumAddInt(x, 1), x);
  EXPECT_EQ(hex_of(x), "100000000");
  EXPECT_EQ(RsaLibBigNumSubInt(x, 1), x);
  EXPECT_EQ(hex_of(x), "ffffffff");
  EXPECT_EQ(RsaLibBigNumSubInt(x, 0xFFFFFFFF), x);
  EXPECT_EQ(x->used, 0);
  // Adding to zero must create the first digit, as used was 0.
  EXPECT_EQ(RsaLibBigNumAddInt(x, 3), x);
  EXPECT_EQ(x->used, 1);
  EXPECT_EQ(RsaLibBigNumSubInt(x, 4), nullptr);  // below w: released
  EXPECT_EQ(RsaLibCountBigNumInUse, 1);

  // The largest number a slot can hold. The carry has no digit to go to, so the sum fails and the
  // operand is released.
  std::vector<uint32_t> ones(129, 0xFFFFFFFF);
  RsaLibNumber* full = RsaLibBigNumInitialize(129, ones.data());
  EXPECT_EQ(RsaLibBigNumAddInt(full, 1), nullptr);  // carry out of 129 digits
  EXPECT_EQ(RsaLibCountBigNumInUse, 1);

  // A missing second operand releases the first.
  for (auto op : {RsaLibBigNumAdd, RsaLibBigNumSub, RsaLibBigNumMultiply, RsaLibBigNumMod}) {
    EXPECT_EQ(op(RsaLibBigNumSet(3), nullptr), nullptr);
    EXPECT_EQ(RsaLibCountBigNumInUse, 1);
  }
  // With no first operand there is nothing to release, and seven must stay allocated for the free
  // below.
  EXPECT_EQ(RsaLibBigNumAdd(nullptr, seven), nullptr);
  EXPECT_EQ(RsaLibBigNumAddInt(nullptr, 1), nullptr);
  EXPECT_EQ(RsaLibBigNumExp(nullptr, seven, seven), nullptr);
  RsaLibBigNumFree(seven);
}

TEST_F(BigNum, ModOfAShortNumberAndOfAMultiple) {
  const uint32_t m_digits[] = {0x12345678, 0x9abcdef0};
  RsaLibNumber* m = RsaLibBigNumInitialize(2, m_digits);
  RsaLibNumber* shorter = RsaLibBigNumSet(0xFFFFFFFF);
  // The dividend has fewer digits than the modulus, so it comes back untouched in its own slot.
  EXPECT_EQ(RsaLibBigNumMod(shorter, m), shorter);
  EXPECT_EQ(hex_of(shorter), "ffffffff");
  // Multiply consumes its first operand, so it gets a copy and m stays usable. The cube of m then
  // leaves remainder zero, which must have no digits.
  RsaLibNumber* multiple = RsaLibBigNumMultiply(RsaLibBigNumCopy(m), m);
  multiple = RsaLibBigNumMultiply(multiple, m);
  RsaLibNumber* reduced = RsaLibBigNumMod(multiple, m);
  ASSERT_NE(reduced, nullptr);
  EXPECT_EQ(reduced->used, 0);
  for (RsaLibNumber* n : {m, shorter, reduced}) RsaLibBigNumFree(n);

  RsaLibModEngine engine;
  RsaLibNumber* zero = RsaLibBigNumSet(0);
  EXPECT_EQ(RsaLibBigNumInitModEngine(&engine, zero), 0);
  // A failed set-up must still clear the divisor, since engine was never initialised and is
  // destructed below.
  EXPECT_EQ(engine.divisor, nullptr);
  // The dividend is consumed on failure too. Nothing here keeps its pointer, so otherwise TearDown
  // would find it.
  EXPECT_EQ(RsaLibBigNumModEngine(RsaLibBigNumSet(4), &engine), nullptr);
  EXPECT_EQ(RsaLibBigNumModEngine(RsaLibBigNumSet(4), nullptr), nullptr);
  RsaLibBigNumDestructModEngine(&engine);
  RsaLibBigNumFree(zero);
}

TEST_F(BigNum, EngineNormalisesTheModulus) {
  RsaLibNumber* m = RsaLibBigNumSet(0x00012345);  // 15 leading zero bits
  RsaLibModEngine engine;
  ASSERT_EQ(RsaLibBigNumInitModEngine(&engine, m), 1);
  EXPECT_EQ(engine.shift, 15u);
  // The shift brings the highest set bit to bit 31: 0x00012345 becomes 0x91A28000. The modulus has
  // no second digit, so second_digit is 0.
  EXPECT_EQ(engine.top_digit, 0x00012345u << 15);
  EXPECT_EQ(engine.second_digit, 0u);
  // One slot is m, the other the divisor that the engine owns until it is destructed.
  EXPECT_EQ(RsaLibCountBigNumInUse, 2);
  RsaLibBigNumDestructModEngine(&engine);
  EXPECT_EQ(engine.divisor, nullptr);
  RsaLibBigNumDestructModEngine(&engine);  // empty: nothing
  EXPECT_EQ(RsaLibCountBigNumInUse, 1);
  RsaLibBigNumFree(m);
}

TEST_F(BigNum, ExpWithExponentZeroGivesNoNumberAndReleasesTheBase) {
  RsaLibNumber* e = RsaLibBigNumSet(0);
  RsaLibNumber* m = RsaLibBigNumSet(13);
  RsaLibNumber* b = RsaLibBigNumSet(7);
  const int32_t before = RsaLibCountBigNumInUse;
  EXPECT_EQ(RsaLibBigNumExp(b, e, m), nullptr);
  EXPECT_EQ(RsaLibCountBigNumInUse, before - 1);
  // Exponent 1 gives the base unreduced.
  RsaLibNumber* one = RsaLibBigNumSet(1);
  RsaLibNumber* r = RsaLibBigNumExp(RsaLibBigNumSet(20), one, m);
  ASSERT_NE(r, nullptr);
  // 20 is 0x14; reduced by 13 it would be 7.
  EXPECT_EQ(hex_of(r), "14");
  for (RsaLibNumber* n : {e, m, one, r}) RsaLibBigNumFree(n);
}

// A dividend of 129 digits fills its slot; reducing it must not touch the
// neighbouring slots (the pool is one array, so a write past the slot lands
// in the next number's header and digits).
TEST_F(BigNum, DividendFillingItsSlotWritesOnlyItsSlot) {
  // Python works out the expected remainder of the same two values that are built by hand below.
  auto r = testsupport::run({"python3", "-c",
                             "x=(1<<4128)-12345; m=(1<<2047)+987654321; print(format(x%m,'x'))"});
  ASSERT_EQ(r.status, 0);
  RsaLibNumber* before = RsaLibBigNumSet(0x11111111);
  std::vector<uint32_t> digits(129, 0xFFFFFFFF);
  // 2^4128 - 12345 is 129 digits of all ones less 12344, which affects the lowest digit alone.
  digits[0] = 0xFFFFFFFF - 12344;
  RsaLibNumber* x = RsaLibBigNumInitialize(129, digits.data());
  RsaLibNumber* after = RsaLibBigNumSet(0x22222222);
  // The check depends on x lying directly between the two marker numbers. That holds because SetUp
  // emptied the pool and slots are given out from the lowest.
  ASSERT_EQ(before + 1, x);
  ASSERT_EQ(x + 1, after);
  Bytes m_bytes(256, 0);
  m_bytes[0] = 0x80;
  // Puts 987654321 into the last four bytes, lowest byte last. With the 0x80 in front, m is 2^2047
  // + 987654321.
  for (int i = 0; i < 4; ++i) m_bytes[255 - i] = static_cast<unsigned char>(987654321u >> (8 * i));
  RsaLibNumber* m = RsaLibBigNumExtractFromUcharVectorBE(256, m_bytes.data());
  RsaLibNumber* rem = RsaLibBigNumMod(x, m);
  ASSERT_EQ(rem, x);
  // Drops the newline that print adds.
  EXPECT_EQ(hex_of(rem), r.out.substr(0, r.out.size() - 1));
  for (RsaLibNumber* n : {before, after}) {
    EXPECT_EQ(n->capacity, 129);
    EXPECT_EQ(n->used, 1);
    // The markers use one digit each, so any other digit that is not zero was written from
    // outside.
    for (int i = 1; i < 129; ++i) ASSERT_EQ(n->n[i], 0u) << i;
  }
  EXPECT_EQ(before->n[0], 0x11111111u);
  EXPECT_EQ(after->n[0], 0x22222222u);
  for (RsaLibNumber* n : {before, rem, after, m}) RsaLibBigNumFree(n);
}

}  // namespace
