// The component frame: construction, key size, status reporting, the key store as numbers, wiping.
#include <iterator>
#include <string>

#include "bignum/BigNum.h"
#include "rsa/KeyCache.h"
#include "rsa/RSA.h"

namespace Rsa {

namespace {

// Each entry sits at its TKeyBits ordinal, spells a precision of Bits / 32 digits, and fits a BigNum
// with room for the double-width products of key generation.
constexpr bool KeySizesConsistent() {
  // ordinal counts the entries from zero, so the check holds only if KeySizes lists the TKeyBits
  // values with no gap, duplicate or reordering; an entry of 1024 bits, for example, must carry
  // Precision 32.
  int ordinal = 0;
  for (const TKeySize& size : KeySizes)
    if (size.KeyBits != ordinal++ || size.Bits != 32 * size.Precision || size.Precision > int(BigNumDigits))
      return false;
  return true;
}
// Evaluated at compile time, so an edit to KeySizes that breaks any of these rules stops the build
// before SetKeyBits could index the table by a mismatched ordinal.
static_assert(KeySizesConsistent(), "KeySizes lists every TKeyBits value in order");

// The streamed ordinal indexes this list, so the names stay in the order sk64 to sk256 that
// GetSymKeyBytes switches on.
const char* const SymKeyLengthNames[] = {"sk64", "sk128", "sk192", "sk256"};

// Published properties in declaration order, the order in which they are streamed.
std::vector<Classes::TPropInfo> PublishedProperties() {
  using Classes::TComponent;
  using Classes::TPropInfo;
  using Classes::TPropKind;
  // These entries go into TRSA's class information in StaticClassInfo, so the component handed to
  // each accessor is a TRSA and the static casts hold.
  auto self = [](const TComponent& c) -> const TRSA& { return static_cast<const TRSA&>(c); };
  auto mut = [](TComponent& c) -> TRSA& { return static_cast<TRSA&>(c); };
  std::vector<TPropInfo> props;
  auto make = [](const char* name, TPropKind kind) {
    TPropInfo p;
    p.Name = name;
    p.Kind = kind;
    return p;
  };

  // The enumeration names come from KeySizes in table order, which the static assertion ties to
  // the ordinals; a streamed ordinal goes through SetKeyBits, whose range check rejects a value
  // past the table.
  TPropInfo keyBits = make("KeyBits", TPropKind::Enumeration);
  for (const TKeySize& size : KeySizes) keyBits.EnumNames.push_back(size.Name);
  keyBits.AlwaysStored = true;
  keyBits.GetOrdinal = [self](const TComponent& c) { return int(self(c).KeyBits()); };
  keyBits.SetOrdinal = [mut](TComponent& c, int v) { mut(c).SetKeyBits(TKeyBits(v)); };
  props.push_back(keyBits);

  // Captures props by reference, so it may only be called before props is returned; each call
  // appends one string property that reads and writes through the given member functions.
  auto text = [&, make](const char* name, const System::AnsiString& (TRSA::*get)() const,
                        void (TRSA::*put)(const System::AnsiString), bool secret) {
    TPropInfo p = make(name, TPropKind::String);
    p.Secret = secret;
    p.GetString = [self, get](const TComponent& c) { return (self(c).*get)(); };
    p.SetString = [mut, put](TComponent& c, const System::AnsiString& v) { (mut(c).*put)(v); };
    props.push_back(p);
  };
  text("PublicKey", &TRSA::PublicKey, &TRSA::PutPublicKey, false);
  // Only the private key is marked secret.
  text("PrivateKey", &TRSA::PrivateKey, &TRSA::PutPrivateKey, true);
  text("Signature", &TRSA::Signature, &TRSA::PutSignature, false);

  TPropInfo status = make("Status", TPropKind::String);
  status.GetString = [self](const TComponent& c) { return self(c).Status(); };
  status.SetString = [mut](TComponent& c, const System::AnsiString& v) { mut(c).SetStatus(v); };
  props.push_back(status);

  TPropInfo symKey = make("SymKeyLength", TPropKind::Enumeration);
  symKey.EnumNames = {std::begin(SymKeyLengthNames), std::end(SymKeyLengthNames)};
  symKey.AlwaysStored = true;
  symKey.GetOrdinal = [self](const TComponent& c) { return int(self(c).SymKeyLength()); };
  symKey.SetOrdinal = [mut](TComponent& c, int v) { mut(c).SetSymKeyLength(TSymKeyLength(v)); };
  props.push_back(symKey);

  TPropInfo event = make("OnStatusUpdate", TPropKind::Event);
  event.GetEvent = [self](const TComponent& c) { return self(c).OnStatusUpdate(); };
  event.SetEvent = [mut](TComponent& c, const Classes::TNotifyEvent& v) { mut(c).SetOnStatusUpdate(v); };
  props.push_back(event);
  return props;
}

Classes::TComponent* CreateTRSA(Classes::TComponent* owner) { return new TRSA(owner); }

// Registered while the unit is loaded, so form files can create TRSA by name; withdrawn when the unit
// is unloaded (a package going away), so the registry never points into unloaded code.
struct TRSARegistration {
  TRSARegistration() { Classes::RegisterClass<TRSA>(); }
  ~TRSARegistration() { Classes::UnregisterClass(TRSA::StaticClassInfo(), typeid(TRSA)); }
};
const TRSARegistration Registered;

}  // namespace

const Classes::TClassInfo& TRSA::StaticClassInfo() {
  // Built once, on the first call, as a function-local static, and shared by every later call.
  static const Classes::TClassInfo info{"TRSA", &CreateTRSA, PublishedProperties()};
  return info;
}

TRSA::TRSA(Classes::TComponent* AOwner) : Classes::TComponent(AOwner) { (void)Registered; }

// For an entry of 2048 bits this sets FPrecision 64 and the status "TRSA using 2048 bit key".
// KeyChanged then drops the cache and prime factors built for the old size, while the loaded
// exponents and modulus stay; the handler runs last and sees the new status.
void TRSA::SetKeyBits(const TKeyBits Value) {
  // No shortcut for an unchanged value: assigning always sets the precision and reports it.
  if (Value >= std::size(KeySizes)) throw Sysutils::ERangeError("KeyBits value out of range");
  const TKeySize& size = KeySizes[Value];
  FPrecision = size.Precision;
  FStatus = "TRSA using " + std::to_string(size.Bits) + " bit key";
  FKeyBits = Value;
  KeyChanged();
  DoStatusUpdate();
}

int TRSA::GetPrecision() { return FPrecision; }

// The byte count is the key length's bits divided by eight; an ordinal outside the four
// enumerators falls through to 8.
int TRSA::GetSymKeyBytes() {
  switch (FSymKeyLength) {
    case sk64:
      return 8;
    case sk128:
      return 16;
    case sk192:
      return 24;
    case sk256:
      return 32;
  }
  return 8;
}

System::AnsiString TRSA::GetVersion() { return "1.01"; }

void TRSA::DoStatusUpdate() {
  if (FOnStatusUpdate.Assigned()) FOnStatusUpdate(this);
}

// FStatus is set before the handler runs, so the handler reads the new text.
void TRSA::StatusUpdate(const System::AnsiString& Text) {
  FStatus = Text;
  DoStatusUpdate();
}

void TRSA::RequirePrecision() {
  if (FPrecision == 0) Fail<EInvalidKey>("Key size not set: assign KeyBits first");
}

// When the key is missing, both outputs are zeroed before the failure is raised, so they never
// keep earlier contents.
void TRSA::GetPublicKey(BigNum& e, BigNum& n) {
  if (!FPublicLoaded) {
    BNWipe(&e, 0, sizeof e);
    BNWipe(&n, 0, sizeof n);
    Fail<ENoKeyLoaded>("Public key not loaded");
  }
  e = FPubExp;
  n = FModulus;
}

void TRSA::GetPrivateKey(BigNum& n, BigNum& d) {
  if (!FPrivateLoaded) {
    BNWipe(&d, 0, sizeof d);
    BNWipe(&n, 0, sizeof n);
    Fail<ENoKeyLoaded>("Private key not loaded");
  }
  n = FModulus;
  d = FPrivExp;
}

// KeyChanged runs first, so the Montgomery and CRT values built for the previous modulus are
// rebuilt on next use; this setter and SetPrivateKey both write FModulus, so the last one called
// decides n.
void TRSA::SetPublicKey(const BigNum& e, const BigNum& n) {
  KeyChanged();
  FPubExp = e;
  FModulus = n;
  FPublicLoaded = true;
}

void TRSA::SetPrivateKey(const BigNum& n, const BigNum& d) {
  KeyChanged();
  FModulus = n;
  FPrivExp = d;
  FPrivateLoaded = true;
}

// The numbers, the key strings and the loaded flags are cleared, while KeyBits and FPrecision are
// kept, so a new key can be loaded at the same size.
void TRSA::Burn() {
  KeyChanged();
  BNWipe(&FPubExp, 0, sizeof FPubExp);
  BNWipe(&FModulus, 0, sizeof FModulus);
  BNWipe(&FPrivExp, 0, sizeof FPrivExp);
  BurnString(FPublicKey);
  BurnString(FPrivateKey);
  BurnString(FSignature);
  FPublicLoaded = false;
  FPrivateLoaded = false;
  FSignatureLoaded = false;
}

// The characters are zeroed in place before the string is replaced by an empty one, so the text is
// not left in the old buffer; an empty string needs no wipe.
void TRSA::BurnString(System::AnsiString& S) {
  if (S.Length() > 0) BNWipe(S.data(), 0, std::size_t(S.Length()));
  S = System::AnsiString();
}

}  // namespace Rsa
