// The libcrypto calls that the PEM reader and the key writer share: an RSA key made from its numbers,
// a key encoded, and a failure that carries libcrypto's reason. Internal to the key library.
#pragma once

#include <string>

#include "keys/OpenSslHandles.h"

namespace Qarvex::Keys::Internal {

// Throws KeyError with the message and, in parentheses, OpenSSL's first queued reason when it gave one;
// the queue is cleared.
[[noreturn]] void FailWithOpenSslReason(const std::string& message);

// The RSA key of the parameters built: `selection` EVP_PKEY_KEYPAIR or EVP_PKEY_PUBLIC_KEY. KeyError
// when OpenSSL does not accept them.
Pkey RsaKeyFromParams(OSSL_PARAM_BLD* bld, int selection);

// The key encoded by OpenSSL: `selection` which parts (OSSL_KEYMGMT_SELECT_...), `output` "PEM" or
// "DER", `structure` such as "PrivateKeyInfo" or "SubjectPublicKeyInfo". The encoder's own buffer is
// wiped; the result holds key material when the selection holds the private key, and the caller wipes it.
std::string EncodeKey(const EVP_PKEY* key, int selection, const char* output, const char* structure);

}  // namespace Qarvex::Keys::Internal
