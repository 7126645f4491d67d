/*
 * Holds the tool's one table of commands: each entry has a name, a usage line, a summary, a list
 * of option, word and note items, an example and, for some, trailing counts, a flag and a list of
 * repeatable options. Help and command syntax are both derived from it. CommandUsages builds the
 * table once. SyntaxOf turns an entry's option items into the flag and value-option lists of a
 * CommandSyntax, so one table item both documents an option and makes it known to the syntax.
 * ToolHelp and CommandHelp render the same entries as text, and FullSynopsis extends a usage line
 * with the options it leaves out.
 */
#include "cli/Usage.h"

#include <algorithm>

#include "keys/KeyFile.h"

namespace Qrsa {

const char* const ShortUsage =
    "usage: qrsa COMMAND [OPTIONS]   (qrsa help lists the commands, qrsa help COMMAND explains one)";
const char* const HelpUsage = "qrsa help [COMMAND]";
// The same list is spliced into the --format help below and into the usage error of ParseFormat in
// KeyCommands.cpp, so changing it here changes both.
const char* const FormatNames = "pem, der, pkcs1, openssh, jwk, text or form";

namespace {

// An item with a Value text. A non-empty Value is what SyntaxOf and FullSynopsis use to tell a
// value option from a flag.
UsageItem Option(std::string name, std::string value, std::string help) {
  return {UsageItem::Option, std::move(name), std::move(value), std::move(help)};
}
// The same kind as Option with an empty Value; that empty Value alone makes SyntaxOf list it as a
// flag.
UsageItem Flag(std::string name, std::string help) {
  return {UsageItem::Option, std::move(name), "", std::move(help)};
}
// A positional word such as show's "public". It is printed in help, but SyntaxOf, OptionNames and
// FullSynopsis skip it.
UsageItem Word(std::string name, std::string help) {
  return {UsageItem::Word, std::move(name), "", std::move(help)};
}
// Help text only, with no name. Only CommandHelp, which prints every item's Help, shows it.
UsageItem Note(std::string help) { return {UsageItem::Note, "", "", std::move(help)}; }

// The passphrase of an encrypted key read with -k (or import's input).
std::vector<UsageItem> KeyPassphrase() {
  // Joined onto each command that reads an existing key. keygen lists its own passphrase options
  // for the new key, and import-pem and demo take none. The second item's help carries the closing
  // line about the terminal, so the two must stay in this order.
  return {Option("--passphrase-file", "FILE",
                 "  --passphrase-file FILE  an encrypted key's passphrase: the first line of FILE\n"),
          Option("--passphrase-env", "VAR",
                 "  --passphrase-env VAR    an encrypted key's passphrase: the environment variable VAR\n"
                 "                          (without either, it is asked on the terminal)\n")};
}

// `items` is taken by value so a braced list can be moved in and extended. `more` goes after it,
// so the passphrase options are always listed last.
std::vector<UsageItem> Join(std::vector<UsageItem> items, const std::vector<UsageItem>& more) {
  items.insert(items.end(), more.begin(), more.end());
  return items;
}

// The order of entries is the order in which ToolHelp lists the commands.
std::vector<CommandUsage> MakeTable() {
  // Shared by keygen and pubkey. The continuation line is indented to the help column of those two
  // commands.
  const std::string formatHelp = "  --format NAME    the key's format: " + std::string(FormatNames) +
                                 " (default form; see\n"
                                 "                   qrsa help export)\n";
  // Each entry gives the name, usage, summary, items and example, then optionally two counts, a
  // flag and repeatable options. Entries that stop early take the defaults for the rest. Only show
  // has non-zero counts (1, 1), matching its one required word, and only seal lists a repeatable
  // option, -k, matching "give -k once for each recipient".
  return {
      {"seal",
       "qrsa seal -k KEYFILE [-k KEYFILE]... [-i IN | IN] [-o OUT] [--armor] [--quiet] [--force]",
       "encrypt a file of any size for the owners of one or more keys (AES-256-GCM envelope)",
       Join(
           {Option("-k", "KEYFILE",
                   "  -k KEYFILE  a recipient's key file (the public key is enough; 1024 bits or more); give "
                   "-k once\n"
                   "              for each recipient, at most 64: any of them opens the envelope\n"),
            Option("-i", "IN", "  -i IN, IN   the data to seal (default: standard input)\n"),
            Option("-o", "OUT", "  -o OUT      the envelope (default: standard output)\n"),
            Flag("--armor", "  --armor     write the envelope as text: base64 between BEGIN and END lines\n"),
            Flag("--quiet", "  --quiet     no progress line\n"),
            Flag("--force", "  --force     replace OUT even when it holds a private key\n")},
           KeyPassphrase()),
       "qrsa seal -k alice-public.dfm -k bob-public.pem -i report.pdf -o report.pdf.qenv",
       0,
       0,
       true,
       {"-k"}},
      {"open", "qrsa open -k KEYFILE [-i IN | IN] [-o OUT] [--quiet] [--force]",
       "open an envelope made by seal; any damage is detected",
       Join({Option("-k", "KEYFILE", "  -k KEYFILE  a recipient's key file with the private key\n"),
             Option("-i", "IN",
                    "  -i IN, IN   the envelope, as bytes or armoured text (default: standard input)\n"),
             Option("-o", "OUT",
                    "  -o OUT      the data, written only when the whole envelope authenticated (default: "
                    "standard\n"
                    "              output, which receives each chunk once it authenticated; exit 3 if the "
                    "end is missing)\n"),
             Flag("--quiet", "  --quiet     no progress line\n"),
             Flag("--force", "  --force     replace OUT even when it holds a private key\n")},
            KeyPassphrase()),
       "qrsa open -k alice.dfm -i report.pdf.qenv -o report.pdf", 0, 0, true},
      {"keygen",
       "qrsa keygen [-b|--bits SIZE] [--seed1 HEX] [--seed2 HEX] [-o KEYFILE] [--quiet] [--force]",
       "generate a key pair into a key file; its stages on standard error when that is a terminal",
       {Option("--bits", "SIZE",
               "  -b, --bits SIZE  the key size in bits: " + Qarvex::Keys::KeySizeList() +
                   " (default 3072); 512-bit keys can be\n"
                   "                   factored, so keygen warns about them: use them for tests only\n"),
        Option("--seed1", "HEX",
               "  --seed1 HEX      a hex number mixed into the first prime's random start (default 0)\n"),
        Option("--seed2", "HEX", "  --seed2 HEX      the same for the second prime\n"),
        Option(
            "-o", "KEYFILE",
            "  -o KEYFILE       the new key file, readable by its owner only (default: standard output)\n"),
        Flag("--quiet", "  --quiet          no stage lines and no warning\n"),
        Flag("--force", "  --force          replace KEYFILE even when it holds a private key\n"),
        Option("--format", "NAME", formatHelp),
        Flag("--encrypt",
             "  --encrypt        encrypt the new private key (--format pem, der or openssh), so it never\n"
             "                   touches the disk in the clear; its passphrase from --passphrase-file FILE\n"
             "                   or --passphrase-env VAR, or asked twice on the terminal\n"),
        // The new key's passphrase, explained with --encrypt.
        Option("--passphrase-file", "FILE", ""), Option("--passphrase-env", "VAR", "")},
       "qrsa keygen -o alice.dfm"},
      {"pubkey", "qrsa pubkey -k KEYFILE [-o KEYFILE] [--quiet] [--force]",
       "the public part of a key file, to hand out",
       Join({Option("-k", "KEYFILE", "  -k KEYFILE  the key file\n"),
             Option("-o", "KEYFILE", "  -o KEYFILE  the public key file (default: standard output)\n"),
             Flag("--quiet", "  --quiet     accepted for every command; pubkey prints nothing else anyway\n"),
             Flag("--force", "  --force     replace the output even when it holds a private key\n"),
             Option("--format", "NAME", formatHelp)},
            KeyPassphrase()),
       "qrsa pubkey -k alice.dfm -o alice-public.dfm"},
      {"show",
       "qrsa show -k KEYFILE public|private|signature|bits|fingerprint|ssh-fingerprint|jwk-thumbprint [-o "
       "OUT] [--quiet] "
       "[--force]",
       "print a key text, the signature text, the key size or the key's fingerprint",
       Join(
           {Option("-k", "KEYFILE", "  -k KEYFILE   the key file\n"),
            Word("public", "  public       the public key text (e:n), a key file in its own right\n"),
            Word("private", "  private      the private key text (n:d)\n"),
            Word("signature", "  signature    the signature text stored in the key file\n"),
            Word("bits", "  bits         the key size\n"),
            Word("fingerprint",
                 "  fingerprint  SHA256: and the base64 SHA-256 of the public key's SubjectPublicKeyInfo DER "
                 "(the\n"
                 "               recipient id of sealed envelopes; not what ssh-keygen prints)\n"),
            Word("ssh-fingerprint",
                 "  ssh-fingerprint  SHA256: and the unpadded base64 SHA-256 of the SSH public key blob, as\n"
                 "               ssh-keygen -lf prints it\n"),
            Word("jwk-thumbprint",
                 "  jwk-thumbprint   the RFC 7638 thumbprint of the public key (base64url SHA-256)\n"),
            Option("-o", "OUT", "  -o OUT       where to write it (default: standard output)\n"),
            Flag("--quiet", "  --quiet      accepted for every command; show prints nothing else anyway\n"),
            Flag("--force", "  --force      replace OUT even when it holds a private key\n")},
           KeyPassphrase()),
       "qrsa show -k alice.dfm fingerprint", 1, 1},
      {"encrypt", "qrsa encrypt -k KEYFILE [-i IN | IN] [-o OUT] [--quiet] [--force]",
       "the component's deterministic raw-RSA cipher text of any bytes (use seal for files)",
       Join({Option("-k", "KEYFILE", "  -k KEYFILE  the recipient's key file (public key)\n"),
             Option("-i", "IN", "  -i IN, IN   the bytes to encrypt (default: standard input)\n"),
             Option("-o", "OUT", "  -o OUT      the cipher text, one line (default: standard output)\n"),
             Flag("--quiet", "  --quiet     no progress line\n"),
             Flag("--force", "  --force     replace OUT even when it holds a private key\n"),
             Note("  The same bytes always give the same text, and nothing protects it from changes: use "
                  "seal.\n")},
            KeyPassphrase()),
       "qrsa encrypt -k alice-public.txt -i note.txt -o note.cipher", 0, 0, true},
      {"decrypt", "qrsa decrypt -k KEYFILE [-i IN | IN] [-o OUT] [--quiet] [--force]",
       "decrypt a cipher text of encrypt; checked against the public key when the key file has it",
       Join({Option("-k", "KEYFILE",
                    "  -k KEYFILE  the key file with the private key (and the public key, to check the "
                    "result)\n"),
             Option("-i", "IN", "  -i IN, IN   the cipher text (default: standard input)\n"),
             Option(
                 "-o", "OUT",
                 "  -o OUT      the bytes, readable by their owner only, written only when all of them "
                 "decrypted\n"
                 "              and checked (default: standard output, which receives the bytes as they are\n"
                 "              checked; exit 3 if a later part fails)\n"),
             Flag("--quiet",
                  "  --quiet     no progress line, and no note when the result could not be checked\n"),
             Flag("--force", "  --force     replace OUT even when it holds a private key\n")},
            KeyPassphrase()),
       "qrsa decrypt -k alice.dfm -i note.cipher -o note.txt", 0, 0, true},
      {"wrap",
       "qrsa wrap -k KEYFILE [--scheme oaep|component] [--digest H] [--mgf1-digest H] [--label HEX]"
       " [--sym-bits 64|128|192|256] [--key HEX | -i FILE | FILE] [-o OUT] [--quiet] [--force]",
       "wrap a session key for the key's owner: RSAES-OAEP (raw k bytes, as OpenSSL reads them)",
       Join({Option("-k", "KEYFILE", "  -k KEYFILE          the recipient's key file (public key)\n"),
             Option("--scheme", "NAME",
                    "  --scheme oaep       RSAES-OAEP, the default: the raw k-byte cipher text that 'openssl "
                    "pkeyutl\n"
                    "                      -decrypt -pkeyopt rsa_padding_mode:oaep' reads; every change is "
                    "detected\n"
                    "  --scheme component  the component's block, a radix-64 text (the key, random bytes, a "
                    "zero top\n"
                    "                      byte); the key in hex, --sym-bits required\n"),
             Option("--digest", "H",
                    "  --digest H          OAEP's digest: sha1, sha256 (default), sha384 or sha512\n"),
             Option("--mgf1-digest", "H",
                    "  --mgf1-digest H     MGF1's digest (default: the same as --digest)\n"),
             Option("--label", "HEX", "  --label HEX         OAEP's label, in hex (default: none)\n"),
             Option("--sym-bits", "BITS",
                    "  --sym-bits BITS     the session key's size: 64, 128, 192 or 256; with OAEP it checks "
                    "the key's\n"
                    "                      length, which may otherwise be any that fits\n"),
             Option(
                 "--key", "HEX",
                 "  --key HEX           the session key in hex, first byte first; other users of the machine "
                 "can\n"
                 "                      read a command line: give the key in a file or on standard input\n"),
             Option(
                 "-i", "FILE",
                 "  -i FILE, FILE       a file holding the session key: its raw bytes for OAEP, hex for the\n"
                 "                      component's scheme (default: standard input)\n"),
             Option("-o", "OUT", "  -o OUT              the wrapped key (default: standard output)\n"),
             Flag("--quiet",
                  "  --quiet             accepted for every command; wrap prints nothing else anyway\n"),
             Flag("--force", "  --force             replace OUT even when it holds a private key\n")},
            KeyPassphrase()),
       "qrsa wrap -k alice-public.dfm -i session.key -o session.key.wrapped", 0, 0, true},
      {"unwrap",
       "qrsa unwrap -k KEYFILE [--scheme oaep|component] [--digest H] [--mgf1-digest H] [--label HEX]"
       " [--sym-bits 64|128|192|256] [-i IN | IN] [-o OUT] [--quiet] [--force]",
       "unwrap a wrapped session key: OAEP gives its bytes, the component's scheme its hex",
       Join({Option("-k", "KEYFILE", "  -k KEYFILE          the key file with the private key\n"),
             Option("--scheme", "NAME",
                    "  --scheme oaep       RSAES-OAEP, the default: reads the raw k-byte cipher text and "
                    "writes the key's\n"
                    "                      bytes; a cipher text that does not decrypt is refused (exit 3, "
                    "nothing written)\n"
                    "  --scheme component  the component's radix-64 text; writes the key in hex. A block "
                    "whose top byte\n"
                    "                      is not zero is refused (exit 3): that catches a text wrapped for "
                    "another key\n"
                    "                      or damaged 255 times in 256, no more;\n"
                    "                      only OAEP detects every change.\n"
                    "                      A wrong --sym-bits cannot be detected.\n"
                    "                      The scheme answers any text, so never unwrap texts an attacker "
                    "chooses:\n"
                    "                      the answers let them sign with the key.\n"),
             Option("--digest", "H",
                    "  --digest H          OAEP's digest: sha1, sha256 (default), sha384 or sha512\n"),
             Option("--mgf1-digest", "H",
                    "  --mgf1-digest H     MGF1's digest (default: the same as --digest)\n"),
             Option("--label", "HEX", "  --label HEX         OAEP's label, in hex (default: none)\n"),
             Option("--sym-bits", "BITS",
                    "  --sym-bits BITS     the session key's size: 64, 128, 192 or 256; required by the "
                    "component's\n"
                    "                      scheme, a check of the key's length with OAEP\n"),
             Option("-i", "IN", "  -i IN, IN           the wrapped key (default: standard input)\n"),
             Option("-o", "OUT",
                    "  -o OUT              the session key, readable by its owner only (default: standard "
                    "output)\n"),
             Flag("--quiet",
                  "  --quiet             accepted for every command; unwrap prints nothing else anyway\n"),
             Flag("--force", "  --force             replace OUT even when it holds a private key\n")},
            KeyPassphrase()),
       "qrsa unwrap -k alice.dfm -i session.key.wrapped -o session.key", 0, 0, true},
      {"sign",
       "qrsa sign -k KEYFILE [--scheme pkcs1|pss|component] [--digest sha256|sha384|sha512] [--mgf1-digest H]"
       " [--salt-length N] [-i IN | IN] [-o OUT] [--quiet] [--force]",
       "sign data of any length: PKCS#1 v1.5 with SHA-256 unless told otherwise (raw k bytes)",
       Join(
           {Option("-k", "KEYFILE", "  -k KEYFILE          the key file with the private key\n"),
            Option(
                "--scheme", "NAME",
                "  --scheme pkcs1      RSASSA-PKCS1-v1_5, the default: the raw k bytes 'openssl dgst -sha256 "
                "-sign'\n"
                "                      makes and 'openssl dgst -verify' checks\n"
                "  --scheme pss        RSASSA-PSS with MGF1 ('openssl dgst -sigopt rsa_padding_mode:pss')\n"
                "  --scheme component  the component's block, a radix-64 text: the input's bytes directly "
                "(at most\n"
                "                      K-4 bytes), or with --digest the DigestInfo of its digest. Without "
                "--digest\n"
                "                      a leading part (a prefix) of the signed data verifies as well.\n"),
            Option("--digest", "NAME", "  --digest NAME       sha256 (default), sha384 or sha512\n"),
            Option(
                "--mgf1-digest", "H",
                "  --mgf1-digest H     pss: MGF1's digest, sha1 to sha512 (default: the same as --digest)\n"),
            Option("--salt-length", "N",
                   "  --salt-length N     pss: the salt's length in bytes (default: the digest's length)\n"),
            Option("-i", "IN", "  -i IN, IN           the data (default: standard input)\n"),
            Option("-o", "OUT", "  -o OUT              the signature (default: standard output)\n"),
            Flag("--quiet",
                 "  --quiet             accepted for every command; sign prints nothing else anyway\n"),
            Flag("--force", "  --force             replace OUT even when it holds a private key\n")},
           KeyPassphrase()),
       "qrsa sign -k alice.dfm -o contract.sig contract.pdf", 0, 0, true},
      {"verify",
       "qrsa verify -k KEYFILE (-s SIGFILE | --signature TEXT) [--scheme pkcs1|pss|component] [--digest H]"
       " [--mgf1-digest H] [--salt-length N|auto] [-i IN | IN] [--quiet]",
       "check the input against a signature: \"valid\" (exit 0) or \"invalid\" (exit 1)",
       Join(
           {Option("-k", "KEYFILE", "  -k KEYFILE          the signer's key file (public key)\n"),
            Option("-s", "SIGFILE", "  -s SIGFILE          the signature in a file\n"),
            Option("--signature", "TEXT", "  --signature TEXT    the component's signature text itself\n"),
            Option(
                "--scheme", "NAME",
                "  --scheme NAME       pkcs1, pss or component. Without it the signature's form decides: "
                "the\n"
                "                      component's radix-64 text is checked with the component's scheme (as\n"
                "                      signatures made before the standard schemes are), raw k bytes as "
                "PKCS#1 v1.5.\n"
                "                      A raw signature of any other length does not verify.\n"),
            Option("--digest", "NAME",
                   "  --digest NAME       sha256 (default), sha384 or sha512. With the component's scheme, "
                   "every byte\n"
                   "                      of the DigestInfo is compared; without --digest there, only the "
                   "input's\n"
                   "                      bytes, so a leading part (a prefix) of the signed data verifies as "
                   "well.\n"),
            Option(
                "--mgf1-digest", "H",
                "  --mgf1-digest H     pss: MGF1's digest, sha1 to sha512 (default: the same as --digest)\n"),
            Option(
                "--salt-length", "N",
                "  --salt-length N     pss: the salt's length in bytes, or auto for any (default: auto)\n"),
            Option("-i", "IN", "  -i IN, IN           the data (default: standard input)\n"),
            Flag("--quiet", "  --quiet             accepted for every command\n")},
           KeyPassphrase()),
       "qrsa verify -k alice-public.dfm -s contract.sig contract.pdf", 0, 0, true},
      {"import", "qrsa import [-i KEY | KEY] [-o KEYFILE] [--quiet] [--force]",
       "any key that can be read (PEM, DER, OpenSSH, JWK, key text) into a key file",
       Join({Option("-i", "KEY",
                    "  -i KEY, KEY  the key, in any format qrsa reads (default: standard input)\n"),
             Option("-o", "KEYFILE", "  -o KEYFILE   the key file (default: standard output)\n"),
             Flag("--quiet", "  --quiet      accepted for every command\n"),
             Flag("--force", "  --force      replace KEYFILE even when it holds a private key\n")},
            KeyPassphrase()),
       "qrsa import -i ~/.ssh/id_rsa -o alice.dfm", 0, 0, true},
      {"export",
       "qrsa export -k KEY --format pem|der|pkcs1|openssh|jwk|text|form [--public] [--encrypt] [--comment "
       "TEXT] "
       "[-o OUT] [--quiet] [--force]",
       "a key in a named format: PEM, DER, PKCS#1, OpenSSH, JWK, key text or key file",
       Join(
           {Option("-k", "KEY", "  -k KEY                      the key, in any format qrsa reads\n"),
            Option(
                "--format", "NAME",
                "  --format NAME               pem: PKCS#8 private key or SubjectPublicKeyInfo public key;\n"
                "                              der: the same in DER; pkcs1: RSA PRIVATE/PUBLIC KEY PEM;\n"
                "                              openssh: the OPENSSH PRIVATE KEY file or the ssh-rsa line;\n"
                "                              jwk: a JSON Web Key with its RFC 7638 thumbprint as kid;\n"
                "                              text: the key text (as show prints it); form: a key file\n"),
            Flag("--public", "  --public                    write the public key only\n"),
            Flag("--encrypt",
                 "  --encrypt                   encrypt the private key: pem and der as PBES2 (AES-256-CBC,\n"
                 "                              PBKDF2-HMAC-SHA256, 600,000 iterations), openssh with the\n"
                 "                              bcrypt KDF (16 rounds) and aes256-ctr\n"),
            Option("--new-passphrase-file", "FILE",
                   "  --new-passphrase-file FILE  the new passphrase: the first line of FILE\n"),
            Option("--new-passphrase-env", "VAR",
                   "  --new-passphrase-env VAR    the new passphrase: the environment variable VAR\n"
                   "                              (without either, it is asked twice on the terminal)\n"),
            Option("--comment", "TEXT", "  --comment TEXT              the OpenSSH comment (default none)\n"),
            Option("-o", "OUT", "  -o OUT                      the key (default: standard output)\n"),
            Flag("--quiet", "  --quiet                     accepted for every command\n"),
            Flag("--force", "  --force                     replace OUT even when it holds a private key\n")},
           KeyPassphrase()),
       "qrsa export -k alice.dfm --format openssh --encrypt -o id_rsa"},
      {"import-pem",
       "qrsa import-pem [-i PEM | PEM] [-o KEYFILE] [--quiet] [--force]",
       "an OpenSSL RSA key (PEM or DER; PKCS#1, PKCS#8 or SubjectPublicKeyInfo) into a key file",
       {Option("-i", "PEM", "  -i PEM, PEM  the key, PEM or DER (default: standard input)\n"),
        Option("-o", "KEYFILE", "  -o KEYFILE   the key file (default: standard output)\n"),
        Flag("--quiet", "  --quiet      accepted for every command\n"),
        Flag("--force", "  --force      replace KEYFILE even when it holds a private key\n")},
       "qrsa import-pem -i bob.pem -o bob.dfm",
       0,
       0,
       true},
      {"export-pem", "qrsa export-pem -k KEYFILE [--public] [-o PEM] [--quiet] [--force]",
       "a key file as OpenSSL PEM (PKCS#8 private key, or public key with --public)",
       Join({Option("-k", "KEYFILE", "  -k KEYFILE  the key file\n"),
             Flag("--public", "  --public    write the public key (SubjectPublicKeyInfo) only\n"),
             Option("-o", "PEM", "  -o PEM      the PEM file (default: standard output)\n"),
             Flag("--quiet", "  --quiet     accepted for every command\n"),
             Flag("--force", "  --force     replace PEM even when it holds a private key\n")},
            KeyPassphrase()),
       "qrsa export-pem -k bob.dfm --public -o bob-public.pem"},
      {"demo",
       "qrsa demo [--quiet]",
       "the first commands of a new user, then a session-key exchange between two components",
       {Flag("--quiet", "  --quiet  accepted for every command\n")},
       "qrsa demo"},
  };
}

// Whether the usage line names the option: as a word of its own, not as a part of a longer one.
bool NamesOption(const std::string& usage, const std::string& option) {
  // Every occurrence is tried, since an early one may sit inside a longer name. In verify's usage
  // "-s" also occurs inside "--signature" and "--salt-length", where the '-' before it fails
  // startsWord. The standalone "(-s" passes, because '(' may start a word. Searching again from at
  // + 1 moves past each rejected hit.
  for (std::size_t at = usage.find(option); at != std::string::npos; at = usage.find(option, at + 1)) {
    const std::size_t end = at + option.size();
    // A word may start after a space, '[', '(' or '|'. The '|' lets "--bits" count as named in
    // keygen's "[-b|--bits SIZE]".
    const bool startsWord = at == 0 || std::string(" [(|").find(usage[at - 1]) != std::string::npos;
    // A word may end at ' ', ']', '|', ')' or '=' or at the end of the text, so "-k KEYFILE" and
    // "[--armor]" both match.
    const bool endsWord = end == usage.size() || std::string(" ]|)=").find(usage[end]) != std::string::npos;
    if (startsWord && endsWord) return true;
  }
  return false;
}

}  // namespace

// A function-local static: the table is built on the first call only, its initialisation runs once
// even across threads, and the returned reference stays valid until the program ends.
const std::vector<CommandUsage>& CommandUsages() {
  static const std::vector<CommandUsage> table = MakeTable();
  return table;
}

CommandSyntax SyntaxOf(const CommandUsage& command) {
  // Copies the usage line and the trailing counts, flag and repeatable options unchanged; only the
  // two option lists are computed.
  CommandSyntax syntax{command.Usage,
                       {},
                       {},
                       command.MinPositionals,
                       command.MaxPositionals,
                       command.InputPositional,
                       command.RepeatableOptions};
  for (const UsageItem& item : command.Items) {
    // Words and notes are skipped, and each option goes to exactly one list by its Value. keygen's
    // --passphrase-file has empty help but Value "FILE", so it is still a value option.
    if (item.What != UsageItem::Option) continue;
    (item.Value.empty() ? syntax.Flags : syntax.ValueOptions).push_back(item.Name);
  }
  return syntax;
}

// Flags and value options alike, in table order; words and notes are left out.
std::vector<std::string> OptionNames(const CommandUsage& command) {
  std::vector<std::string> names;
  for (const UsageItem& item : command.Items)
    if (item.What == UsageItem::Option) names.push_back(item.Name);
  return names;
}

// Appends, in table order, each option the usage line does not name as a word of its own. For
// keygen this adds " [--format NAME] [--encrypt] [--passphrase-file FILE] [--passphrase-env VAR]";
// for seal, the two passphrase options.
std::string FullSynopsis(const CommandUsage& command) {
  std::string synopsis = command.Usage;
  for (const UsageItem& item : command.Items) {
    if (item.What != UsageItem::Option || NamesOption(command.Usage, item.Name)) continue;
    // A flag is written without a value, e.g. " [--encrypt]", and a value option with its
    // placeholder, e.g. " [--format NAME]".
    synopsis += " [" + item.Name + (item.Value.empty() ? "" : " " + item.Value) + "]";
  }
  return synopsis;
}

// Builds the general help: a title, then each command's usage line with its summary indented
// below, in table order, followed by fixed guidance on picking commands, inputs, key files and
// exit status.
std::string ToolHelp() {
  std::string text =
      "qrsa: RSA keys, sealed files, signatures and session-key wrapping with the TRSA component\n\n";
  text += "Commands:\n";
  // The command list comes straight from the table, so a new entry appears here with no further
  // change.
  for (const CommandUsage& command : CommandUsages())
    text += "  " + command.Usage + "\n      " + command.Summary + "\n";
  text +=
      "\n"
      "Which command for which job: seal/open for files; wrap/unwrap for session keys (OAEP by\n"
      "default); sign/verify for documents (PKCS#1 v1.5 with SHA-256 by default, as openssl dgst);\n"
      "encrypt/decrypt only for the component's own cipher texts (deterministic raw RSA without\n"
      "integrity).\n"
      "\n"
      "Input is standard input and output standard output unless -i/-o name files; any bytes pass.\n"
      "Where -i is taken, the input file may be given as a word of its own. Every command takes\n"
      "--quiet (no progress, stage lines or warnings); -b is --bits, -V is --version.\n"
      "A KEYFILE is a form file holding one TRSA (as keygen, pubkey and import-pem write it), a file\n"
      "holding one bare key text, first:second (its key size follows from the second field), or a key\n"
      "in PEM, DER, OpenSSH or JWK form; encrypted keys take --passphrase-file or --passphrase-env.\n"
      "Text inputs may end in white space or a line break; texts are printed with one line break.\n"
      "An output file that holds a private key is replaced only with --force.\n"
      "\n"
      "The component's own schemes (--scheme component) are kept for the texts made before the\n"
      "standard ones: its signatures without --digest compare only the input's bytes with the signed\n"
      "block, so a leading part (a prefix) of the signed data verifies as well, and its unwrap answers\n"
      "any text with the raw private operation.\n"
      "\n"
      "Exit status: 0 success, 1 verify found the signature invalid, 2 usage error, 3 failure\n"
      "(the reason on standard error as \"qrsa: MESSAGE\").\n"
      "\n"
      "qrsa help COMMAND (or qrsa COMMAND --help) describes a command's options, with an example.\n";
  return text;
}

std::string CommandHelp(const CommandUsage& command) {
  std::string options;
  // Prints each item's Help in table order, words and notes included. Every non-empty Help ends
  // with its own line break, and empty help, like keygen's passphrase entries, adds nothing, so
  // those options are explained only inside --encrypt's text.
  for (const UsageItem& item : command.Items) options += item.Help;
  // The layout is the usage line, a blank line, the summary, a blank line, the option lines, then
  // the example indented two spaces.
  return "usage: " + command.Usage + "\n\n" + command.Summary + "\n\n" + options + "\nExample:\n  " +
         command.Example + "\n";
}

}  // namespace Qrsa
