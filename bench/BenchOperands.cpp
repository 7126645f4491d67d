/*
 * Builds reproducible benchmark operands as 132-digit arrays and moves numbers between that form
 * and OpenSSL's. RandomDigits draws from a caller's engine, so seeding the engine fixes the
 * numbers. OperandsFor seeds one engine per size and caches the result, so repeated calls return
 * the same operands. ToOpenSsl, FromOpenSsl and NumbersOf carry values across the two forms.
 */
#include "BenchOperands.h"

#include <openssl/core_names.h>

#include <map>

namespace Bench {

BigNum RandomDigits(std::mt19937_64& engine, unsigned bits, bool odd) {
  BigNum x{};
  // Rounds up to whole digits: 1023 bits give 32 digits, and the top one then keeps 1023 - 31*32 =
  // 31 bits.
  const unsigned digits = (bits + 31) / 32;
  for (unsigned i = 0; i < digits; ++i) x.Digits[i] = static_cast<Digit>(engine());
  const unsigned topBits = bits - 32 * (digits - 1);
  // A size that is a multiple of 32 leaves topBits at 32 and needs no mask.
  if (topBits < 32) x.Digits[digits - 1] &= (Digit{1} << topBits) - 1;
  // Setting the top bit makes the length exact; the bits below it stay random.
  x.Digits[digits - 1] |= Digit{1} << (topBits - 1);
  if (odd) x.Digits[0] |= 1;
  return x;
}

BIGNUM* ToOpenSsl(const BigNum& x) {
  // Reads the whole array as little-endian bytes; zero high digits do not change the value.
  return BN_lebin2bn(reinterpret_cast<const unsigned char*>(x.Digits), sizeof x.Digits, nullptr);
}

BigNum FromOpenSsl(const BIGNUM* x) {
  BigNum r{};
  // Zero-fills every byte above the number's own length.
  BN_bn2lebinpad(x, reinterpret_cast<unsigned char*>(r.Digits), sizeof r.Digits);
  return r;
}

KeyNumbers NumbersOf(const EVP_PKEY* key) {
  KeyNumbers k;
  BIGNUM *e = nullptr, *n = nullptr, *d = nullptr;
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e);
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_D, &d);
  k.e = FromOpenSsl(e);
  k.n = FromOpenSsl(n);
  k.d = FromOpenSsl(d);
  BN_free(e);
  BN_free(n);
  BN_free(d);
  return k;
}

// Because std::map keeps its elements in place on insert, returned references stay valid after
// later sizes are added.
const ModExpOperands& OperandsFor(unsigned bits) {
  static std::map<unsigned, ModExpOperands> cache;
  auto found = cache.find(bits);
  if (found != cache.end()) return found->second;
  std::mt19937_64 engine(0x5EED0000u + bits);
  ModExpOperands ops;
  ops.modulus = RandomDigits(engine, bits, true);
  ops.exponent = RandomDigits(engine, bits, false);
  // The modulus has bit bits-1 set and this number is shorter, so it is smaller.
  ops.base = RandomDigits(engine, bits - 1, false);  // below the modulus
  return cache.emplace(bits, ops).first->second;
}

}  // namespace Bench
