/*
 * Implements the DigitsGmp.h helpers: conversion between little-endian 32-bit digit arrays and GMP
 * integers, hex text for failure messages, operand generation by shape, and guard-fenced runs.
 * OperandSource draws every value from its one engine, so a seed fixes each count, shape and digit
 * in call order.
 */
#include "support/DigitsGmp.h"

#include <cstdio>

namespace Testing {

namespace {
constexpr Digit GuardDigit = 0xA5C3E1F7u;
}

Mpz::Mpz(const Digit* a, unsigned digits) {
  mpz_init(FValue);
  // Order -1 with native byte order makes a[0] the least significant digit; zero digits leave the
  // value 0 set by mpz_init.
  if (digits > 0) mpz_import(FValue, digits, -1, sizeof(Digit), 0, 0, a);
}

Digits Mpz::ToDigits(unsigned digits) const {
  Digits out(digits, 0);
  Mpz low;
  // Reducing modulo 2^(32*digits) first truncates a value wider than the array to its low digits.
  mpz_fdiv_r_2exp(low, FValue, 32ul * digits);
  std::size_t count = 0;
  if (low.Sign() != 0) {
    // One digit of slack keeps the export in bounds; digits above the exported count stay zero,
    // and zero itself is skipped because it exports nothing.
    Digits all((mpz_sizeinbase(low, 2) + 31) / 32 + 1, 0);
    mpz_export(all.data(), &count, -1, sizeof(Digit), 0, 0, low);
    for (std::size_t i = 0; i < count && i < digits; ++i) out[i] = all[i];
  }
  return out;
}

bool Mpz::FitsIn(unsigned digits) const {
  return Sign() >= 0 && (Sign() == 0 || mpz_sizeinbase(FValue, 2) <= 32ul * digits);
}

std::string Mpz::Bytes() const {
  // Zero has sizeinbase 1, so one byte is reserved; the export then reports count 0 and the resize
  // leaves the string empty.
  std::string out((mpz_sizeinbase(FValue, 2) + 7) / 8, '\0');
  std::size_t count = 0;
  mpz_export(out.data(), &count, 1, 1, 1, 0, FValue);
  out.resize(count);
  return out;
}

std::string Mpz::Hex() const {
  char* text = mpz_get_str(nullptr, 16, FValue);
  std::string s(text);
  void (*freeFn)(void*, std::size_t);
  // The text was allocated by GMP, so it is released through GMP's own free function, which takes
  // the size including the terminator.
  mp_get_memory_functions(nullptr, nullptr, &freeFn);
  freeFn(text, s.size() + 1);
  return "0x" + s;
}

bool operator==(const Mpz& x, const Mpz& y) { return mpz_cmp(x, y) == 0; }

std::string Hex(const Digit* a, unsigned digits) {
  std::string s = "[";
  char part[16];
  for (unsigned i = digits; i-- > 0;) {
    std::snprintf(part, sizeof part, "%08x", a[i]);
    s += part;
    if (i > 0) s += ' ';
  }
  return s + "]";
}

const char* ShapeName(Shape s) {
  switch (s) {
    case Shape::Random:
      return "random";
    case Shape::Short:
      return "short";
    case Shape::TopOnes:
      return "top-ones";
    case Shape::Sparse:
      return "sparse";
    case Shape::AllOnes:
      return "all-ones";
    case Shape::Zero:
      return "zero";
  }
  return "?";
}

Digits OperandSource::Make(unsigned digits, Shape shape) {
  Digits a(digits, 0);
  switch (shape) {
    case Shape::Random:
      for (auto& x : a) x = NextDigit();
      break;
    case Shape::Short: {
      // Fills between 0 and digits-1 low digits, so the top digit is always zero; for 4 digits a
      // draw of 2 fills a[0] and a[1] only.
      const unsigned significant = digits == 0 ? 0 : Below(0, digits - 1);
      for (unsigned i = 0; i < significant; ++i) a[i] = NextDigit();
      break;
    }
    case Shape::TopOnes: {
      for (auto& x : a) x = NextDigit();
      const unsigned ones = digits == 0 ? 0 : Below(1, digits < 3 ? digits : 3);
      for (unsigned i = 0; i < ones; ++i) a[digits - 1 - i] = 0xFFFFFFFFu;
      break;
    }
    case Shape::Sparse: {
      static constexpr Digit picks[] = {0, 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
      for (auto& x : a) {
        // Below is inclusive, so k runs 0 to 5: five fixed picks and one uniform draw, one chance
        // in six each.
        const unsigned k = Below(0, 5);
        x = k < 5 ? picks[k] : NextDigit();
      }
      break;
    }
    case Shape::AllOnes:
      for (auto& x : a) x = 0xFFFFFFFFu;
      break;
    case Shape::Zero:
      break;
  }
  return a;
}

Shape OperandSource::AnyShape() {
  static constexpr Shape weighted[] = {Shape::Random,  Shape::Random,  Shape::Random, Shape::Short,
                                       Shape::Short,   Shape::TopOnes, Shape::Sparse, Shape::Sparse,
                                       Shape::AllOnes, Shape::Zero};
  // Ten entries drawn evenly: Random 3 in 10, Short and Sparse 2 each, the rest 1 each.
  return weighted[Below(0, 9)];
}

unsigned OperandSource::AnyCount(unsigned limit) {
  // Of the six draws, one picks a count up to 4, one picks limit itself and four pick any count in
  // [1, limit].
  switch (Below(0, 5)) {
    case 0:
      return Below(1, limit < 4 ? limit : 4);
    case 1:
      return limit;
    default:
      return Below(1, limit);
  }
}

Fenced::Fenced(unsigned digits, Digit fill) : FDigits(digits), FStore(digits + 2 * GuardDigits, GuardDigit) {
  for (unsigned i = 0; i < digits; ++i) data()[i] = fill;
}

// A value shorter than digits leaves the default fill in the rest; a longer one is cut at digits.
Fenced::Fenced(const Digits& value, unsigned digits) : Fenced(digits) {
  for (unsigned i = 0; i < digits && i < value.size(); ++i) data()[i] = value[i];
}

Digits Fenced::Value() const {
  return Digits(FStore.begin() + GuardDigits, FStore.begin() + GuardDigits + FDigits);
}

bool Fenced::GuardsIntact() const {
  for (unsigned i = 0; i < GuardDigits; ++i)
    if (FStore[i] != GuardDigit || FStore[GuardDigits + FDigits + i] != GuardDigit) return false;
  return true;
}

}  // namespace Testing
