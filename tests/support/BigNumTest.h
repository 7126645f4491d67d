// What every arithmetic test starts with: the component's names and the helpers of DigitsGmp.h used
// unqualified, and the largest single-length digit count. Include from the arithmetic tests' own files.
#pragma once

#include "bignum/BigNum.h"
#include "support/DigitsGmp.h"

using namespace Rsa;
using Testing::Digits;
using Testing::Fenced;
using Testing::Mpz;
using Testing::OperandSource;
using Testing::Shape;

inline constexpr unsigned Single = ScratchDigits;  // the largest single-length count
