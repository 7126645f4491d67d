// The qrsa tool against the openssl command: keys imported from and exported to OpenSSL, and raw RSA
// blocks that both sides compute alike once the byte order is converted.
#include <gtest/gtest.h>

#include <algorithm>

#include "rsa/TextFormats.h"
#include "support/QrsaTool.h"

namespace Testing {
namespace {

class CliOpenSslTest : public ::testing::Test {
 protected:
  SharedKeys& keys = Keys();
  ScratchDirectory dir;
};

std::string Reversed(std::string bytes) {
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

std::string Radix64(const std::string& bytes) { return Rsa::Radix64Encode(bytes).str(); }
std::string FromRadix64(const std::string& text) {
  const auto end = text.find_last_not_of('\n');
  return Rsa::Radix64Decode(text.substr(0, end + 1)).str();
}

TEST_F(CliOpenSslTest, AnOpenSslKeyDecryptsWhatQrsaEncryptedWithItsPublicKey) {
  // The public half travels as OpenSSL writes it; the private half is imported on the other side.
  Ok(OpenSsl({"pkey", "-in", keys.Pem1024, "-pubout", "-out", dir.File("pub.pem")}));
  Ok(Qrsa({"import-pem", "-i", dir.File("pub.pem"), "-o", dir.File("pub.dfm")}));
  Ok(Qrsa({"import-pem", "-i", keys.Pem1024, "-o", dir.File("priv.dfm")}));
  const std::string cipher = Ok(Qrsa({"encrypt", "-k", dir.File("pub.dfm")}, AllBytes()));
  EXPECT_EQ(Ok(Qrsa({"decrypt", "-k", dir.File("priv.dfm")}, cipher)), AllBytes());
  ASSERT_EQ(Qrsa({"show", "-k", dir.File("pub.dfm"), "private"}).Status, 3)
      << "a public PEM gives no private key";
}

TEST_F(CliOpenSslTest, EveryPemFlavourOfOneKeyImportsToTheSameKeyTexts) {
  const std::string pem = keys.Pem512;
  const std::string expectedPublic = Ok(Qrsa({"show", "-k", keys.Key512, "public"}));
  const std::string expectedPrivate = Ok(Qrsa({"show", "-k", keys.Key512, "private"}));
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool hasPrivate;
  } flavours[] = {
      {"pkcs1-private.pem", {"rsa", "-in", pem, "-traditional"}, true},       // BEGIN RSA PRIVATE KEY
      {"pkcs8-private.pem", {"pkey", "-in", pem}, true},                      // BEGIN PRIVATE KEY
      {"spki-public.pem", {"pkey", "-in", pem, "-pubout"}, false},            // BEGIN PUBLIC KEY
      {"pkcs1-public.pem", {"rsa", "-in", pem, "-RSAPublicKey_out"}, false},  // BEGIN RSA PUBLIC KEY
  };
  for (const auto& flavour : flavours) {
    auto args = flavour.args;
    args.insert(args.end(), {"-out", dir.File(flavour.name)});
    Ok(OpenSsl(args));
    const std::string key = dir.File(std::string(flavour.name) + ".dfm");
    Ok(Qrsa({"import-pem", "-o", key}, dir.Read(flavour.name)));
    EXPECT_EQ(Ok(Qrsa({"show", "-k", key, "public"})), expectedPublic) << flavour.name;
    if (flavour.hasPrivate) {
      EXPECT_EQ(Ok(Qrsa({"show", "-k", key, "private"})), expectedPrivate) << flavour.name;
    }
  }
}

TEST_F(CliOpenSslTest, ARawOpenSslEncryptionUnwrapsInQrsa) {
  // The block EncryptKey builds, as a little-endian image: the session key, random filler, a zero
  // top byte. OpenSSL reads blocks as big-endian numbers, so the test reverses the bytes each way.
  const std::string sessionKey = "0123456789abcdef0123456789ABCDEF";
  std::string image = sessionKey + std::string(31, '\x5a') + '\0';
  ASSERT_EQ(image.size(), 64u);
  Ok(OpenSsl({"pkey", "-in", keys.Pem512, "-pubout", "-out", dir.File("pub.pem")}));
  dir.Write("block.bin", Reversed(image));
  Ok(OpenSsl({"pkeyutl", "-encrypt", "-pubin", "-inkey", dir.File("pub.pem"), "-pkeyopt",
              "rsa_padding_mode:none", "-in", dir.File("block.bin"), "-out", dir.File("cipher.bin")}));
  const std::string wrapped = Radix64(Reversed(dir.Read("cipher.bin")));
  std::string expectedHex;
  for (const unsigned char c : sessionKey) {
    static const char digits[] = "0123456789abcdef";
    expectedHex += {digits[c >> 4], digits[c & 15]};
  }
  EXPECT_EQ(
      Ok(Qrsa({"unwrap", "--scheme", "component", "-k", keys.Key512, "--sym-bits", "256"}, wrapped + "\n")),
      expectedHex + "\n");
}

TEST_F(CliOpenSslTest, QrsaBlocksOpenWithRawOpenSslOperations) {
  // A wrapped key decrypts with OpenSSL's raw private operation to the block: key bytes first in the
  // little-endian image, the top byte zero.
  const std::string wrapped = Ok(Qrsa(
      {"wrap", "--scheme", "component", "-k", keys.Key512, "--sym-bits", "64", "--key", "0102030405060708"}));
  dir.Write("cipher.bin", Reversed(FromRadix64(wrapped)));
  Ok(OpenSsl({"pkeyutl", "-decrypt", "-inkey", keys.Pem512, "-pkeyopt", "rsa_padding_mode:none", "-in",
              dir.File("cipher.bin"), "-out", dir.File("block.bin")}));
  const std::string block = Reversed(dir.Read("block.bin"));
  ASSERT_EQ(block.size(), 64u);
  EXPECT_EQ(block.substr(0, 8), "\x01\x02\x03\x04\x05\x06\x07\x08");
  EXPECT_EQ(block[63], '\0');

  // A signature opens with OpenSSL's raw public operation to the signed bytes.
  const std::string signature =
      Ok(Qrsa({"sign", "--scheme", "component", "-k", keys.Key512}, "signed by qrsa"));
  Ok(OpenSsl({"pkey", "-in", keys.Pem512, "-pubout", "-out", dir.File("pub.pem")}));
  dir.Write("sig.bin", Reversed(FromRadix64(signature)));
  Ok(OpenSsl({"pkeyutl", "-verifyrecover", "-pubin", "-inkey", dir.File("pub.pem"), "-pkeyopt",
              "rsa_padding_mode:none", "-in", dir.File("sig.bin"), "-out", dir.File("recovered.bin")}));
  const std::string recovered = Reversed(dir.Read("recovered.bin"));
  EXPECT_EQ(recovered.substr(0, 14), "signed by qrsa");
  EXPECT_EQ(recovered.substr(60), std::string(4, '\0'));
}

TEST_F(CliOpenSslTest, ExportedKeysPassOpenSslsChecks) {
  Ok(Qrsa({"export-pem", "-k", keys.Key1024, "-o", dir.File("private.pem")}));
  Ok(Qrsa({"export-pem", "-k", keys.Key1024, "--public", "-o", dir.File("public.pem")}));
  EXPECT_EQ(dir.Read("private.pem").rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
  EXPECT_EQ(dir.Read("public.pem").rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
  const auto check = OpenSsl({"pkey", "-check", "-noout", "-in", dir.File("private.pem")});
  EXPECT_EQ(check.Status, 0) << check.Err;
  EXPECT_NE(check.Out.find("Key is valid"), std::string::npos) << check.Out;
  EXPECT_EQ(OpenSsl({"pkey", "-pubin", "-pubcheck", "-noout", "-in", dir.File("public.pem")}).Status, 0);
  // The same key as OpenSSL made it: modulus and exponents agree, p and q were recovered.
  const std::string modulus = OpenSslModulusHex({"-in", keys.Pem1024});
  EXPECT_GT(modulus.size(), 128u * 3);
  EXPECT_EQ(OpenSslModulusHex({"-in", dir.File("private.pem")}), modulus);
  EXPECT_EQ(OpenSslModulusHex({"-pubin", "-in", dir.File("public.pem")}), modulus);
  // Imported again, it gives the key texts it came from.
  Ok(Qrsa({"import-pem", "-i", dir.File("private.pem"), "-o", dir.File("again.dfm")}));
  EXPECT_EQ(Ok(Qrsa({"show", "-k", dir.File("again.dfm"), "private"})),
            Ok(Qrsa({"show", "-k", keys.Key1024, "private"})));
}

TEST_F(CliOpenSslTest, AGeneratedKeyExportsAndWorksWithOpenSsl) {
  const auto generated = Qrsa({"keygen", "--bits", "512", "-o", dir.File("gen.dfm")});
  ASSERT_EQ(generated.Status, 0) << generated.Err;
  Ok(Qrsa({"export-pem", "-k", dir.File("gen.dfm"), "-o", dir.File("gen.pem")}));
  const auto check = OpenSsl({"pkey", "-check", "-noout", "-in", dir.File("gen.pem")});
  EXPECT_EQ(check.Status, 0) << check.Err;
  // OpenSSL's raw private operation opens a block that qrsa wrapped with the generated key.
  const std::string wrapped = Ok(Qrsa({"wrap", "--scheme", "component", "-k", dir.File("gen.dfm"),
                                       "--sym-bits", "64", "--key", "a1a2a3a4a5a6a7a8"}));
  dir.Write("cipher.bin", Reversed(FromRadix64(wrapped)));
  Ok(OpenSsl({"pkeyutl", "-decrypt", "-inkey", dir.File("gen.pem"), "-pkeyopt", "rsa_padding_mode:none",
              "-in", dir.File("cipher.bin"), "-out", dir.File("block.bin")}));
  EXPECT_EQ(Reversed(dir.Read("block.bin")).substr(0, 8), "\xa1\xa2\xa3\xa4\xa5\xa6\xa7\xa8");
}

TEST_F(CliOpenSslTest, ImportRefusesKeysQrsaCannotUse) {
  Ok(OpenSsl({"genrsa", "-out", dir.File("rsa768.pem"), "768"}));
  auto result = Qrsa({"import-pem", "-i", dir.File("rsa768.pem"), "-o", dir.File("out.dfm")});
  EXPECT_EQ(result.Status, 3);
  EXPECT_NE(result.Err.find(
                "qrsa: the RSA modulus has 768 bits; qrsa takes keys of 512, 1024, 2048, 3072 or 4096 bits"),
            std::string::npos)
      << result.Err;

  Ok(OpenSsl(
      {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", dir.File("ec.pem")}));
  result = Qrsa({"import-pem", "-i", dir.File("ec.pem"), "-o", dir.File("out.dfm")});
  EXPECT_EQ(result.Status, 3);
  EXPECT_NE(result.Err.find("not an RSA key"), std::string::npos) << result.Err;

  Ok(OpenSsl(
      {"pkey", "-in", keys.Pem512, "-aes128", "-passout", "pass:secret", "-out", dir.File("enc.pem")}));
  result = Qrsa({"import-pem", "-i", dir.File("enc.pem"), "-o", dir.File("out.dfm")});
  EXPECT_EQ(result.Status, 3);
  EXPECT_NE(result.Err.find("the PEM key is encrypted"), std::string::npos) << result.Err;

  result = Qrsa({"import-pem", "-o", dir.File("out.dfm")}, "not a key at all\n");
  EXPECT_EQ(result.Status, 3);
  EXPECT_NE(result.Err.find("neither a PEM nor a DER key"), std::string::npos) << result.Err;
  EXPECT_FALSE(dir.Exists("out.dfm"));

  // Exporting a private key needs the public exponent as well.
  const std::string priv = Ok(Qrsa({"show", "-k", keys.Key512, "private"}));
  dir.Write("priv.txt", priv);
  result = Qrsa({"export-pem", "-k", dir.File("priv.txt")});
  EXPECT_EQ(result.Status, 3);
  EXPECT_NE(result.Err.find("holds no public key"), std::string::npos) << result.Err;
}

}  // namespace
}  // namespace Testing
