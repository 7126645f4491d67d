// Montgomery products and squares by finely integrated product scanning, in portable C++: the result is
// formed column by column, and each column adds both its partial products a[i]*b[j] and the reduction
// terms q[i]*m[j], so that the low limb of column k is cancelled by choosing q[k] := column * (-1/m)
// mod 2^64 while k < n. The columns from n upward are then the result, (a*b + q*m)/R, which is below 2m
// when a*b < m*R; each of them also subtracts its limb of m from its result limb, so that the end only
// chooses, under a mask, between the result and the difference. A three-limb accumulator holds the
// running column, so the partial product area is never stored. Squares add each cross product once and
// double the column. Time depends on the limb count only.
#include <cstdint>

#include "bignum/MontgomeryInternal.h"

namespace Rsa {

namespace {

// The top limb of a column's accumulator counts carries, in a signed type. GCC reassociates a long run
// of unsigned additions: it kept each carry bit of a 32-limb column apart (a setb, a zero extension and
// a spill each) to sum them later, half again the column's instructions. Signed sums, whose overflow is
// undefined, it leaves in order, each one add-with-carry. A count stays below 4n + 2.
using CarryCount = std::int64_t;

// top:hi:lo += x*y. One 128-bit sum with its carry counted in top: a multiply followed by one
// add-with-carry chain.
[[gnu::always_inline]] inline void MulAdd(Limb& lo, Limb& hi, CarryCount& top, Limb x, Limb y) {
  const WideLimb p = static_cast<WideLimb>(x) * y;
  const WideLimb sum = ((static_cast<WideLimb>(hi) << 64) | lo) + p;
  top += sum < p;
  lo = static_cast<Limb>(sum);
  hi = static_cast<Limb>(sum >> 64);
}

// top:hi:lo += c2:c1:c0.
[[gnu::always_inline]] inline void Add3(Limb& lo, Limb& hi, CarryCount& top, Limb c0, Limb c1,
                                        CarryCount c2) {
  const WideLimb x = (static_cast<WideLimb>(hi) << 64) | lo;
  const WideLimb y = (static_cast<WideLimb>(c1) << 64) | c0;
  const WideLimb s = x + y;
  top += c2 + (s < y);
  lo = static_cast<Limb>(s);
  hi = static_cast<Limb>(s >> 64);
}

// top:hi:lo += x[i]*y[k - i] summed over i = from .. to - 1: one column's share of a product. The walk
// runs on pointers, unrolled by four, so each term costs little beyond its multiply and its carry chain.
// The kernels hand in q, the reduction digits, as volatile: every column then reads them back from
// memory. Otherwise GCC keeps each digit in a register from the column that made it to the last column
// that uses it, runs out of registers at 32 limbs and spills the running column sum instead.
template <typename X>
[[gnu::always_inline]] inline void AddColumn(Limb& lo, Limb& hi, CarryCount& top, X* x, const Limb* y,
                                             unsigned from, unsigned to, unsigned k) {
  X* xp = x + from;
  const Limb* yp = y + (k - from);
  unsigned count = to > from ? to - from : 0;
  for (; count >= 4; count -= 4) {
    MulAdd(lo, hi, top, xp[0], yp[0]);
    MulAdd(lo, hi, top, xp[1], yp[-1]);
    MulAdd(lo, hi, top, xp[2], yp[-2]);
    MulAdd(lo, hi, top, xp[3], yp[-3]);
    xp += 4;
    yp -= 4;
  }
  for (; count > 0; --count) MulAdd(lo, hi, top, *xp++, *yp--);
}

// x - y - borrow, with borrow (0 or 1) set to the borrow out. The result columns take one step each, so
// the borrow chain of the final subtraction runs alongside the columns instead of after them.
[[gnu::always_inline]] inline Limb SubtractStep(Limb x, Limb y, Limb& borrow) {
  const WideLimb t = static_cast<WideLimb>(x) - y - borrow;
  borrow = static_cast<Limb>(t >> 64) & 1;
  return static_cast<Limb>(t);
}

// r := d where carry:r >= m, that is where the carry limb is set or r - m = d did not borrow.
[[gnu::always_inline]] inline void TakeDifference(Limb* r, const Limb* d, Limb carry, Limb borrow,
                                                  unsigned n) {
  // The compiler knows the carry limb is 0 or 1 and, with every column laid out, would branch on it to
  // specialise the choice; the barrier hides its value.
  const Limb mask = ConstantTime::MaskFromBit<Limb>(ConstantTime::ValueBarrier(carry) | (borrow ^ 1));
  for (unsigned i = 0; i < n; ++i) r[i] = (d[i] & mask) | (r[i] & ~mask);
}

// Column k of the Montgomery product (a*b + q*m)/R. Columns below n choose q[k] so that the column's low
// limb cancels; columns from n upward give result limb k - n, which may overwrite a or b because column k
// reads them at indices above k - n only, and limb k - n of the difference with m, kept in q[k] (the
// upper half of q, which holds no reduction digits). top:hi:lo carries from one column to the next.
[[gnu::always_inline]] inline void ProductColumn(Limb* r, const Limb* a, const Limb* b, const Limb* m,
                                                 Limb mInv, Limb* q, unsigned n, unsigned k, Limb& lo,
                                                 Limb& hi, CarryCount& top, Limb& borrow) {
  if (k < n) {
    AddColumn(lo, hi, top, a, b, 0, k + 1, k);
    AddColumn(lo, hi, top, static_cast<const volatile Limb*>(q), m, 0, k, k);
    const Limb qk = lo * mInv;
    q[k] = qk;
    MulAdd(lo, hi, top, qk, m[0]);  // cancels lo
  } else {
    AddColumn(lo, hi, top, a, b, k - n + 1, n, k);
    AddColumn(lo, hi, top, static_cast<const volatile Limb*>(q), m, k - n + 1, n, k);
    r[k - n] = lo;
    q[k] = SubtractStep(lo, m[k - n], borrow);
  }
  lo = hi;
  hi = static_cast<Limb>(top);
  top = 0;
}

// Column k of the Montgomery square: each cross product a[i]*a[k - i], i < k - i, taken once and the
// sum doubled, then the square a[k/2]^2 and the reduction terms; the rest as for the product.
[[gnu::always_inline]] inline void SquareColumn(Limb* r, const Limb* a, const Limb* m, Limb mInv, Limb* q,
                                                unsigned n, unsigned k, Limb& lo, Limb& hi, CarryCount& top,
                                                Limb& borrow) {
  const unsigned first = k < n ? 0 : k - n + 1;
  Limb c0 = 0, c1 = 0;
  CarryCount c2 = 0;
  AddColumn(c0, c1, c2, a, a, first, (k + 1) / 2, k);
  c2 = 2 * c2 + static_cast<CarryCount>(c1 >> 63);
  c1 = (c1 << 1) | (c0 >> 63);
  c0 <<= 1;
  if (k % 2 == 0) MulAdd(c0, c1, c2, a[k / 2], a[k / 2]);
  Add3(lo, hi, top, c0, c1, c2);
  if (k < n) {
    AddColumn(lo, hi, top, static_cast<const volatile Limb*>(q), m, 0, k, k);
    const Limb qk = lo * mInv;
    q[k] = qk;
    MulAdd(lo, hi, top, qk, m[0]);  // cancels lo
  } else {
    AddColumn(lo, hi, top, static_cast<const volatile Limb*>(q), m, first, n, k);
    r[k - n] = lo;
    q[k] = SubtractStep(lo, m[k - n], borrow);
  }
  lo = hi;
  hi = static_cast<Limb>(top);
  top = 0;
}

// Limb counts known at compile time up to this get every column laid out in full: the loop bounds become
// constants and the carry chains run without loop overhead. With a 128-bit type that includes 32 limbs
// (2048-bit moduli): about 100 KB more code, yet measured some 10% faster than the loops, whose varying
// trip counts cost a branch miss or two per column. Without one, every limb product is a dozen
// instructions and a 32-limb layout would only swell the code and the stack frames.
#ifdef __SIZEOF_INT128__
constexpr unsigned UnrolledLimbs = 32;
#else
constexpr unsigned UnrolledLimbs = 16;
#endif

template <unsigned FixedN>
void ProductKernel(Limb* r, const Limb* a, const Limb* b, const Limb* m, Limb mInv, Limb* q, unsigned limbs) {
  const unsigned n = FixedN != 0 ? FixedN : limbs;
  Limb lo = 0, hi = 0, borrow = 0;
  CarryCount top = 0;
  if constexpr (FixedN != 0 && FixedN <= UnrolledLimbs) {
#pragma GCC unroll 64
    for (unsigned k = 0; k < 2 * FixedN - 1; ++k)
      ProductColumn(r, a, b, m, mInv, q, FixedN, k, lo, hi, top, borrow);
  } else {
    for (unsigned k = 0; k < 2 * n - 1; ++k) ProductColumn(r, a, b, m, mInv, q, n, k, lo, hi, top, borrow);
  }
  r[n - 1] = lo;
  q[2 * n - 1] = SubtractStep(lo, m[n - 1], borrow);
  TakeDifference(r, q + n, hi, borrow, n);
}

template <unsigned FixedN>
void SquareKernel(Limb* r, const Limb* a, const Limb* m, Limb mInv, Limb* q, unsigned limbs) {
  const unsigned n = FixedN != 0 ? FixedN : limbs;
  Limb lo = 0, hi = 0, borrow = 0;
  CarryCount top = 0;
  if constexpr (FixedN != 0 && FixedN <= UnrolledLimbs) {
#pragma GCC unroll 64
    for (unsigned k = 0; k < 2 * FixedN - 1; ++k)
      SquareColumn(r, a, m, mInv, q, FixedN, k, lo, hi, top, borrow);
  } else {
    for (unsigned k = 0; k < 2 * n - 1; ++k) SquareColumn(r, a, m, mInv, q, n, k, lo, hi, top, borrow);
  }
  r[n - 1] = lo;
  q[2 * n - 1] = SubtractStep(lo, m[n - 1], borrow);
  TakeDifference(r, q + n, hi, borrow, n);
}

}  // namespace

void MontProductPortable(Limb* r, const Limb* a, const Limb* b, const MontModulus& mod, Limb* q) {
  switch (mod.limbs) {
    case 8:
      ProductKernel<8>(r, a, b, mod.m, mod.mInv, q, 8);
      break;
    case 16:
      ProductKernel<16>(r, a, b, mod.m, mod.mInv, q, 16);
      break;
    case 32:
      ProductKernel<32>(r, a, b, mod.m, mod.mInv, q, 32);
      break;
    default:
      ProductKernel<0>(r, a, b, mod.m, mod.mInv, q, mod.limbs);
      break;
  }
}

void MontSquarePortable(Limb* r, const Limb* a, const MontModulus& mod, Limb* q) {
  switch (mod.limbs) {
    case 8:
      SquareKernel<8>(r, a, mod.m, mod.mInv, q, 8);
      break;
    case 16:
      SquareKernel<16>(r, a, mod.m, mod.mInv, q, 16);
      break;
    case 32:
      SquareKernel<32>(r, a, mod.m, mod.mInv, q, 32);
      break;
    default:
      SquareKernel<0>(r, a, mod.m, mod.mInv, q, mod.limbs);
      break;
  }
}

}  // namespace Rsa
