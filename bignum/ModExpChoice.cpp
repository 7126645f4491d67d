// The two exponentiations of a private-key operation that choose their kernel themselves, so that the
// code above the arithmetic never asks which kernel family runs: the pair of half exponentiations with
// ordinary values out, and the check of a result by a public exponent. Which path runs depends on the
// kernel family of the process and the limb counts only, never on the values.
#include "bignum/ConstantTimeLimbs.h"
#include "bignum/MontgomeryIfma.h"

namespace Rsa {

void MontPowerPair(const MontExpJob& first, const MontExpJob& second) {
  if (SelectedMontKernel() == MontKernel::Ifma && IfmaPairSupports(*first.mod, *second.mod)) {
    // The vector pair hands back the ordinary values itself.
    MontPowerPairIfma(first, second);
    return;
  }
  SelectMontExpPair(*first.mod, *second.mod)(first, second);
  // Out of Montgomery form by a product with 1.
  struct {
    Limb unit[MontLimbs];
    Limb q[2 * MontLimbs];
  } w;
  ConstantTime::Zero(w.unit, MontLimbs);
  w.unit[0] = 1;
  MontProduct(first.r, first.r, w.unit, *first.mod, w.q);
  MontProduct(second.r, second.r, w.unit, *second.mod, w.q);
  BNWipe(&w, 0, sizeof w);
}

// Where the vector kernel serves m and y fits m's limbs, ordinary values are compared: the kernel gives
// x^c mod m itself, and y's product by R mod m is y reduced modulo m, which spares two scalar products
// over comparing Montgomery forms.
Limb MontPowerMatchesVarTime(const Digit* x, unsigned xDigits, const Digit* c, unsigned cDigits,
                             const Digit* y, unsigned yDigits, const MontModulus& mod) {
  using namespace ConstantTime;
  const unsigned n = mod.limbs;
  struct {
    Digit power[2 * MontLimbs];
    Limb check[MontLimbs], value[MontLimbs];
    Limb q[2 * MontLimbs];
    Limb scratch[3 * MontLimbs];
  } w;
  if (SelectedMontKernel() == MontKernel::Ifma && IfmaSingleSupports(mod) && yDigits <= 2 * n) {
    MontPowerPublicVarTime(w.power, 2 * n, x, xDigits, c, cDigits, mod);
    FromDigits(w.check, w.power, 2 * n, n);
    FromDigits(w.value, y, yDigits, n);
    MontProduct(w.value, w.value, mod.one, mod, w.q);
  } else {
    MontToForm(w.value, y, yDigits, mod, w.scratch);
    MontToForm(w.check, x, xDigits, mod, w.scratch);
    MontExpPublicVarTime(w.check, w.check, c, cDigits, mod, w.q);
  }
  const Limb equal = MaskEqual(w.check, w.value, n);
  BNWipe(&w, 0, sizeof w);
  return equal;
}

}  // namespace Rsa
