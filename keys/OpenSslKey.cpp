#include "keys/OpenSslKey.h"

#include <openssl/err.h>

#include "keys/KeyError.h"

namespace Qarvex::Keys::Internal {

void FailWithOpenSslReason(const std::string& message) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  const char* reason = code ? ERR_reason_error_string(code) : nullptr;
  throw KeyError(reason ? message + " (" + reason + ")" : message);
}

Pkey RsaKeyFromParams(OSSL_PARAM_BLD* bld, int selection) {
  const Params params(OSSL_PARAM_BLD_to_param(bld));
  const PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) != 1)
    FailWithOpenSslReason("OpenSSL does not accept the key");
  return Pkey(key);
}

std::string EncodeKey(const EVP_PKEY* key, int selection, const char* output, const char* structure) {
  const EncoderCtx ctx(OSSL_ENCODER_CTX_new_for_pkey(key, selection, output, structure, nullptr));
  if (!ctx || OSSL_ENCODER_CTX_get_num_encoders(ctx.get()) == 0)
    FailWithOpenSslReason("OpenSSL cannot write this key");
  unsigned char* data = nullptr;
  size_t length = 0;
  if (OSSL_ENCODER_to_data(ctx.get(), &data, &length) != 1)
    FailWithOpenSslReason("OpenSSL cannot write this key");
  std::string encoded(reinterpret_cast<char*>(data), length);
  OPENSSL_clear_free(data, length);
  return encoded;
}

}  // namespace Qarvex::Keys::Internal
