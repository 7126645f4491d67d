// The qrsa tool, driven as a user drives it: every command's main path, its failures and exit
// statuses, and the round trips between commands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "support/QrsaTool.h"

namespace Testing {
namespace {

// Each test gets a fresh fixture object, so every test starts with its own scratch directory while
// the key files come from one shared set, which keeps per-test setup free of key generation.
class CliTest : public ::testing::Test {
 protected:
  // Only the paths are used: Key512 and Key1024 are full key files, and Public512 and Public1024
  // hold only the public half, which the refusal tests rely on.
  SharedKeys& keys = Keys();
  // Tests that check the directory's entries rely on it starting empty, because it belongs to this
  // test alone.
  ScratchDirectory dir;
};

TEST_F(CliTest, KeygenWarnsOf512BitKeysAndWritesAUsableKeyFile) {
  // The output path lies inside the scratch directory, so the later permission check looks at a
  // file this run created.
  const std::string key = dir.File("gen.dfm");
  const auto result =
      Qrsa({"keygen", "--bits", "512", "--seed1", "0x1234abcd", "--seed2", "FEDCBA98765", "-o", key});
  ASSERT_EQ(result.Status, 0) << result.Err;
  // The key goes to the -o file, so standard output stays empty.
  EXPECT_EQ(result.Out, "");
  // Standard error is a pipe here: the warning, and no stage lines (cli_habits_test shows them on a
  // terminal).
  EXPECT_EQ(result.Err, "qrsa: warning: 512-bit keys can be factored; use them for tests only\n");
  // Reading the size back proves the file just written loads as a 512-bit key.
  EXPECT_EQ(Ok(Qrsa({"show", "-k", key, "bits"})), "512\n");

  const std::string cipher = Ok(Qrsa({"encrypt", "-k", key}, AllBytes()));
  // AllBytes() covers every byte value, so the round trip shows that no byte is lost or changed.
  EXPECT_EQ(Ok(Qrsa({"decrypt", "-k", key}, cipher)), AllBytes());
  // A key file holds a private key: readable by its owner only.
  EXPECT_EQ(std::filesystem::status(key).permissions() & std::filesystem::perms::group_read,
            std::filesystem::perms::none);
}

TEST_F(CliTest, KeygenRefusesBadSizesAndSeeds) {
  // "768" is refused even though it is a multiple of 256, because only the five listed sizes are
  // allowed.
  ExpectRefusal(Qrsa({"keygen", "--bits", "768"}), kUsage, "key size must be 512, 1024, 2048, 3072 or 4096");
  // The short -b option gets the same check, and the message ends with the rejected value in
  // quotes.
  ExpectRefusal(Qrsa({"keygen", "-b", "1000"}), kUsage,
                "key size must be 512, 1024, 2048, 3072 or 4096, not '1000'");
  // A 512-bit key is made of 256-bit primes: seeds of up to 64 hex digits (leading zeros aside).
  ExpectRefusal(Qrsa({"keygen", "--bits", "512", "--seed1", std::string(65, 'f')}), kUsage,
                "--seed1 has more than 64 hex digits");
  // "12xy" fails the hex check, which is separate from the digit-count check on the seed above.
  ExpectRefusal(Qrsa({"keygen", "--bits", "512", "--seed2", "12xy"}), kUsage, "--seed2 is not a hex number");
  // No refused keygen may leave a file behind, not even a partial one.
  EXPECT_TRUE(dir.Entries().empty());
}

TEST_F(CliTest, PubkeyHandsOutThePublicPartOnly) {
  // The public text must not contain the private-key section; searching for "PrivateKey" checks
  // this without parsing.
  const std::string pub = Ok(Qrsa({"pubkey", "-k", keys.Key512}));
  EXPECT_EQ(pub.find("PrivateKey"), std::string::npos) << pub;
  dir.Write("pub.dfm", pub);
  EXPECT_EQ(Ok(Qrsa({"show", "-k", dir.File("pub.dfm"), "public"})),
            Ok(Qrsa({"show", "-k", keys.Key512, "public"})));
  // Loading a public-only file works, but asking it for its private text fails.
  ExpectRefusal(Qrsa({"show", "-k", dir.File("pub.dfm"), "private"}), kFailure, "Private key not loaded");
  const std::string cipher = Ok(Qrsa({"encrypt", "-k", dir.File("pub.dfm")}, "for the key owner"));
  // The public-only file can encrypt but cannot decrypt what it encrypted.
  ExpectRefusal(Qrsa({"decrypt", "-k", dir.File("pub.dfm")}, cipher), kFailure, "Private key not loaded");
  EXPECT_EQ(Ok(Qrsa({"decrypt", "-k", keys.Key512}, cipher)), "for the key owner");
}

TEST_F(CliTest, ShowPrintsEachTextOnOneLine) {
  const std::string pub = Ok(Qrsa({"show", "-k", keys.Key1024, "public"}));
  const std::string priv = Ok(Qrsa({"show", "-k", keys.Key1024, "private"}));
  // 171 radix-64 characters carry 1024 bits: 128 bytes times 8 is 1024, and 1024 / 6 = 170.67
  // rounds up to 171. The public key's first field has no fixed length.
  EXPECT_TRUE(std::regex_match(pub, std::regex(R"([-+0-9A-Za-z]+:[-+0-9A-Za-z]{171}\n)"))) << pub;
  EXPECT_TRUE(std::regex_match(priv, std::regex(R"([-+0-9A-Za-z]{171}:[-+0-9A-Za-z]{171}\n)"))) << priv;
  // The modulus field is shared: second in the public key, first in the private key.
  EXPECT_EQ(pub.substr(pub.find(':') + 1), priv.substr(0, priv.find(':')) + "\n");
  EXPECT_EQ(Ok(Qrsa({"show", "-k", keys.Key1024, "bits"})), "1024\n");
  // The key file has no signature, so show refuses it with a failure status, not a usage status.
  ExpectRefusal(Qrsa({"show", "-k", keys.Key1024, "signature"}), kFailure, "Signature not loaded");
  ExpectRefusal(
      Qrsa({"show", "-k", keys.Key1024, "exponent"}), kUsage,
      "show takes public, private, signature, bits, fingerprint, ssh-fingerprint or jwk-thumbprint");
  // Without a field name, show is a usage error.
  ExpectRefusal(Qrsa({"show", "-k", keys.Key1024}), kUsage, "missing argument");
}

TEST_F(CliTest, EncryptAndDecryptCarryAnyBytesThroughFilesAndStreams) {
  const std::string plain = AllBytes() + std::string(700, '\xff');  // several blocks at either size
  dir.Write("plain.bin", plain);
  // The same round trips run at two key sizes, because the block size depends on the key size.
  for (const std::string& key : {keys.Key512, keys.Key1024}) {
    Ok(Qrsa({"encrypt", "-k", key, "-i", dir.File("plain.bin"), "-o", dir.File("cipher.txt")}));
    const std::string cipher = dir.Read("cipher.txt");
    EXPECT_TRUE(std::regex_match(cipher, std::regex(R"([-+0-9A-Za-z]+\n)")));
    // The file output and the stdout output must match exactly, byte for byte.
    EXPECT_EQ(Ok(Qrsa({"encrypt", "-k", key}, plain)), cipher) << "encryption is deterministic";
    Ok(Qrsa({"decrypt", "-k", key, "-i", dir.File("cipher.txt"), "-o", dir.File("back.bin")}));
    EXPECT_EQ(dir.Read("back.bin"), plain);
    // Trailing white space and a CRLF line end are ignored.
    const std::string text = cipher.substr(0, cipher.size() - 1);
    EXPECT_EQ(Ok(Qrsa({"decrypt", "-k", key}, text + " \t\r\n\n")), plain);
  }
  // The empty string is a valid plaintext too.
  const std::string emptyCipher = Ok(Qrsa({"encrypt", "-k", keys.Key512}, ""));
  // A 512-bit key gives 64 bytes; 64 × 8 / 6 = 85.33 rounds up to 86 characters, plus one line
  // break. So even empty input gives one full block.
  EXPECT_EQ(emptyCipher.size(), 86u + 1);
  // Decrypting that block gives back zero bytes, not padding.
  EXPECT_EQ(Ok(Qrsa({"decrypt", "-k", keys.Key512}, emptyCipher)), "");
}

TEST_F(CliTest, DecryptReportsTheComponentsMessages) {
  // "!" is not in the radix-64 alphabet, so the string check fails before any length check.
  ExpectRefusal(Qrsa({"decrypt", "-k", keys.Key512}, "not radix-64!"), kFailure, "String not valid");
  // "abcd" uses only valid characters, so only its length is wrong.
  ExpectRefusal(Qrsa({"decrypt", "-k", keys.Key512}, "abcd"), kFailure, "String has incorrect length");
  const std::string cipher = Ok(Qrsa({"encrypt", "-k", keys.Key512}, std::string(100, 'x')));
  // Cutting the ciphertext to 100 characters leaves a length that is not a whole number of blocks.
  ExpectRefusal(Qrsa({"decrypt", "-k", keys.Key512}, cipher.substr(0, 100)), kFailure,
                "String has incorrect length");
  // A key path that does not exist fails before any input is read.
  ExpectRefusal(Qrsa({"encrypt", "-k", dir.File("missing.dfm")}, "x"), kFailure, "cannot open");
}

TEST_F(CliTest, WrapAndUnwrapEverySessionKeySize) {
  // The 64 hex digits cover the largest session key; each size uses the first bits / 4 digits, for
  // example 16 digits for 64 bits.
  const std::string hex = "00112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0";
  for (const int bits : {64, 128, 192, 256}) {
    const std::string key = hex.substr(0, std::size_t(bits / 4));
    const std::string sym = std::to_string(bits);
    const std::string wrapped =
        Ok(Qrsa({"wrap", "--scheme", "component", "-k", keys.Public1024, "--sym-bits", sym, "--key", key}));
    // A 1024-bit key gives one 171-character block plus a line break, whatever the session-key
    // size.
    EXPECT_EQ(wrapped.size(), 171u + 1);
    EXPECT_EQ(Ok(Qrsa({"unwrap", "--scheme", "component", "-k", keys.Key1024, "--sym-bits", sym}, wrapped)),
              key + "\n")
        << bits;
    // The key may come from standard input instead, in either case, ending in a line break.
    const std::string fromStdin =
        Ok(Qrsa({"wrap", "--scheme", "component", "-k", keys.Key512, "--sym-bits", sym}, key + "\n"));
    // Saving the wrapped text to a file tests unwrap's -i path, where the stdin case above used
    // piped input.
    dir.Write("wrapped.txt", fromStdin);
    EXPECT_EQ(Ok(Qrsa({"unwrap", "--scheme", "component", "-k", keys.Key512, "--sym-bits", sym, "-i",
                       dir.File("wrapped.txt")})),
              key + "\n");
  }
  // Wrapping draws fresh random padding every time.
  EXPECT_NE(Ok(Qrsa({"wrap", "--scheme", "component", "-k", keys.Key512, "--sym-bits", "64", "--key",
                     "0011223344556677"})),
            Ok(Qrsa({"wrap", "--scheme", "component", "-k", keys.Key512, "--sym-bits", "64", "--key",
                     "0011223344556677"})));
}

TEST_F(CliTest, WrapAndUnwrapRefuseBadInput) {
  // At 128 bits the key must be 32 hex digits; "0011" has 4, and the message gives both the
  // required digits and bytes.
  ExpectRefusal(
      Qrsa({"wrap", "--scheme", "component", "-k", keys.Key512, "--sym-bits", "128", "--key", "0011"}),
      kUsage, "the session key must be 32 hex digits (16 bytes), not 4");
  // The length is right for 64 bits but "zz" is not hex; given as an option, this is a usage
  // error.
  ExpectRefusal(Qrsa({"wrap", "--scheme", "component", "-k", keys.Key512, "--sym-bits", "64", "--key",
                      "00112233445566zz"}),
                kUsage, "the session key is not a hex number");
  // The same key given on standard input is an input, not an option: a failure.
  ExpectRefusal(
      Qrsa({"wrap", "--scheme", "component", "-k", keys.Key512, "--sym-bits", "64"}, "00112233445566zz"),
      kFailure, "the session key is not a hex number");
  // A size of 100 bits is refused before the key itself is checked.
  ExpectRefusal(
      Qrsa({"wrap", "--scheme", "component", "-k", keys.Key512, "--sym-bits", "100", "--key", "00"}), kUsage,
      "session key size must be 64, 128, 192 or 256 bits");
  // Unwrap cannot infer the session-key size from the text, so --sym-bits must be given.
  ExpectRefusal(Qrsa({"unwrap", "--scheme", "component", "-k", keys.Key512}, "x"), kUsage,
                "option --sym-bits is required");
  // A text wrapped under a 1024-bit key has the wrong length for a 512-bit one.
  const std::string wrapped = Ok(Qrsa({"wrap", "--scheme", "component", "-k", keys.Key1024, "--sym-bits",
                                       "64", "--key", "0011223344556677"}));
  // A 171-character text cannot be a 512-bit block, which is 86 characters.
  ExpectRefusal(Qrsa({"unwrap", "--scheme", "component", "-k", keys.Key512, "--sym-bits", "64"}, wrapped),
                kFailure, "String has incorrect length");
  // A public key cannot unwrap; this message comes after the key is loaded.
  ExpectRefusal(Qrsa({"unwrap", "--scheme", "component", "-k", keys.Public512, "--sym-bits", "64"}, wrapped),
                kFailure, "Private key not loaded");
}

TEST_F(CliTest, SignedDataVerifiesAndAlteredDataDoesNot) {
  const std::string data = "pay 100 to Alice";
  // Signing returns one 86-character block for a 512-bit key, the same length as a cipher block.
  const std::string signature = Ok(Qrsa({"sign", "--scheme", "component", "-k", keys.Key512}, data));
  EXPECT_TRUE(std::regex_match(signature, std::regex(R"([-+0-9A-Za-z]{86}\n)"))) << signature;
  dir.Write("sig.txt", signature);
  dir.Write("data.txt", data);

  const auto valid =
      Qrsa({"verify", "-k", keys.Public512, "-s", dir.File("sig.txt"), "-i", dir.File("data.txt")});
  // A valid signature gives its own exit status, kValid, which differs from kInvalid.
  EXPECT_EQ(valid.Status, kValid);
  EXPECT_EQ(valid.Out, "valid\n");
  // The signature text still has its final line break, so --signature must accept it.
  EXPECT_EQ(Qrsa({"verify", "-k", keys.Public512, "--signature", signature}, data).Out, "valid\n");

  // A one-character change gives kInvalid with "invalid" on stdout, not a failure.
  const auto altered = Qrsa({"verify", "-k", keys.Public512, "-s", dir.File("sig.txt")}, "pay 900 to Alice");
  EXPECT_EQ(altered.Status, kInvalid);
  EXPECT_EQ(altered.Out, "invalid\n");
  // Input longer than what was signed is invalid.
  const auto longer = Qrsa({"verify", "-k", keys.Public512, "-s", dir.File("sig.txt")}, data + "!");
  EXPECT_EQ(longer.Status, kInvalid);
  // Only the input's bytes are compared: a prefix of the signed data verifies too (documented).
  EXPECT_EQ(Qrsa({"verify", "-k", keys.Public512, "-s", dir.File("sig.txt")}, "pay 1").Status, kValid);

  // Signing the same data again gives another signature, which verifies as well.
  const std::string again =
      Ok(Qrsa({"sign", "--scheme", "component", "-k", keys.Key512, "-i", dir.File("data.txt")}));
  // Two signatures of the same data differ, so signing is randomized; exact signature bytes cannot
  // be compared.
  EXPECT_NE(again, signature);
  // Verifying with the full key file works as well as with the public file.
  EXPECT_EQ(Qrsa({"verify", "-k", keys.Key512, "--signature", again}, data).Status, kValid);
}

TEST_F(CliTest, SignAndVerifyRefuseWhatTheyCannotCheck) {
  const std::string signature = Ok(Qrsa({"sign", "--scheme", "component", "-k", keys.Key512}, "x"));
  // An empty input would match every signature.
  ExpectRefusal(Qrsa({"verify", "-k", keys.Key512, "--signature", signature}, ""), kFailure,
                "nothing to verify");
  // Empty input is refused by sign as well as by verify.
  ExpectRefusal(Qrsa({"sign", "--scheme", "component", "-k", keys.Key512}, ""), kFailure, "nothing to sign");
  // A 512-bit key signs at most 60 bytes.
  EXPECT_EQ(Qrsa({"sign", "--scheme", "component", "-k", keys.Key512}, std::string(60, 'a')).Status, 0);
  ExpectRefusal(Qrsa({"sign", "--scheme", "component", "-k", keys.Key512}, std::string(61, 'a')), kFailure,
                "the input has 61 bytes; a 512-bit key signs at most 60 bytes");
  // Verify applies the same 60-byte limit and message as sign, before any signature check.
  ExpectRefusal(Qrsa({"verify", "-k", keys.Key512, "--signature", signature}, std::string(61, 'a')), kFailure,
                "the input has 61 bytes; a 512-bit key signs at most 60 bytes");
  ExpectRefusal(Qrsa({"sign", "--scheme", "component", "-k", keys.Public512}, "x"), kFailure,
                "Private key not loaded");
  // Eighty characters are too short for an 86-character block.
  ExpectRefusal(Qrsa({"verify", "-k", keys.Key512, "--signature", signature.substr(0, 80)}, "x"), kFailure,
                "Signature has incorrect length");
  // The space is not in the radix-64 alphabet, so the text is refused as invalid, not for its
  // length.
  ExpectRefusal(Qrsa({"verify", "-k", keys.Key512, "--signature", "bad signature"}, "x"), kFailure,
                "Signature not valid");
  // Exactly one signature source is required: giving none and giving both are the same usage
  // error.
  ExpectRefusal(Qrsa({"verify", "-k", keys.Key512}, "x"), kUsage,
                "give the signature with either -s SIGFILE or --signature TEXT");
  ExpectRefusal(Qrsa({"verify", "-k", keys.Key512, "-s", "f", "--signature", signature}, "x"), kUsage,
                "give the signature with either -s SIGFILE or --signature TEXT");
}

TEST_F(CliTest, BareKeyTextsServeAsKeyFiles) {
  for (const std::string& formKey : {keys.Key512, keys.Key1024}) {
    // The text printed by show is a "modulus:..." line; the key file is written from it without
    // any file wrapper.
    const std::string pub = Ok(Qrsa({"show", "-k", formKey, "public"}));
    const std::string priv = Ok(Qrsa({"show", "-k", formKey, "private"}));
    dir.Write("pub.txt", pub);
    // Dropping the final line break checks that a bare text with no line break at all still loads.
    dir.Write("priv.txt", priv.substr(0, priv.size() - 1));  // no line break at all
    // The key size comes from the second field; the public text encrypts, the private one decrypts.
    EXPECT_EQ(Ok(Qrsa({"show", "-k", dir.File("pub.txt"), "bits"})),
              Ok(Qrsa({"show", "-k", formKey, "bits"})));
    const std::string cipher = Ok(Qrsa({"encrypt", "-k", dir.File("pub.txt")}, AllBytes()));
    EXPECT_EQ(Ok(Qrsa({"decrypt", "-k", dir.File("priv.txt")}, cipher)), AllBytes());
    const std::string signature =
        Ok(Qrsa({"sign", "--scheme", "component", "-k", dir.File("priv.txt")}, "bare"));
    EXPECT_EQ(Qrsa({"verify", "-k", dir.File("pub.txt"), "--signature", signature}, "bare").Status, kValid);
    // The public text alone cannot decrypt, just like a public key file.
    ExpectRefusal(Qrsa({"decrypt", "-k", dir.File("pub.txt")}, cipher), kFailure, "Private key not loaded");
  }
}

TEST_F(CliTest, MalformedKeyFilesAreRefusedClearly) {
  // Each malformed content is paired with a part of the error message that must appear.
  const struct {
    const char* content;
    const char* message;
  } cases[] = {
      {"", "is neither a key file nor a key text"},
      {"just some words\n", "is neither a key file nor a key text"},
      {"++11IE:MK7X\n",
       "the key text's second field has 3 bytes; a key of 512, 1024, 2048, 3072 or 4096 bits has 64, 128, "
       "256, 384 or 512"},
      {"++11IE:MK7X!\n", "the key text is not valid"},
      {"line one:\nline two\n", "is neither a key file nor a key text"},
      {"object Form1: TForm1\n  object RSA1: TRSA\n    KeyBits = kb9999\n  end\nend\n", ""},
  };
  // An empty message would always match, since find("") returns 0. So the last case checks only
  // the status, the prefix and the empty stdout.
  for (const auto& c : cases) {
    // Each case overwrites the same file, so no earlier content can leak into the next case.
    dir.Write("bad.key", c.content);
    const auto result = Qrsa({"encrypt", "-k", dir.File("bad.key")}, "x");
    EXPECT_EQ(result.Status, kFailure) << c.content;
    EXPECT_NE(result.Err.find(c.message), std::string::npos) << result.Err;
    // rfind with position 0 only matches at the start, so every error must begin with "qrsa: ".
    EXPECT_EQ(result.Err.rfind("qrsa: ", 0), 0u) << result.Err;
    EXPECT_EQ(result.Out, "");
  }
}

TEST_F(CliTest, AFailureLeavesNoOutputFileBehind) {
  dir.Write("keep.bin", "previous content");
  // The first refusal targets a file that does not exist; it must not be created.
  ExpectRefusal(Qrsa({"decrypt", "-k", keys.Key512, "-o", dir.File("out.bin")}, "!!"), kFailure,
                "String not valid");
  // The second refusal targets an existing file, which must keep its old content.
  ExpectRefusal(Qrsa({"decrypt", "-k", keys.Key512, "-o", dir.File("keep.bin")}, "!!"), kFailure,
                "String not valid");
  EXPECT_EQ(dir.Read("keep.bin"), "previous content");
  // Only the existing file remains, so neither refusal left behind an output file or a temporary
  // file.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep.bin"});
  // Writing into a directory that does not exist fails cleanly too.
  ExpectRefusal(Qrsa({"encrypt", "-k", keys.Key512, "-o", dir.File("no/such/dir/out")}, "x"), kFailure,
                "cannot create a temporary file beside");
  // A successful run replaces the file whole, even when input and output are the same file.
  dir.Write("same.bin", "encrypt me in place");
  // Input and output are the same file here, so the input must be fully read before the file is
  // replaced.
  Ok(Qrsa({"encrypt", "-k", keys.Key512, "-i", dir.File("same.bin"), "-o", dir.File("same.bin")}));
  // Decrypting in place gives back the original text, which proves the encrypt step replaced the
  // file whole.
  Ok(Qrsa({"decrypt", "-k", keys.Key512, "-i", dir.File("same.bin"), "-o", dir.File("same.bin")}));
  EXPECT_EQ(dir.Read("same.bin"), "encrypt me in place");
  // In-place runs leave no extra file in the directory.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"keep.bin", "same.bin"}));
}

TEST_F(CliTest, OutputsThroughLinksAndPipesReachWhatTheyName) {
  // A link stays a link; the file it names receives the output.
  dir.Write("target.txt", "old");
  // The symlink is absolute, because dir.File returns a full path.
  std::filesystem::create_symlink(dir.File("target.txt"), dir.File("link.txt"));
  // The output goes to link.txt, and it must reach the target without replacing the link.
  Ok(Qrsa({"show", "-k", keys.Key512, "bits", "-o", dir.File("link.txt")}));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.txt")));
  EXPECT_EQ(dir.Read("target.txt"), "512\n");

  // A pipe (or a device) is written to, never replaced by a file.
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
  // The reader opens first, with O_NONBLOCK. This lets the tool's open for writing succeed without
  // blocking, and stops this open from waiting for a writer.
  const int reader = open(dir.File("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Ok(Qrsa({"show", "-k", keys.Key512, "bits", "-o", dir.File("pipe")}));
  // The buffer starts zeroed, so the four bytes read form a terminated string.
  char buffer[16] = {};
  // Exactly "512\n" (four bytes) passes through the pipe.
  EXPECT_EQ(read(reader, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer), "512\n");
  close(reader);
  // The pipe must still be a FIFO, so the output was not written by renaming a file over it.
  EXPECT_TRUE(std::filesystem::is_fifo(dir.File("pipe")));
}

TEST_F(CliTest, UsageErrorsShowTheCommandsUsageLine) {
  // With no arguments, the tool exits with the usage status and prints the general usage line.
  const auto none = Qrsa({});
  EXPECT_EQ(none.Status, kUsage);
  EXPECT_NE(none.Err.find("usage: qrsa COMMAND"), std::string::npos);
  ExpectRefusal(Qrsa({"frobnicate"}), kUsage, "unknown command 'frobnicate'");
  // An unknown option must also print that command's own usage line, checked right after.
  const auto unknown = Qrsa({"sign", "--scheme", "component", "-k", keys.Key512, "--fast"});
  ExpectRefusal(unknown, kUsage, "unknown option --fast");
  EXPECT_NE(unknown.Err.find("usage: qrsa sign -k KEYFILE [--scheme "), std::string::npos) << unknown.Err;
  // -k as the last word has no value after it, which is its own usage error.
  ExpectRefusal(Qrsa({"sign", "--scheme", "component", "-k"}), kUsage, "option -k needs a value");
  ExpectRefusal(Qrsa({"sign", "--scheme", "component", "-k", "a", "-k", "b"}), kUsage,
                "option -k given twice");
  // One word is the input file; a second is one too many.
  ExpectRefusal(Qrsa({"encrypt", "-k", keys.Key512, "in", "extra"}), kUsage, "unexpected argument 'extra'");
  // --public is a flag, so giving it a value with = is refused.
  ExpectRefusal(Qrsa({"export-pem", "-k", keys.Key512, "--public=yes"}), kUsage,
                "option --public takes no value");
  // --name=value is the same as --name value.
  EXPECT_EQ(Ok(Qrsa({"wrap", "--scheme", "component", "-k", keys.Key512, "--sym-bits=64",
                     "--key=0011223344556677"}))
                .size(),
            87u);

  const auto help = Qrsa({"help"});
  EXPECT_EQ(help.Status, 0);
  // Help must name every command listed here, including demo and prefix.
  for (const char* word : {"keygen", "pubkey", "show", "encrypt", "decrypt", "wrap", "unwrap", "sign",
                           "verify", "import-pem", "export-pem", "demo", "prefix"})
    EXPECT_NE(help.Out.find(word), std::string::npos) << word;
}

TEST_F(CliTest, DemoWalksThroughTheExchangeAndSucceeds) {
  const auto demo = Qrsa({"demo"});
  ASSERT_EQ(demo.Status, 0) << demo.Out << demo.Err;
  // These texts are checked for presence only, at any point in the demo's output.
  for (const char* text : {"Finding first random prime", "Idle", "Public key loaded OK", "-> valid",
                           "-> invalid", "object", "All steps passed."})
    EXPECT_NE(demo.Out.find(text), std::string::npos) << text;
  // Besides the zero status, the output must not contain "FAILED" anywhere.
  EXPECT_EQ(demo.Out.find("FAILED"), std::string::npos) << demo.Out;
}

}  // namespace
}  // namespace Testing
