#include "rsa/PrimeFactory.h"

#include "bignum/ConstantTimeLimbs.h"
#include "bignum/Montgomery.h"
#include "host/core/Random.h"

namespace Rsa {

// The search works on secret values throughout: the start value comes from the random generator, and
// the prime found is half of the private key. No branch and no memory address depends on a candidate,
// with two kinds of exception, each marked with Declassify: the outcome of each check on a candidate
// (it has a small factor, it fails a test, it passes), and the candidate's digit count, which the key
// size fixes. A rejected candidate is thrown away, so its outcome tells nothing about the prime kept
// beyond that the search went on. The statistics counters follow those public outcomes alone.

namespace {

using ConstantTime::Declassify;
using ConstantTime::MaskEqual;
using ConstantTime::SubMasked;

// Fixed bases of the Fermat test, in the order they are tried.
constexpr std::int32_t FermatBases[2] = {2, 3};
// The Miller-Rabin squarings run a fixed number of steps, enough for any n - 1 with fewer than this many
// trailing zero bits. A candidate with more (one in 2^32) takes a slower path that reveals that much.
constexpr unsigned FixedTrailingZeros = 32;

// Wipes a work value that held a candidate prime or a value derived from one.
template <typename T>
void Wipe(T& x) {
  BNWipe(&x, 0, sizeof x);
}

// All ones when x < y, for values below 2^31.
std::uint32_t MaskBelow(std::uint32_t x, std::uint32_t y) {
  return ConstantTime::ValueBarrier(std::uint32_t(0) - ((x - y) >> 31));
}

// The candidate's significant digits: public, since the key size fixes the length of the primes.
unsigned PublicDigits(const BigNum& n) { return Declassify(BNDigitsConstTime(n, BigNumDigits)); }

// Everything one test of a candidate works on, wiped as one block.
struct TestWork {
  MontModulus mod;
  MontExpWork exp;
  Limb y[MontLimbs], base[MontLimbs], minusOne[MontLimbs], scratch[3 * MontLimbs], q[2 * MontLimbs];
  BigNum m, r, a;
};

}  // namespace

// As repeated one-bit shifts would: after dropping the surplus bits a has n's bit length, and one more
// halving brings any such a below n. The shift follows the bit lengths, found in constant time.
void HalveUntilNotAbove(BigNum& a, const BigNum& n) {
  const unsigned aBits = BNBitsConstTime(a, BigNumDigits), nBits = BNBitsConstTime(n, BigNumDigits);
  const unsigned surplus = (aBits - nBits) & MaskBelow(nBits, aBits);
  BNRShiftSecretCount(a, surplus, BigNumDigits);
  BigNum halved;
  BNRShift(halved, a, 1, BigNumDigits);
  BNSelect(a, BNLess(n, a, BigNumDigits), halved, a, BigNumDigits);
  Wipe(halved);
}

TPrimeFactory::TPrimeFactory() {
  // Sieve of Eratosthenes over 1..5999; each surviving i strikes 2i, 3i, ...
  bool isPrime[SmallPrimeLimit];
  for (bool& flag : isPrime) flag = true;
  for (std::int32_t i = 2; i < SmallPrimeLimit; ++i)
    if (isPrime[i])
      for (std::int32_t m = 2 * i; m < SmallPrimeLimit; m += i) isPrime[m] = false;

  FSmallPrimeCount = 0;
  for (std::int32_t i = 2; i < SmallPrimeLimit; ++i)
    if (isPrime[i]) FSmallPrimes[FSmallPrimeCount++] = i;
}

void TPrimeFactory::FindPrime(const BigNum& Start, BigNum& Result) {
  FCandidateCount = 0;
  FFermatCount = 0;
  FMillerRabinCount = 0;

  BigNum base, candidate, one, window;
  BNAssign(base, Start, BigNumDigits);
  BNAssignDigit(one, 1, BigNumDigits);
  BNAssignDigit(window, Digit(SearchWindow), BigNumDigits);
  bool found = false;

  // keep[i] stands for base + i: 1 while no table prime divides it. Striking visits every position for
  // every prime and clears the one where the position's residue is zero, so the addresses touched follow
  // the public table alone, never the secret residues. The flags and the offsets within a block of p
  // positions are 16 bits wide, so that the compiler runs the striking loop on 16-bit vector lanes.
  std::uint16_t keep[SearchWindow];
  while (!found) {
    const unsigned digits = PublicDigits(base);
    for (std::uint16_t& flag : keep) flag = 1;
    for (std::int32_t t = 0; t < FSmallPrimeCount; ++t) {
      const auto p = std::uint32_t(FSmallPrimes[t]);
      const std::uint32_t residue = BNModDigit(base, p, digits);
      // Position of the first multiple: p - residue, or 0 for a zero residue.
      const auto first =
          std::uint16_t(ConstantTime::Select(ConstantTime::MaskIsZero(residue), 0u, p - residue));
      static_assert(SmallPrimeLimit <= 0xFFFF, "offsets within a block fit 16 bits");
      for (std::uint32_t start = 0; start < std::uint32_t(SearchWindow); start += p) {
        const std::uint32_t length = start + p < std::uint32_t(SearchWindow) ? p : SearchWindow - start;
        std::uint16_t* block = keep + start;
        for (std::uint16_t j = 0; j < length; ++j) {
          const auto differs = std::uint16_t(j ^ first);  // zero only at the multiple
          block[j] &= std::uint16_t(std::uint16_t(differs | std::uint16_t(0u - differs)) >> 15);
        }
      }
    }

    BNAssign(candidate, base, BigNumDigits);
    for (std::int32_t i = 0; i < SearchWindow; ++i) {
      ++FCandidateCount;
      if (Declassify(keep[i]) && IsProbablePrime(candidate)) {
        BNAssign(Result, candidate, BigNumDigits);
        found = true;
        break;
      }
      BNAdd(candidate, candidate, one, BigNumDigits);
    }
    BNAdd(base, base, window, BigNumDigits);
  }

  Wipe(keep);
  Wipe(base);
  Wipe(candidate);
}

bool TPrimeFactory::IsProbablePrime(const BigNum& n) {
  if (!FermatTest(n)) return false;
  return MillerRabinTest(n);
}

bool TPrimeFactory::FermatTest(BigNum n) {
  ++FFermatCount;
  TestWork work;
  TestWork* w = &work;
  const unsigned digits = PublicDigits(n);
  MontSetup(w->mod, n, digits);
  BNAssignDigit(w->m, 1, BigNumDigits);
  BNSub(w->m, n, w->m, BigNumDigits);  // n - 1
  bool passed = true;
  for (const std::int32_t fermatBase : FermatBases) {
    BNAssignDigit(w->a, Digit(fermatBase), BigNumDigits);
    MontToForm(w->base, w->a, 1, w->mod, w->scratch);
    MontExp(w->y, w->base, w->m, 32 * digits, w->mod, w->exp);
    if (!Declassify(MaskEqual(w->y, w->mod.one, w->mod.limbs) & 1)) {
      passed = false;
      break;
    }
  }
  Wipe(n);
  Wipe(work);
  MontWipeStack();
  return passed;
}

bool TPrimeFactory::MillerRabinTest(const BigNum& n) {
  ++FMillerRabinCount;
  TestWork work;
  TestWork* w = &work;
  const unsigned digits = PublicDigits(n);
  MontSetup(w->mod, n, digits);
  const unsigned limbs = w->mod.limbs;
  SubMasked(w->minusOne, w->mod.m, w->mod.one, ~Limb{0}, limbs);  // m - one, the form of -1
  BigNum one;
  BNAssignDigit(one, 1, BigNumDigits);
  BNSub(w->m, n, one, BigNumDigits);

  // m = 2^k * r with r odd. k is counted over the low digit and r shifted under masks, so neither
  // depends on how many zero bits there are, unless the low digit is zero (see FixedTrailingZeros).
  const bool fewTrailingZeros = !Declassify(BNIsZeroConstTime(w->m, 1));
  unsigned k = 0;
  if (fewTrailingZeros) {
    Digit zeroSoFar = 1;
    for (unsigned bit = 0; bit < FixedTrailingZeros; ++bit) {
      zeroSoFar &= 1 - ((w->m[0] >> bit) & 1);
      k += zeroSoFar;
    }
    BNAssign(w->r, w->m, BigNumDigits);
    BNRShiftSecretCount(w->r, k, BigNumDigits);
  } else {
    BNAssign(w->r, w->m, BigNumDigits);
    while ((w->r[0] & 1) == 0 && !BNIsZero(w->r, BigNumDigits)) {
      BNRShift(w->r, w->r, 1, BigNumDigits);
      ++k;
    }
  }
  // The squaring count is public: the fixed count, or k itself on the rare path that reveals it.
  const unsigned steps = Declassify(fewTrailingZeros ? FixedTrailingZeros : k);

  bool passed = true;
  for (int trial = 0; trial < MillerRabinTrials && passed; ++trial) {
    // A random base between 1 and n + 1: 132 random words, halved until not above n, plus one.
    for (unsigned i = 0; i < BigNumDigits; ++i) w->a[i] = System::RandInt(-1);
    HalveUntilNotAbove(w->a, n);
    BNAdd(w->a, w->a, one, BigNumDigits);

    // y = a^r; the trial passes when y is 1 or n - 1, or when squaring reaches n - 1 within k - 1
    // steps before it reaches 1. The squarings run a fixed count; masks make those past the k - 1st,
    // or past the step that decided, change nothing.
    MontToForm(w->base, w->a, BigNumDigits, w->mod, w->scratch);
    MontExp(w->y, w->base, w->r, 32 * digits, w->mod, w->exp);
    Limb good = (MaskEqual(w->y, w->mod.one, limbs) | MaskEqual(w->y, w->minusOne, limbs)) & 1;
    Limb decided = good;
    for (unsigned j = 1; j < steps; ++j) {
      // The barrier keeps the compiler from folding k into the loop's own counter and exit test.
      const Limb active = (1 - decided) & (MaskBelow(ConstantTime::ValueBarrier(j), k) & 1);
      MontSquare(w->y, w->y, w->mod, w->q);
      const Limb reachedMinusOne = MaskEqual(w->y, w->minusOne, limbs) & 1;
      const Limb reachedOne = MaskEqual(w->y, w->mod.one, limbs) & 1;
      good |= active & reachedMinusOne;
      decided |= active & (reachedMinusOne | reachedOne);
    }
    passed = Declassify(good) != 0;
  }

  Wipe(one);
  Wipe(work);
  MontWipeStack();
  return passed;
}

}  // namespace Rsa
