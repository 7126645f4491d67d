// Owning handles for the libcrypto objects the key library and the tool hold, each freed by its own
// libcrypto function.
#pragma once

#include <openssl/bn.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace Qarvex::Keys {

template <auto Free>
struct FreedBy {
  template <class T>
  void operator()(T* object) const {
    Free(object);
  }
};
template <class T, auto Free>
using Owned = std::unique_ptr<T, FreedBy<Free>>;

using Bn = Owned<BIGNUM, BN_clear_free>;  // cleared as it goes: a key's numbers may be secret
using BnCtx = Owned<BN_CTX, BN_CTX_free>;
using Pkey = Owned<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtx = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using DecoderCtx = Owned<OSSL_DECODER_CTX, OSSL_DECODER_CTX_free>;
using EncoderCtx = Owned<OSSL_ENCODER_CTX, OSSL_ENCODER_CTX_free>;
using ParamBuild = Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using Params = Owned<OSSL_PARAM, OSSL_PARAM_free>;

}  // namespace Qarvex::Keys
