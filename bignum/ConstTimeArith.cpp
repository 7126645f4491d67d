// Constant-time comparisons, selections and the full product, for secret values: key-generation
// primes and the values derived from them. Every loop runs over the given digit count and every
// carry, borrow and choice is computed arithmetically, so neither a branch nor a memory address
// depends on the digits.
#include "bignum/BigNumInternal.h"
#include "bignum/ConstTimeLinear.h"
#include "bignum/ConstantTime.h"

namespace Rsa {

Digit BNLess(const Digit* a, const Digit* b, unsigned digits) {
  BN_ASSERT(digits <= 2 * ScratchDigits);
  return ConstantTime::Borrow(a, b, digits);
}

Digit BNEqual(const Digit* a, const Digit* b, unsigned digits) {
  Digit diff = 0;
  for (unsigned i = 0; i < digits; ++i) diff |= a[i] ^ b[i];
  return ConstantTime::MaskIsZero(diff) & 1;
}

Digit BNIsZeroConstTime(const Digit* a, unsigned digits) {
  Digit any = 0;
  for (unsigned i = 0; i < digits; ++i) any |= a[i];
  return ConstantTime::MaskIsZero(any) & 1;
}

unsigned BNDigitsConstTime(const Digit* a, unsigned digits) {
  // Scans every digit: the count is the index of the last non-zero digit seen, plus one.
  Digit count = 0;
  for (unsigned i = 0; i < digits; ++i) {
    const Digit nonZero = ~ConstantTime::MaskIsZero(a[i]);
    count = ConstantTime::Select(nonZero, Digit(i + 1), count);
  }
  return count;
}

void BNSelect(Digit* a, Digit bit, const Digit* b, const Digit* c, unsigned digits) {
  BN_ASSERT(bit <= 1);
  const Digit mask = ConstantTime::MaskFromBit(bit);
  for (unsigned i = 0; i < digits; ++i) a[i] = ConstantTime::Select(mask, b[i], c[i]);
}

void BNSwap(Digit* a, Digit* b, Digit bit, unsigned digits) {
  BN_ASSERT(bit <= 1);
  const Digit mask = ConstantTime::MaskFromBit(bit);
  for (unsigned i = 0; i < digits; ++i) {
    const Digit t = mask & (a[i] ^ b[i]);
    a[i] ^= t;
    b[i] ^= t;
  }
}

// Schoolbook rows over every digit of both operands, 64-bit column sums.
void BNMultConstTime(Digit* a, const Digit* b, const Digit* c, unsigned digits) {
  BN_ASSERT(digits <= ScratchDigits);
  Digit t[2 * ScratchDigits];
  for (unsigned i = 0; i < 2 * digits; ++i) t[i] = 0;
  for (unsigned i = 0; i < digits; ++i) {
    std::uint64_t carry = 0;
    const std::uint64_t bi = b[i];
    for (unsigned j = 0; j < digits; ++j) {
      carry += bi * c[j] + t[i + j];
      t[i + j] = Digit(carry);
      carry >>= 32;
    }
    t[i + digits] = Digit(carry);
  }
  BNAssign(a, t, 2 * digits);
  BNWipe(t, 0, sizeof t);
}

namespace {

// All ones when x < y, for values below 2^31.
std::uint32_t MaskBelow(std::uint32_t x, std::uint32_t y) {
  return ConstantTime::ValueBarrier(std::uint32_t(0) - ((x - y) >> 31));
}

// Barrett-style division by a small m: the digits are taken 16 bits at a time, so the running value
// v = r * 2^16 + chunk stays below 2^29, and floor(v / m) is (v * ceil(2^36 / m)) >> 36 or one more
// (the product stays below 2^64), which a masked correction settles. Every digit is read, whatever
// the value, and nothing divides by a secret.
Digit ModSmallDigit(const Digit* b, Digit m, unsigned digits) {
  const std::uint64_t reciprocal = ((std::uint64_t{1} << 36) + m - 1) / m;
  std::uint32_t r = 0;
  for (unsigned i = digits; i-- > 0;) {
    for (int half = 1; half >= 0; --half) {
      const std::uint32_t v = (r << 16) | ((b[i] >> (16 * half)) & 0xFFFFu);
      const auto quotient = std::uint32_t((v * reciprocal) >> 36);
      std::uint32_t rest = v - quotient * m;  // v mod m, or v mod m - m when the estimate is one high
      rest += m & ConstantTime::MaskFromBit<std::uint32_t>(rest >> 31);
      rest -= m & ~MaskBelow(rest, m);
      r = rest;
    }
  }
  return Digit(r);
}

}  // namespace

// Below 2^13 by 16-bit steps (ModSmallDigit, a sixteenth of the steps: the prime search's sieve calls
// it for every table prime); otherwise one bit at a time from the top: r stays below m, so 2r + bit is
// below 2m and one masked subtraction brings it back. No division, whose time could follow the
// dividend.
Digit BNModDigit(const Digit* b, Digit m, unsigned digits) {
  BN_ASSERT(m > 0);
  if (m < (Digit{1} << 13)) return ModSmallDigit(b, m, digits);
  std::uint64_t r = 0;
  for (unsigned i = digits; i-- > 0;) {
    for (int bit = 31; bit >= 0; --bit) {
      r = (r << 1) | ((b[i] >> bit) & 1);
      const std::uint64_t below = (r - m) >> 63;  // 1 when r < m (r < 2m < 2^33)
      r -= m & (below - 1);
    }
  }
  return Digit(r);
}

unsigned DigitBitsConstTime(Digit x) {
  unsigned bits = 0;
  for (unsigned b = 0; b < 32; ++b) bits += (x >> b) != 0;
  return bits;
}

// The top significant digit picked under masks, then its bits counted.
unsigned BNBitsConstTime(const Digit* a, unsigned digits) {
  const unsigned significant = BNDigitsConstTime(a, digits);
  Digit top = 0;
  for (unsigned i = 0; i < digits; ++i) top |= a[i] & ConstantTime::MaskEqual<Digit>(i + 1, significant);
  return 32 * significant - 32 + DigitBitsConstTime(top) + 32 * (significant == 0);
}

void BNRShiftSecretCount(Digit* a, unsigned s, unsigned digits) {
  BN_ASSERT(digits == 0 || s < 32 * digits);
  // Upward, each digit reads only digits above it, which this pass has not written yet.
  for (unsigned j = 0; (1u << j) < digits; ++j) {
    const unsigned whole = 1u << j;
    const Digit mask = ConstantTime::MaskFromBit<Digit>((s >> (5 + j)) & 1);
    for (unsigned i = 0; i < digits; ++i) {
      const Digit moved = i + whole < digits ? a[i + whole] : 0;
      a[i] = ConstantTime::Select(mask, moved, a[i]);
    }
  }
  for (unsigned bit = 0; bit < 5; ++bit) {
    const unsigned k = 1u << bit;
    const Digit mask = ConstantTime::MaskFromBit<Digit>((s >> bit) & 1);
    for (unsigned i = 0; i < digits; ++i) {
      const Digit above = i + 1 < digits ? a[i + 1] : 0;
      a[i] = ConstantTime::Select(mask, (a[i] >> k) | (above << (32 - k)), a[i]);
    }
  }
}

Digit BNMultDigitAdd(Digit* a, const Digit* b, Digit m, Digit c, unsigned digits) {
  std::uint64_t carry = c;
  for (unsigned i = 0; i < digits; ++i) {
    carry += std::uint64_t(b[i]) * m;
    a[i] = Digit(carry);
    carry >>= 32;
  }
  return Digit(carry);
}

// Exact division from the low end: with inv = 1/m mod 2^32, each quotient digit is the remaining low
// digit times inv, and its product by m takes that digit to zero and borrows its high half from the
// digit above.
void BNDivExactDigit(Digit* a, const Digit* b, Digit m, unsigned digits) {
  BN_ASSERT((m & 1) == 1);
  Digit inv = m;  // right in the low 3 bits for odd m; each step doubles that
  for (int i = 0; i < 4; ++i) inv *= 2 - m * inv;
  Digit borrow = 0;  // at most m: the high half of a product by m is below m, plus one
  for (unsigned i = 0; i < digits; ++i) {
    const std::uint64_t rest = std::uint64_t(b[i]) - borrow;
    const Digit q = Digit(rest) * inv;
    a[i] = q;
    borrow = Digit((std::uint64_t(q) * m) >> 32) + Digit(rest >> 63);
  }
}

}  // namespace Rsa
