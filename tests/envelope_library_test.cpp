// The envelope library's streaming API in process: writes and reads of any size across chunk and armour
// line boundaries, several recipients, the header as the reader sees it, and the writer's refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "envelope/Envelope.h"
#include "support/FixtureKeys.h"

namespace Testing {
namespace {

namespace Envelope = Qarvex::Envelope;
constexpr std::size_t kChunk = Envelope::ChunkBytes;

// mt19937 is deterministic, so a given seed always yields the same bytes; each 32-bit draw is cut
// down to one char.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

// A component holding fixture key `which` of the given size: both keys, or one of them.
struct Key {
  enum Parts { Both, PublicOnly, PrivateOnly };
  Classes::TComponent Form{nullptr};
  // Form is declared above Component, so it is already constructed when its address is passed as
  // the owner.
  Rsa::TRSA* Component = new Rsa::TRSA(&Form);
  // KeyBits is set before the key texts are loaded, since a key text is judged against the size in
  // force; PublicOnly skips the private key and PrivateOnly the public one.
  Key(int bits, int which, Parts parts = Both) {
    Component->SetKeyBits(KeyBitsFor(bits));
    if (parts != PrivateOnly) Component->PutPublicKey(FixturePublicKeyText(bits, which));
    if (parts != PublicOnly) Component->PutPrivateKey(FixturePrivateKeyText(bits, which));
  }
};

// Writes data to the writer in pieces of the given size.
std::string SealInPieces(const std::vector<Rsa::TRSA*>& recipients, const std::string& data,
                         std::size_t piece, bool armor = false) {
  std::string out;
  Envelope::SealOptions options;
  options.Armor = armor;
  Envelope::EnvelopeWriter writer(
      recipients, [&](const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }, options);
  // substr clamps the last piece: 10 bytes in pieces of 4 go in as 4, 4 and 2; empty data makes no
  // Write call at all.
  for (std::size_t at = 0; at < data.size(); at += piece)
    writer.Write(std::string_view(data).substr(at, piece));
  // BytesWritten counts the plaintext handed to Write, checked here before Finish.
  EXPECT_EQ(writer.BytesWritten(), data.size());
  writer.Finish();
  return out;
}

// Reads the whole envelope in pieces of the given size.
std::string OpenInPieces(Rsa::TRSA& key, const std::string& envelope, std::size_t piece,
                         std::size_t feed = 1000, Envelope::Header* header = nullptr) {
  std::size_t at = 0;
  // The reader is fed in pieces of `feed` bytes, so the header and the chunks arrive split anywhere.
  Envelope::EnvelopeReader reader(key, [&](void* p, std::size_t n) {
    // The smallest of the request, the feed limit and what is left: with feed 3 and a request of
    // 100, each call yields at most 3 bytes, and at the end it yields 0.
    const std::size_t take = std::min({n, feed, envelope.size() - at});
    std::memcpy(p, envelope.data() + at, take);
    at += take;
    return take;
  });
  // The header is copied right after construction, before any Read.
  if (header) *header = reader.GetHeader();
  std::string out(piece, '\0'), data;
  // out is one reusable buffer of piece bytes; only the first got bytes of each Read are appended.
  for (std::size_t got; (got = reader.Read(out.data(), piece)) != 0;) data.append(out, 0, got);
  return data;
}

TEST(EnvelopeLibrary, StreamsInPiecesOfAnySize) {
  Key alice(1024, 0), bob(2048, 1);
  const struct {
    std::size_t size, writePiece, readPiece, feed;
    bool armor;
  } cases[] = {
      {0, 1, 1, 1, false},
      {1, 1, 7, 3, true},
      {kChunk, 4096, kChunk, 65536, false},
      {kChunk, kChunk, 1, 65537, true},
      {kChunk + 1, 1000, 333, 17, false},
      {2 * kChunk + 5, 3 * kChunk, 100000, 4096, true},
      {3 * kChunk, 48, kChunk + 16, 1 << 20, true},
  };
  // The cases cover an empty text, a single byte, exactly one chunk and a chunk plus a byte, with
  // write and read pieces below, at and above the chunk size.
  for (const auto& c : cases) {
    // Seeding with size plus write piece gives each case its own bytes.
    const std::string data = RandomBytes(c.size, unsigned(c.size + c.writePiece));
    const std::string envelope = SealInPieces({alice.Component, bob.Component}, data, c.writePiece, c.armor);
    for (Rsa::TRSA* key : {alice.Component, bob.Component}) {
      Envelope::Header header;
      EXPECT_EQ(OpenInPieces(*key, envelope, c.readPiece, c.feed, &header), data)
          << c.size << " " << c.writePiece;
      EXPECT_EQ(header.Version, 2);
      EXPECT_EQ(header.Armored, c.armor);
      // The expected key size is 1024 although bob holds a 2048-bit key.
      EXPECT_EQ(header.KeyBits, 1024);
      // Recipients are fingerprints in the order the keys were given to the writer.
      EXPECT_EQ(header.Recipients, (std::vector<std::string>{Envelope::Fingerprint(*alice.Component),
                                                             Envelope::Fingerprint(*bob.Component)}));
    }
  }
}

TEST(EnvelopeLibrary, TheConvenienceCallsAndTheKeysTheyTake) {
  // sealer holds only the public key and privateOnly only the private one; both opener and
  // privateOnly must open what sealer sealed.
  Key sealer(1024, 1, Key::PublicOnly), opener(1024, 1), privateOnly(1024, 1, Key::PrivateOnly);
  const std::string data = RandomBytes(kChunk + 10, 9);
  std::size_t at = 0;
  std::string envelope, back, again;
  std::vector<std::uint64_t> progress;
  Envelope::Seal(
      *sealer.Component,
      [&](void* p, std::size_t n) {
        const std::size_t take = std::min(n, data.size() - at);
        std::memcpy(p, data.data() + at, take);
        at += take;
        return take;
      },
      [&](const void* p, std::size_t n) { envelope.append(static_cast<const char*>(p), n); },
      [&](std::uint64_t done) { progress.push_back(done); });
  // The last progress value reported is the total number of bytes taken from the source.
  EXPECT_EQ(progress.back(), data.size());
  for (auto* key : {opener.Component, privateOnly.Component}) {
    std::size_t from = 0;
    std::string out;
    Envelope::Open(
        *key,
        [&](void* p, std::size_t n) {
          const std::size_t take = std::min(n, envelope.size() - from);
          std::memcpy(p, envelope.data() + from, take);
          from += take;
          return take;
        },
        [&](const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); });
    EXPECT_EQ(out, data);
  }
}

TEST(EnvelopeLibrary, TheWriterRefusesRecipientsItCannotSealFor) {
  Key small(512, 0), a(1024, 0), b(1024, 1), privateOnly(2048, 0, Key::PrivateOnly);
  // 65 copies of one key are also duplicates, yet the expected message is the count one, so the
  // count is checked before duplicates.
  const std::vector<Rsa::TRSA*> many(65, a.Component);
  const struct {
    const char* name;
    std::vector<Rsa::TRSA*> recipients;
    const char* message;
  } cases[] = {
      {"no recipient", {}, "at least one recipient"},
      {"65 recipients", many, "at most 64 recipients, not 65"},
      {"the same key twice", {a.Component, b.Component, a.Component}, "is given twice"},
      {"a 512-bit key", {a.Component, small.Component}, "512-bit key"},
      {"no public key", {privateOnly.Component}, "recipient 1 holds no public key"},
  };
  for (const auto& c : cases) {
    std::string out;
    try {
      Envelope::EnvelopeWriter writer(
          c.recipients, [&](const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); });
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const Envelope::EnvelopeError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
          << c.name << ": " << error.what();
    }
    EXPECT_EQ(out, "") << c.name;  // nothing written before the refusal
  }
  // An unfinished envelope has no last chunk and never opens.
  std::string cut;
  {
    // This writer goes out of scope without Finish being called.
    Envelope::EnvelopeWriter writer(
        {a.Component}, [&](const void* p, std::size_t n) { cut.append(static_cast<const char*>(p), n); });
    writer.Write(RandomBytes(2 * kChunk + 1, 4));
  }
  // Opening the cut text throws EnvelopeError instead of returning the data that came before the
  // cut.
  EXPECT_THROW(OpenInPieces(*a.Component, cut, kChunk), Envelope::EnvelopeError);
}

}  // namespace
}  // namespace Testing
