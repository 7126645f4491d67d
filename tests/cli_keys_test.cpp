// Keys in the formats other tools write, read directly as -k: PEM and DER from openssl, OpenSSH keys
// from ssh-keygen (plain and encrypted), JWKs; passphrases; and the refusal of every broken key.
#include <gmp.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/DigitsGmp.h"
#include "support/FixtureKeys.h"
#include "support/QrsaTool.h"

namespace Testing {
namespace {

// Debian's interpreter, for which the build's dependencies install the cryptography package (another
// python3 earlier on PATH may lack it).
constexpr const char* kPython = "/usr/bin/python3";

// Runs f on the limb of a fresh Mpz and returns that Mpz, so each GMP call that writes into an
// output argument can be used as an expression; f may use r as both source and destination, as the
// dp and dq lambdas below do.
Mpz Op(std::function<void(mpz_ptr)> f) {
  Mpz r;
  f(r.get());
  return r;
}

// The numbers of a key, all of them.
struct Numbers {
  // The modulus, public and private exponents, both primes, the CRT exponents d mod (p-1) and d
  // mod (q-1), and the inverse of q mod p, in the order PKCS#1 and the JWK members use.
  Mpz n, e, d, p, q, dp, dq, qi;
};

// Builds every number of the fixture key of the given size. The fixture gives only n, e and d, so
// the primes are recovered through the library under test, and the CRT values are then computed
// with GMP.
Numbers FixtureNumbers(int bits) {
  const FixtureKey& key = GetFixtureKey(bits);
  Numbers k;
  k.n = Mpz(key.N);
  k.e = Mpz(key.E);
  k.d = Mpz(key.D);
  Rsa::BigNum p{}, q{};
  // A failed recovery only marks the test failed; p and q then stay zero, and the CRT values below
  // come out wrong rather than aborting.
  EXPECT_TRUE(Rsa::RecoverPrimeFactors(HexToBigNum(key.E), HexToBigNum(key.D), HexToBigNum(key.N), p, q));
  std::string hp, hq;
  static const char* digits = "0123456789abcdef";
  // Turns each BigNum into hex, most significant digit first, eight hex characters per 32-bit
  // digit. For example, a digit 0x0000abcd gives "0000abcd", so leading zero digits only add
  // leading zeros, which do not change the parsed value.
  for (int i = int(Rsa::BigNumDigits); i-- > 0;)
    for (int s = 28; s >= 0; s -= 4) {
      hp += digits[(p.Digits[i] >> s) & 15];
      hq += digits[(q.Digits[i] >> s) & 15];
    }
  k.p = Mpz(hp);
  k.q = Mpz(hq);
  // dp = d mod (p-1). r first holds p-1 and then is overwritten by the remainder, so the GMP call
  // reads and writes the same variable.
  k.dp = Op([&](mpz_ptr r) {
    mpz_sub_ui(r, k.p.get(), 1);
    mpz_mod(r, k.d.get(), r);
  });
  k.dq = Op([&](mpz_ptr r) {
    mpz_sub_ui(r, k.q.get(), 1);
    mpz_mod(r, k.d.get(), r);
  });
  // qi = q^-1 mod p, the coefficient that PKCS#1 and JWK store.
  k.qi = Op([&](mpz_ptr r) { mpz_invert(r, k.q.get(), k.p.get()); });
  return k;
}

// openssl base64 -A writes one unbroken line in the standard alphabet. The loop turns it into
// base64url: '+' becomes '-', '/' becomes '_', and the '=' padding and the newline at the end are
// cut off. So the bytes 01 00 01 give "AQAB", and a single byte 03 gives "Aw==", which becomes
// "Aw".
std::string Base64Url(const std::string& bytes) {
  std::string b = Ok(OpenSsl({"base64", "-A"}, bytes));
  for (char& c : b) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!b.empty() && (b.back() == '=' || b.back() == '\n')) b.pop_back();
  return b;
}

// Writes an RSA JWK with n and e, adds d when priv is set, and adds p, q, dp, dq and qi when crt
// is set. Every caller that sets crt also sets priv.
std::string Jwk(const Numbers& k, bool priv, bool crt) {
  std::string j =
      "{\"kty\":\"RSA\",\"n\":\"" + Base64Url(k.n.Bytes()) + "\",\"e\":\"" + Base64Url(k.e.Bytes()) + "\"";
  if (priv) j += ",\"d\":\"" + Base64Url(k.d.Bytes()) + "\"";
  if (crt)
    for (const auto& [name, value] : std::vector<std::pair<const char*, const Mpz*>>{
             {"p", &k.p}, {"q", &k.q}, {"dp", &k.dp}, {"dq", &k.dq}, {"qi", &k.qi}})
      j += std::string(",\"") + name + "\":\"" + Base64Url(value->Bytes()) + "\"";
  return j + "}";
}

// DER: tag, length, content; INTEGERs from raw two's-complement content bytes.
std::string Der(unsigned char tag, const std::string& content) {
  // Short form for contents below 128 bytes. Above that, the length is written as big-endian bytes
  // after a prefix 0x80 | count. For example, 300 bytes (0x012C) gives the length bytes 82 01 2C.
  std::string out(1, static_cast<char>(tag));
  if (content.size() < 0x80) {
    out += static_cast<char>(content.size());
  } else {
    std::string len;
    for (std::size_t v = content.size(); v; v >>= 8) len.insert(len.begin(), static_cast<char>(v & 0xff));
    out += static_cast<char>(0x80 | len.size());
    out += len;
  }
  return out + content;
}
// Encodes a non-negative number as a DER INTEGER. A zero byte goes in front when the top bit is
// set, so the value is not read as negative: 0x80 becomes 02 02 00 80. An empty byte string, as
// zero may give, becomes the single content byte 00.
std::string Int(const Mpz& x) {
  std::string b = x.Bytes();
  if (b.empty() || (static_cast<unsigned char>(b[0]) & 0x80)) b.insert(b.begin(), '\0');
  return Der(0x02, b);
}
// Writes the content bytes as given, with no sign byte and no check, so the tests can build
// negative and zero-length INTEGERs.
std::string RawInt(const std::string& content) { return Der(0x02, content); }

// PKCS#1 RSAPrivateKey with the given INTEGER elements (n, e, d, p, q, dp, dq, qi).
std::string Pkcs1(const std::vector<std::string>& ints) {
  // The version INTEGER 0 comes before the eight elements, and all of them go into one SEQUENCE,
  // tag 0x30.
  std::string body = RawInt(std::string(1, '\0'));
  for (const std::string& i : ints) body += i;
  return Der(0x30, body);
}
// A well-formed RSAPrivateKey of the numbers k.
std::string Pkcs1(const Numbers& k) {
  return Pkcs1({Int(k.n), Int(k.e), Int(k.d), Int(k.p), Int(k.q), Int(k.dp), Int(k.dq), Int(k.qi)});
}

class CliKeysTest : public ::testing::Test {
 protected:
  SharedKeys& keys = Keys();
  ScratchDirectory dir;

  // The text of show fingerprint for a key. extra carries the passphrase options that encrypted
  // keys need.
  std::string Fingerprint(const std::string& key, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"show", "-k", key, "fingerprint"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Ok(Qrsa(args));
  }

  // The tool under `env NAME=VALUE` without a controlling terminal (setsid), as in CI.
  ProgramResult QrsaDetached(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    // Each insert goes at the front, so the final command is: setsid -w env, then the NAME=VALUE
    // pairs, then any runner prefix, then the binary and its arguments. setsid gives the tool no
    // controlling terminal, so it cannot prompt for a passphrase. -w makes setsid wait and pass on
    // the exit status.
    args.insert(args.begin(), QRSA_BINARY);
    const auto runner = QrsaRunner();
    args.insert(args.begin(), runner.begin(), runner.end());
    args.insert(args.begin(), env.begin(), env.end());
    args.insert(args.begin(), {"setsid", "-w", "env"});
    return RunProgram(args);
  }
};

// One 1024-bit key is converted by openssl into each PKCS#1, PKCS#8, SPKI and encrypted form. Each
// form must give the same fingerprint and, where it is private, the same private key.
TEST_F(CliKeysTest, EveryOpenSslFormatOfOneKeyReadsAsTheSameKey) {
  const std::string pem = keys.Pem1024;
  const std::string expected = Fingerprint(keys.Key1024);
  const std::string expectedPrivate = Ok(Qrsa({"show", "-k", keys.Key1024, "private"}));
  // The second line checks that only the first line of a passphrase file counts. openssl's file:
  // source and qrsa must both take "pass phrase".
  dir.Write("pw", "pass phrase\nsecond line ignored\n");
  const struct {
    const char* name;
    std::vector<std::string> openssl;
    bool priv, encrypted;
  } cases[] = {
      {"pkcs8.pem", {"pkey", "-in", pem}, true, false},
      {"pkcs1.pem", {"rsa", "-in", pem, "-traditional"}, true, false},
      {"spki.pem", {"pkey", "-in", pem, "-pubout"}, false, false},
      {"rsapub.pem", {"rsa", "-in", pem, "-RSAPublicKey_out"}, false, false},
      {"pkcs8.der", {"pkey", "-in", pem, "-outform", "DER"}, true, false},
      {"pkcs1.der", {"rsa", "-in", pem, "-outform", "DER", "-traditional"}, true, false},
      {"spki.der", {"pkey", "-in", pem, "-pubout", "-outform", "DER"}, false, false},
      {"pbes2.pem", {"pkcs8", "-topk8", "-in", pem, "-v2", "aes-256-cbc", "-passout", "file:PW"}, true, true},
      {"pbes2-128.pem",
       {"pkcs8", "-topk8", "-in", pem, "-v2", "aes-128-cbc", "-passout", "file:PW"},
       true,
       true},
      {"scrypt.pem",
       {"pkcs8", "-topk8", "-in", pem, "-scrypt", "-scrypt_N", "1024", "-passout", "file:PW"},
       true,
       true},
      {"pbes2.der",
       {"pkcs8", "-topk8", "-in", pem, "-v2", "aes-256-cbc", "-outform", "DER", "-passout", "file:PW"},
       true,
       true},
      {"traditional.pem", {"rsa", "-in", pem, "-traditional", "-aes256", "-passout", "file:PW"}, true, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.openssl;
    for (std::string& a : args)
      if (a == "file:PW") a = "file:" + dir.File("pw");
    args.insert(args.end(), {"-out", dir.File(c.name)});
    Ok(OpenSsl(args));
    const std::string key = dir.File(c.name);
    std::vector<std::string> pass;
    if (c.encrypted) pass = {"--passphrase-file", dir.File("pw")};
    EXPECT_EQ(Fingerprint(key, pass), expected) << c.name;
    if (c.priv) {
      std::vector<std::string> args2 = {"show", "-k", key, "private"};
      args2.insert(args2.end(), pass.begin(), pass.end());
      EXPECT_EQ(Ok(Qrsa(args2)), expectedPrivate) << c.name;
    }
    if (c.encrypted) {
      // Without a passphrase and without a terminal: at once, with the exact message.
      auto result = QrsaDetached({"show", "-k", key, "bits"});
      EXPECT_EQ(result.Status, kFailure) << c.name;
      EXPECT_EQ(result.Err, "qrsa: " + key + " is encrypted: give --passphrase-file or --passphrase-env\n");
      result = QrsaDetached({"show", "-k", key, "bits", "--passphrase-env", "QRSA_PW"}, {"QRSA_PW=wrong"});
      EXPECT_EQ(result.Status, kFailure) << c.name;
      EXPECT_EQ(result.Err, "qrsa: wrong passphrase for " + key + ", or the key is damaged\n") << c.name;
      result =
          QrsaDetached({"show", "-k", key, "bits", "--passphrase-env", "QRSA_PW"}, {"QRSA_PW=pass phrase"});
      // Only the output is compared, and the error text is added to the failure message, so a
      // failure on the right passphrase shows why.
      EXPECT_EQ(result.Out, "1024\n") << c.name << result.Err;
    }
  }
}

// The PEM keys are rewritten in place by ssh-keygen into the OpenSSH format, encrypted with
// several ciphers and round counts or left plain. The private file, the public line and its RFC
// 4716 export must all give the fingerprint the PEM gave.
TEST_F(CliKeysTest, SshKeygenKeysReadAsTheSameKey) {
  // Fixture PEM keys of 3072 and 4096 bits and OpenSSL's 1024-bit key, converted by ssh-keygen.
  const std::string fixtures = std::string(QARVEX_SOURCE_DIR) + "/tests/fixtures/";
  dir.Write("pw", "ssh pass\n");
  const struct {
    const char* name;
    std::string pem;
    const char* cipher;  // empty: not encrypted
    const char* rounds;
  } cases[] = {
      {"id1024", keys.Pem1024, "", ""},
      {"id1024-ctr", keys.Pem1024, "aes256-ctr", "1"},
      {"id1024-gcm", keys.Pem1024, "aes256-gcm@openssh.com", "2"},
      {"id1024-cbc", keys.Pem1024, "aes128-cbc", "1"},
      {"id1024-192", keys.Pem1024, "aes192-ctr", "3"},
      {"id3072", fixtures + "rsa3072.pem", "aes256-ctr", "1"},
      {"id4096", fixtures + "rsa4096.pem", "", ""},
  };
  for (const auto& c : cases) {
    const std::string key = dir.File(c.name);
    Ok(RunProgram({"cp", c.pem, key}));
    // ssh-keygen refuses a private key file that others can read, so the copy is made owner-only.
    Ok(RunProgram({"chmod", "600", key}));
    // Taken before ssh-keygen rewrites the file, while it still holds the PEM.
    const std::string expected = Fingerprint(key);  // the PEM itself
    if (*c.cipher)
      Ok(RunProgram(
          {"ssh-keygen", "-q", "-p", "-P", "", "-N", "ssh pass", "-Z", c.cipher, "-a", c.rounds, "-f", key}));
    else
      Ok(RunProgram({"ssh-keygen", "-q", "-p", "-P", "", "-N", "", "-f", key}));
    // Confirms that ssh-keygen really rewrote the file, so the fingerprint check below does not
    // just read the PEM again.
    ASSERT_NE(dir.Read(c.name).find("BEGIN OPENSSH PRIVATE KEY"), std::string::npos) << c.name;
    std::vector<std::string> pass;
    if (*c.cipher) pass = {"--passphrase-file", dir.File("pw")};
    EXPECT_EQ(Fingerprint(key, pass), expected) << c.name;
    // The public line and its RFC 4716 form.
    dir.Write(std::string(c.name) + ".pub",
              Ok(RunProgram({"ssh-keygen", "-y", "-P", "ssh pass", "-f", key})));
    EXPECT_EQ(Fingerprint(key + ".pub"), expected) << c.name;
    dir.Write(std::string(c.name) + ".rfc", Ok(RunProgram({"ssh-keygen", "-e", "-f", key + ".pub"})));
    EXPECT_EQ(Fingerprint(key + ".rfc"), expected) << c.name;
    if (*c.cipher) {
      dir.Write("wrong", "not it\n");
      // A readable wrong passphrase must give the same message as a damaged key.
      const auto result = Qrsa({"show", "-k", key, "bits", "--passphrase-file", dir.File("wrong")});
      EXPECT_EQ(result.Status, kFailure);
      EXPECT_EQ(result.Err, "qrsa: wrong passphrase for " + key + ", or the key is damaged\n");
    }
  }
}

TEST_F(CliKeysTest, JwksReadAsTheKeyTheyHold) {
  // For each size, JWKs are written with full CRT values, with d only, as a bare public key, and
  // as a one-key JWK Set. They must agree on the fingerprint, and the d-only key must derive the
  // same private key and decrypt what the public JWK encrypted.
  for (const int bits : {512, 2048}) {
    const Numbers k = FixtureNumbers(bits);
    dir.Write("full.jwk", Jwk(k, true, true));
    dir.Write("d-only.jwk", Jwk(k, true, false));
    dir.Write("public.jwk", Jwk(k, false, false));
    dir.Write("set.jwk", "{\"keys\":[" + Jwk(k, false, false) + "]}");
    const std::string expected = Ok(Qrsa({"show", "-k", dir.File("full.jwk"), "fingerprint"}));
    for (const char* name : {"d-only.jwk", "public.jwk", "set.jwk"})
      EXPECT_EQ(Ok(Qrsa({"show", "-k", dir.File(name), "fingerprint"})), expected) << name;
    const std::string priv = Ok(Qrsa({"show", "-k", dir.File("d-only.jwk"), "private"}));
    EXPECT_EQ(Ok(Qrsa({"show", "-k", dir.File("full.jwk"), "private"})), priv);
    const std::string cipher = Ok(Qrsa({"encrypt", "-k", dir.File("public.jwk")}, AllBytes()));
    EXPECT_EQ(Ok(Qrsa({"decrypt", "-k", dir.File("d-only.jwk")}, cipher)), AllBytes()) << bits;
  }
}

// Each broken key is refused (exit 3, the reason, no output file); each accepted one satisfies
// x^(e*d) = x mod n, shown by a decryption that gives back what was encrypted.
TEST_F(CliKeysTest, BrokenKeysAreRefusedAndAcceptedOnesWork) {
  const Numbers k = FixtureNumbers(512);
  const Numbers other = FixtureNumbers(1024);
  // Returns a copy of k with one change applied, so each broken case differs from the sound key in
  // just that one number.
  auto with = [&](std::function<void(Numbers&)> change) {
    Numbers m = k;
    change(m);
    return m;
  };
  // lambda = lcm(p-1, q-1). Adding a multiple of it to d keeps x^(e*d) = x mod n true, so the d +
  // lambda*2^100 case can only be refused because d is not below n.
  const Mpz lambda = Op([&](mpz_ptr r) {
    Mpz p1 = Op([&](mpz_ptr t) { mpz_sub_ui(t, k.p.get(), 1); });
    Mpz q1 = Op([&](mpz_ptr t) { mpz_sub_ui(t, k.q.get(), 1); });
    mpz_lcm(r, p1.get(), q1.get());
  });
  // n - (n mod 3) is a multiple of 3, and subtracting 3 when it is even keeps it a multiple of 3
  // while making it odd. For example, if n mod 3 = 1, then n-1 is even, so n-4 is used. The result
  // is always odd, so the refusal must come from the small-factor check and not from the even
  // check.
  const Mpz smallFactorN = Op([&](mpz_ptr r) {
    mpz_sub_ui(r, k.n.get(), mpz_fdiv_ui(k.n.get(), 3));
    if (mpz_even_p(r)) mpz_sub_ui(r, r, 3);
  });
  const std::string pem = Ok(OpenSsl({"pkey", "-in", keys.Pem512}));
  const std::string pem2 = Ok(OpenSsl({"pkey", "-in", keys.Pem1024, "-pubout"}));
  // DER INTEGERs of the sound key, for building PKCS#1 keys that change just one element.
  const std::string n = Int(k.n), e = Int(k.e), d = Int(k.d), p = Int(k.p), q = Int(k.q), dp = Int(k.dp),
                    dq = Int(k.dq), qi = Int(k.qi);
  const struct {
    const char* name;
    std::string content;
    const char* message;  // empty: accepted
  } cases[] = {
      {"sound PKCS#1 DER", Pkcs1(k), ""},
      {"sound JWK", Jwk(k, true, true), ""},
      {"sound JWK, d only", Jwk(k, true, false), ""},
      {"the word ENCRYPTED before the PEM", "Not ENCRYPTED at all\n" + pem, ""},
      {"d with a bit flipped", Jwk(with([](Numbers& m) { mpz_combit(m.d.get(), 5); }), true, false),
       "does not belong to the modulus n"},
      {"d with a bit flipped, factors given",
       Jwk(with([](Numbers& m) { mpz_combit(m.d.get(), 5); }), true, true),
       "does not belong to the modulus n"},
      {"d + lambda*2^100",
       Jwk(with([&](Numbers& m) {
             Mpz big = Op([&](mpz_ptr r) { mpz_mul_2exp(r, lambda.get(), 100); });
             mpz_add(m.d.get(), m.d.get(), big.get());
           }),
           true, false),
       "d is not below n"},
      {"n of another key", Jwk(with([&](Numbers& m) { m.n = other.n; }), true, false), "does not belong"},
      {"d = 1", Jwk(with([](Numbers& m) { mpz_set_ui(m.d.get(), 1); }), true, false), "does not belong"},
      {"d = n", Jwk(with([](Numbers& m) { m.d = m.n; }), true, false), "d is not below n"},
      {"d = 0", Pkcs1({n, e, RawInt(std::string(1, '\0')), p, q, dp, dq, qi}), "the private exponent d is 0"},
      {"even n", Jwk(with([](Numbers& m) { mpz_add_ui(m.n.get(), m.n.get(), 1); }), false, false),
       "the modulus n is even"},
      {"n with a small factor", Jwk(with([&](Numbers& m) { m.n = smallFactorN; }), false, false),
       "small prime factor"},
      {"e = 0", Jwk(with([](Numbers& m) { mpz_set_ui(m.e.get(), 0); }), false, false),
       "member \"e\" is empty"},
      {"e = 0 in DER", Pkcs1({n, RawInt(std::string(1, '\0')), d, p, q, dp, dq, qi}), "must be at least 3"},
      {"e = 1", Jwk(with([](Numbers& m) { mpz_set_ui(m.e.get(), 1); }), false, false), "must be at least 3"},
      {"e = 2", Jwk(with([](Numbers& m) { mpz_set_ui(m.e.get(), 2); }), false, false), "must be at least 3"},
      {"e = 65536", Jwk(with([](Numbers& m) { mpz_set_ui(m.e.get(), 65536); }), false, false), "e is even"},
      {"e even, private", Jwk(with([](Numbers& m) { mpz_set_ui(m.e.get(), 65536); }), true, false),
       "e is even"},
      {"e = n", Jwk(with([](Numbers& m) { m.e = m.n; }), false, false), "e is not below n"},
      {"negative e", Pkcs1({n, RawInt("\xfe\xff\xff"), d, p, q, dp, dq, qi}), "holds a negative INTEGER"},
      {"zero-length n", Pkcs1({RawInt(""), e, d, p, q, dp, dq, qi}), "holds a zero-length INTEGER"},
      {"CRT value wrong", Jwk(with([](Numbers& m) { mpz_add_ui(m.dp.get(), m.dp.get(), 2); }), true, true),
       "CRT values do not match"},
      {"factors that do not multiply to n", Jwk(with([&](Numbers& m) { m.p = other.p; }), true, true),
       "do not multiply to n"},
      {"two PEM keys", pem + pem2, "holds 2 PEM blocks (PRIVATE KEY, PUBLIC KEY)"},
      {"a JWK Set of two keys", "{\"keys\":[" + Jwk(k, false, false) + "," + Jwk(other, false, false) + "]}",
       "holds 2 keys (RSA, RSA)"},
      {"bad JSON", "{\"kty\":\"RSA\",", "is not valid JSON"},
      {"JSON number too large for a double", "{\"kty\":\"RSA\",\"x\":1E99999}",
       "is not valid JSON (a number out of range)"},
      {"JWK without e", "{\"kty\":\"RSA\",\"n\":\"" + Base64Url(k.n.Bytes()) + "\"}", "has no member \"e\""},
      {"JWK member not base64url", "{\"kty\":\"RSA\",\"n\":\"ab+/\",\"e\":\"AQAB\"}",
       "\"n\" is not base64url"},
      {"JWK member padded", "{\"kty\":\"RSA\",\"n\":\"" + Base64Url(k.n.Bytes()) + "\",\"e\":\"AQAB=\"}",
       "\"e\" is not base64url"},
      {"JWK of type EC", "{\"kty\":\"EC\",\"crv\":\"P-256\",\"x\":\"AA\",\"y\":\"AA\"}",
       "is of type EC, not an RSA key"},
      {"truncated PEM", pem.substr(0, pem.size() / 2), "is damaged or truncated"},
      {"truncated DER", Pkcs1(k).substr(0, 100), "neither a key file"},
      {"DER with bytes after it", Pkcs1(k) + "\x30\x00", "neither a key file"},
      {"Ed25519 public line",
       "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGJ4dGVzdGtleWJ5dGVzYnl0ZXNieXRlc2J5dGVzYnk= x\n",
       "of type ssh-ed25519, not an RSA key"},
      {"damaged public line", "ssh-rsa AAAAB3NzaC1yc2EAAAADAQAB\n", "is damaged or truncated"},
  };
  // Each case is imported to out.dfm. An accepted key must round-trip all byte values through
  // encrypt and decrypt. A refused one must exit with kFailure, carry the expected words, begin
  // with "qrsa: ", leave no output, and be refused as -k too.
  for (const auto& c : cases) {
    dir.Write("key", c.content);
    const std::string out = dir.File("out.dfm");
    const auto result = Qrsa({"import", "-i", dir.File("key"), "-o", out});
    const std::string message = c.message;
    if (message.empty()) {
      ASSERT_EQ(result.Status, 0) << c.name << ": " << result.Err;
      const std::string cipher = Ok(Qrsa({"encrypt", "-k", out}, AllBytes()));
      EXPECT_EQ(Ok(Qrsa({"decrypt", "-k", out}, cipher)), AllBytes()) << c.name;
      // Removed so that the next refused case's check that no output file exists is not fooled by
      // this one.
      RunProgram({"rm", "-f", out});
    } else {
      EXPECT_EQ(result.Status, kFailure) << c.name;
      EXPECT_NE(result.Err.find(message), std::string::npos) << c.name << ": " << result.Err;
      EXPECT_EQ(result.Err.rfind("qrsa: ", 0), 0u) << result.Err;
      EXPECT_FALSE(dir.Exists("out.dfm")) << c.name;
      // -k refuses it the same way.
      const auto asKey = Qrsa({"show", "-k", dir.File("key"), "bits"});
      EXPECT_EQ(asKey.Status, kFailure) << c.name;
    }
  }
}

// Non-RSA keys in PEM and DER must be named by their algorithm. An encrypted PKCS#8 DER, which
// carries no PEM header to show it is encrypted, must still be recognised as encrypted.
TEST_F(CliKeysTest, OtherAlgorithmsAndEncryptedDerAreNamed) {
  Ok(OpenSsl(
      {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", dir.File("ec.pem")}));
  Ok(OpenSsl({"genpkey", "-algorithm", "ED25519", "-out", dir.File("ed.pem")}));
  Ok(OpenSsl({"pkey", "-in", dir.File("ed.pem"), "-outform", "DER", "-out", dir.File("ed.der")}));
  Ok(OpenSsl({"pkcs8", "-topk8", "-in", keys.Pem512, "-outform", "DER", "-passout", "pass:x", "-out",
              dir.File("enc.der")}));
  const struct {
    const char* file;
    const char* message;
  } cases[] = {
      {"ec.pem", "an EC key, not an RSA key"},
      {"ed.pem", "an ED25519 key, not an RSA key"},
      {"ed.der", "an ED25519 key, not an RSA key"},
      {"enc.der", "is encrypted: give --passphrase-file or --passphrase-env"},
  };
  for (const auto& c : cases) {
    // Detached, so that the encrypted DER gets the give-a-passphrase refusal instead of a prompt.
    const auto result = QrsaDetached({"show", "-k", dir.File(c.file), "bits"});
    EXPECT_EQ(result.Status, kFailure) << c.file;
    EXPECT_NE(result.Err.find(c.message), std::string::npos) << c.file << ": " << result.Err;
  }
  dir.Write("pw", "x\n");
  // The passphrase file matches the pass:x used by openssl above.
  EXPECT_EQ(Ok(Qrsa({"show", "-k", dir.File("enc.der"), "bits", "--passphrase-file", dir.File("pw")})),
            "512\n");
}

TEST_F(CliKeysTest, KeyInputsLargerThanOneMebibyteAreRefusedFromTheirSize) {
  // One byte over the 1 MiB limit, so the refusal must come from the size alone.
  dir.Write("big.pem", std::string((1 << 20) + 1, 'A'));
  auto result = Qrsa({"show", "-k", dir.File("big.pem"), "bits"});
  EXPECT_EQ(result.Status, kFailure);
  EXPECT_EQ(result.Err, "qrsa: " + dir.File("big.pem") + " is too large for a key (1 MiB at most)\n");
  // Standard input has no size to check in advance, so this case checks the limit while the input
  // is read; spaces are used because the content does not matter.
  result = Qrsa({"show", "-k", "-", "bits"}, std::string((1 << 20) + 10, ' '));
  EXPECT_EQ(result.Status, kFailure);
  EXPECT_NE(result.Err.find("standard input is too large for a key (1 MiB at most)"), std::string::npos)
      << result.Err;
  // The passphrase file is over the limit, so success shows that it is never opened for a key that
  // is not encrypted.
  result = Qrsa({"show", "-k", keys.Pem512, "bits", "--passphrase-file", dir.File("big.pem")});
  EXPECT_EQ(result.Status, 0) << "an unencrypted key never reads the passphrase file";
}

// Every format qrsa writes is read by the tool that owns the format, and by qrsa itself, as the same key.
TEST_F(CliKeysTest, EveryFormatWrittenIsReadByItsOwnToolsAndBackByQrsa) {
  // Each supported export format, private and public and, for pem, der and openssh, encrypted too,
  // is written from two sources. It is checked by openssl, ssh-keygen or Python's cryptography
  // where a check is given, and read back by qrsa as the same fingerprint and private key.
  dir.Write("pw", "new pass\n");
  // 1024 and 2048 bits (the 2048-bit fixture key, given as a JWK); the larger sizes are read above.
  dir.Write("k2048.jwk", Jwk(FixtureNumbers(2048), true, false));
  const std::string sources[] = {keys.Key1024, dir.File("k2048.jwk")};
  for (const std::string& source : sources) {
    const std::string expected = Fingerprint(source);
    const std::string expectedPrivate = Ok(Qrsa({"show", "-k", source, "private"}));
    const std::string sshFingerprint = Ok(Qrsa({"show", "-k", source, "ssh-fingerprint"}));
    const struct {
      const char* format;
      bool publicOnly, encrypt;
      // Cases with an empty check rely only on qrsa reading the file back.
      std::vector<std::string> check;  // a peer that must read the file (FILE is replaced), or empty
    } cases[] = {
        {"pem", false, false, {"openssl", "pkey", "-check", "-noout", "-in", "FILE"}},
        {"pem", true, false, {"openssl", "pkey", "-pubin", "-noout", "-in", "FILE"}},
        {"pem",
         false,
         true,
         {"openssl", "pkey", "-check", "-noout", "-passin", "pass:new pass", "-in", "FILE"}},
        {"der", false, false, {"openssl", "pkey", "-check", "-noout", "-inform", "DER", "-in", "FILE"}},
        {"der", true, false, {"openssl", "pkey", "-pubin", "-noout", "-inform", "DER", "-in", "FILE"}},
        {"der",
         false,
         true,
         {"openssl", "pkey", "-check", "-noout", "-inform", "DER", "-passin", "pass:new pass", "-in",
          "FILE"}},
        {"pkcs1", false, false, {"openssl", "rsa", "-check", "-noout", "-in", "FILE"}},
        {"pkcs1", true, false, {"openssl", "rsa", "-RSAPublicKey_in", "-noout", "-in", "FILE"}},
        {"openssh", false, false, {"ssh-keygen", "-y", "-f", "FILE"}},
        {"openssh", true, false, {"ssh-keygen", "-l", "-f", "FILE"}},
        {"jwk",
         false,
         false,
         {kPython, "-c",
          "import json,sys,base64\n"
          "from cryptography.hazmat.primitives.asymmetric import rsa\n"
          "k=json.load(open(sys.argv[1]))\n"
          "b=lambda s:int.from_bytes(base64.urlsafe_b64decode(s+'='*(-len(s)%4)),'big')\n"
          "rsa.RSAPrivateNumbers(b(k['p']),b(k['q']),b(k['d']),b(k['dp']),b(k['dq']),b(k['qi']),"
          "rsa.RSAPublicNumbers(b(k['e']),b(k['n']))).private_key()\n",
          "FILE"}},
        {"jwk", true, false, {}},
        {"text", false, false, {}},
        {"text", true, false, {}},
        {"form", false, false, {}},
        {"form", true, false, {}},
    };
    for (const auto& c : cases) {
      // PBKDF2's 600,000 iterations cost real time: the encrypted files at one size only.
      if (c.encrypt && source != keys.Key1024) continue;
      const std::string out = dir.File(std::string("out.") + c.format);
      // --force lets each case overwrite the out file of the same format that an earlier case
      // wrote.
      std::vector<std::string> args = {"export", "-k", source, "--format", c.format, "-o", out, "--force"};
      if (c.publicOnly) args.push_back("--public");
      if (c.encrypt) args.insert(args.end(), {"--encrypt", "--new-passphrase-file", dir.File("pw")});
      const std::string name =
          source + " " + c.format + (c.publicOnly ? " public" : "") + (c.encrypt ? " encrypted" : "");
      Ok(Qrsa(args));
      if (!c.check.empty()) {
        std::vector<std::string> check = c.check;
        for (std::string& word : check)
          if (word == "FILE") word = out;
        EXPECT_EQ(RunProgram(check).Status, 0) << name;
      }
      std::vector<std::string> pass;
      if (c.encrypt) pass = {"--passphrase-file", dir.File("pw")};
      // The private text export is not fingerprinted, while every other combination is. The
      // private key text is still compared below.
      if (std::string(c.format) != "text" || c.publicOnly) {
        EXPECT_EQ(Fingerprint(out, pass), expected) << name;
      }
      if (!c.publicOnly) {
        std::vector<std::string> show = {"show", "-k", out, "private"};
        show.insert(show.end(), pass.begin(), pass.end());
        EXPECT_EQ(Ok(Qrsa(show)), expectedPrivate) << name;
      }
    }
    // ssh-keygen's fingerprint of the public line is show ssh-fingerprint's.
    Ok(Qrsa({"export", "-k", source, "--format", "openssh", "--public", "--comment", "alice@host", "-o",
             dir.File("id.pub"), "--force"}));
    EXPECT_NE(dir.Read("id.pub").find(" alice@host\n"), std::string::npos);
    const std::string listed = Ok(RunProgram({"ssh-keygen", "-l", "-f", dir.File("id.pub")}));
    // substr drops the newline that ends the show output, so the fingerprint can be found in the
    // middle of ssh-keygen's line.
    EXPECT_NE(listed.find(" " + sshFingerprint.substr(0, sshFingerprint.size() - 1) + " alice@host (RSA)"),
              std::string::npos)
        << listed << sshFingerprint;
  }
}

// An encrypted OpenSSH key written by qrsa opens in ssh-keygen only with its passphrase, gives the
// same public line, and reads back in qrsa with the passphrase file.
TEST_F(CliKeysTest, EncryptedOpenSshKeyWrittenIsReadBySshKeygenWithItsPassphrase) {
  dir.Write("pw", "correct horse\n");
  Ok(Qrsa({"export", "-k", keys.Key1024, "--format", "openssh", "--encrypt", "--new-passphrase-file",
           dir.File("pw"), "-o", dir.File("id")}));
  EXPECT_NE(dir.Read("id").find("BEGIN OPENSSH PRIVATE KEY"), std::string::npos);
  const std::string line = Ok(RunProgram({"ssh-keygen", "-y", "-P", "correct horse", "-f", dir.File("id")}));
  EXPECT_EQ(line, Ok(Qrsa({"export", "-k", keys.Key1024, "--format", "openssh", "--public"})));
  EXPECT_NE(RunProgram({"ssh-keygen", "-y", "-P", "wrong horse", "-f", dir.File("id")}).Status, 0);
  EXPECT_EQ(Fingerprint(dir.File("id"), {"--passphrase-file", dir.File("pw")}), Fingerprint(keys.Key1024));
}

TEST_F(CliKeysTest, TheRfc7638ExampleKeysThumbprint) {
  // RFC 7638, section 3.1.
  dir.Write("example.jwk",
            "{\"kty\":\"RSA\",\"n\":"
            "\"0vx7agoebGcQSuuPiLJXZptN9nndrQmbXEps2aiAFbWhM78LhWx4cbbfAAtVT86zwu1RK7aPFFxuhDR1L6tSoc"
            "_BJECPebWKRXjBZCiFV4n3oknjhMstn64tZ_2W-5JsGY4Hc5n9yBXArwl93lqt7_RN5w6Cf0h4QyQ5v-65YGjQR0_"
            "FDW2QvzqY368QQMi"
            "cAtaSqzs8KJZgnYb9c7d0zgdAZHzu6qMQvRL5hajrn1n91CbOpbISD08qNLyrdkt-"
            "bFTWhAI4vMQFh6WeZu0fM4lFd2NcRwr3XPksINHa"
            "Q-G_xBniIqbw0Ls1jF44-csFCur-kEgU8awapJzKnqDKgw\",\"e\":\"AQAB\",\"alg\":\"RS256\",\"kid\":"
            "\"2011-04-29\"}");
  // The expected thumbprint is the published one for this example key.
  EXPECT_EQ(Ok(Qrsa({"show", "-k", dir.File("example.jwk"), "jwk-thumbprint"})),
            "NzbLsXh8uDCcd-6MNwXF4W_7noWXFZAfHkxZsRGC9Xs\n");
  // The public JWK export takes the thumbprint as its kid member, which replaces the kid the input
  // carried.
  const std::string jwk = Ok(Qrsa({"export", "-k", dir.File("example.jwk"), "--format", "jwk", "--public"}));
  EXPECT_NE(jwk.find("\"kid\":\"NzbLsXh8uDCcd-6MNwXF4W_7noWXFZAfHkxZsRGC9Xs\""), std::string::npos) << jwk;
}

// Status 2 is a usage error and 3 a failure. Every case must leave no out file. EMPTY and OUT are
// replaced by scratch paths.
TEST_F(CliKeysTest, ExportAndKeygenRefuseWhatCannotBeEncrypted) {
  dir.Write("pw", "x\n");
  dir.Write("empty", "\n");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"export", "-k", keys.Key512, "--format", "pkcs1", "--encrypt"},
       2,
       "--encrypt takes --format pem, der or openssh"},
      {{"export", "-k", keys.Key512, "--format", "jwk", "--encrypt"},
       2,
       "--encrypt takes --format pem, der or openssh"},
      {{"export", "-k", keys.Key512, "--format", "form", "--encrypt"}, 2, "--encrypt takes"},
      {{"export", "-k", keys.Key512, "--format", "pem", "--encrypt", "--public"},
       2,
       "does not go with --public"},
      {{"export", "-k", keys.Key512, "--format", "xml"},
       2,
       "--format takes pem, der, pkcs1, openssh, jwk, text or form"},
      {{"export", "-k", keys.Key512, "--format", "pem", "--encrypt", "--new-passphrase-file", "EMPTY", "-o",
        "OUT"},
       3,
       "an empty passphrase is refused"},
      {{"export", "-k", keys.Public512, "--format", "pem", "-o", "OUT"}, 3, "holds no private key"},
      {{"keygen", "-b", "512", "--quiet", "--format", "text", "--encrypt", "-o", "OUT"},
       2,
       "--encrypt takes"},
      {{"export", "-k", keys.Key512, "--format", "pem", "--encrypt", "-o", "OUT"}, 3, "no terminal to ask"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
      if (a == "EMPTY") a = dir.File("empty");
      if (a == "OUT") a = dir.File("out");
    }
    // Detached, so the last case, which has no passphrase source, must fail with the no-terminal
    // message instead of prompting.
    const auto result = QrsaDetached(args);
    EXPECT_EQ(result.Status, c.status) << args[4];
    EXPECT_NE(result.Err.find(c.message), std::string::npos) << result.Err;
    EXPECT_FALSE(dir.Exists("out"));
  }
  // keygen writes the new key encrypted, and pubkey its public half in another format.
  Ok(Qrsa({"keygen", "-b", "512", "--quiet", "--format", "pem", "--encrypt", "--passphrase-file",
           dir.File("pw"), "-o", dir.File("new.pem")}));
  EXPECT_NE(dir.Read("new.pem").find("BEGIN ENCRYPTED PRIVATE KEY"), std::string::npos);
  Ok(OpenSsl({"pkey", "-check", "-noout", "-passin", "pass:x", "-in", dir.File("new.pem")}));
  EXPECT_EQ(Ok(Qrsa({"pubkey", "-k", dir.File("new.pem"), "--passphrase-file", dir.File("pw"), "--format",
                     "openssh"}))
                .rfind("ssh-rsa ", 0),
            0u);
}

// Keys that Python's cryptography writes are read as the same key.
TEST_F(CliKeysTest, KeysPythonCryptographyWritesReadAsTheSameKey) {
  // A Python script writes the 1024-bit fixture key as encrypted PKCS#8 PEM, PKCS#1 DER, OpenSSH
  // private and public, and SPKI DER into the scratch directory. Each file must fingerprint as the
  // fixture key.
  const std::string expected = Fingerprint(keys.Key1024);
  const std::string expectedPrivate = Ok(Qrsa({"show", "-k", keys.Key1024, "private"}));
  const std::string script =
      "import sys\n"
      "from cryptography.hazmat.primitives import serialization as s\n"
      "k = s.load_pem_private_key(open(sys.argv[1], 'rb').read(), None)\n"
      "out = sys.argv[2]\n"
      "open(out + '/pkcs8-enc.pem', 'wb').write(k.private_bytes(s.Encoding.PEM, s.PrivateFormat.PKCS8,"
      " s.BestAvailableEncryption(b'py pass')))\n"
      "open(out + '/pkcs1.der', 'wb').write(k.private_bytes(s.Encoding.DER, "
      "s.PrivateFormat.TraditionalOpenSSL,"
      " s.NoEncryption()))\n"
      "open(out + '/openssh', 'wb').write(k.private_bytes(s.Encoding.PEM, s.PrivateFormat.OpenSSH, "
      "s.NoEncryption()))\n"
      "open(out + '/openssh.pub', 'wb').write(k.public_key().public_bytes(s.Encoding.OpenSSH, "
      "s.PublicFormat.OpenSSH))\n"
      "open(out + '/spki.der', 'wb').write(k.public_key().public_bytes(s.Encoding.DER,"
      " s.PublicFormat.SubjectPublicKeyInfo))\n";
  Ok(RunProgram({kPython, "-c", script, keys.Pem1024, dir.Path()}));
  dir.Write("pw", "py pass\n");
  for (const char* name : {"pkcs8-enc.pem", "pkcs1.der", "openssh", "openssh.pub", "spki.der"}) {
    // Only pkcs8-enc.pem is encrypted, with the py pass passphrase that the pw file repeats.
    const bool encrypted = std::string(name) == "pkcs8-enc.pem";
    std::vector<std::string> pass;
    if (encrypted) pass = {"--passphrase-file", dir.File("pw")};
    EXPECT_EQ(Fingerprint(dir.File(name), pass), expected) << name;
    // The private key is compared only for the three private files; openssh.pub and spki.der hold
    // just the public key.
    if (std::string(name).find("pub") == std::string::npos && std::string(name) != "spki.der") {
      std::vector<std::string> show = {"show", "-k", dir.File(name), "private"};
      show.insert(show.end(), pass.begin(), pass.end());
      EXPECT_EQ(Ok(Qrsa(show)), expectedPrivate) << name;
    }
  }
}

}  // namespace
}  // namespace Testing
