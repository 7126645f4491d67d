// What every arithmetic test starts with: the component's names and the helpers of DigitsGmp.h used
// unqualified, the largest single-length digit count, and the aliasing check of the exponentiation.
// Include from the arithmetic tests' own files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "bignum/BigNum.h"
#include "support/DigitsGmp.h"

using namespace Rsa;
using Testing::Digits;
using Testing::Fenced;
using Testing::Mpz;
using Testing::OperandSource;
using Testing::Shape;

inline constexpr unsigned Single = ScratchDigits;  // the largest single-length count

// BNModExp gives `want` (b^c mod d) whichever operand the result shares its storage with: none, b, c or
// d; with onlyAlias other than 0, only that sharing besides none. Operands in fenced arrays, c's as
// long as the longer of c and d.
inline void ExpectModExpEveryAlias(const Digits& b, const Digits& c, const Digits& d, const Digits& want,
                                   const std::string& label, int onlyAlias = 0) {
  const auto cDigits = static_cast<unsigned>(c.size()), dDigits = static_cast<unsigned>(d.size());
  for (int alias = 0; alias < 4; ++alias) {  // apart, a = b, a = c, a = d
    if (onlyAlias != 0 && alias != 0 && alias != onlyAlias) continue;
    const unsigned both = std::max(cDigits, dDigits);
    Fenced fa(dDigits, 0xBADBAD), fb(b, dDigits), fc(c, both), fd(d, dDigits);
    Fenced* out = alias == 0 ? &fa : alias == 1 ? &fb : alias == 2 ? &fc : &fd;
    BNModExp(out->data(), fb.data(), fc.data(), cDigits, fd.data(), dDigits);
    const Digits got = out->Value();
    ASSERT_EQ(Digits(got.begin(), got.begin() + dDigits), want)
        << label << ", alias " << alias << "\n b " << Mpz(b).Hex() << "\n c " << Mpz(c).Hex() << "\n d "
        << Mpz(d).Hex();
    ASSERT_TRUE(fa.GuardsIntact() && fb.GuardsIntact() && fc.GuardsIntact() && fd.GuardsIntact()) << label;
  }
}
