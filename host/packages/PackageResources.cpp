/*
 * Encodes and decodes the fixed resources a package carries: the package descriptor, as
 * little-endian counts and length-prefixed names; the version information, as a tree of
 * VS_VERSIONINFO nodes; zero-terminated UTF-16 text; and 8-bit BMP images. Encoders build bytes
 * with the little-endian Put helpers and Pad4. Decoders read through Get, which checks every read
 * against the end of the data and throws EResourceError, so truncated or malformed input fails
 * with an exception. WriteNode writes the version tree and patches each node's length after its
 * children. ReadNode reads the tree back recursively, with a limit on depth.
 */
#include "host/packages/PackageResources.h"

#include <cstdio>

namespace Sysutils {

namespace {

// Little-endian order, so 0x1234 appends 0x34 then 0x12; any bits above the low 16 are dropped.
void Put16(std::string& out, std::uint32_t v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
// Writes the low half, then the high half, so the four bytes come out least significant first.
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void Pad4(std::string& out) {
  while (out.size() % 4) out += '\0';
}

// Reads 1 to 4 little-endian bytes at `at`; the check uses a subtraction so that at + bytes cannot
// overflow.
std::uint32_t Get(std::string_view data, std::size_t at, int bytes) {
  if (at > data.size() || std::size_t(bytes) > data.size() - at)
    throw EResourceError("Resource data is truncated");
  std::uint32_t v = 0;
  // The loop starts at the highest byte and shifts each lower byte in, so bytes 0x34 0x12 give
  // 0x1234.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | std::uint8_t(data[at + std::size_t(i)]);
  return v;
}

// The UTF-16 code units of a UTF-8 text.
std::u16string Utf16(std::string_view utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::uint8_t lead = std::uint8_t(utf8[i]);
    // The lead byte gives the number of continuation bytes: none below 0x80, one for 0xC0 to 0xDF,
    // two for 0xE0 to 0xEF, three from 0xF0 up. A stray continuation byte (0x80 to 0xBF) gives -1
    // and is refused, and the size check keeps every continuation byte inside the text.
    const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || std::size_t(extra) > utf8.size() - 1 - i)
      throw EResourceError("Text is not valid UTF-8");
    // Keeps only the payload bits of the lead byte: one extra byte keeps 0x1F (five bits), two
    // keep 0x0F, so lead 0xE2 contributes 0x2.
    std::uint32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const std::uint8_t next = std::uint8_t(utf8[i + std::size_t(k)]);
      if ((next & 0xC0) != 0x80) throw EResourceError("Text is not valid UTF-8");
      cp = (cp << 6) | (next & 0x3F);
    }
    i += std::size_t(extra) + 1;
    // Code points beyond the basic plane become a surrogate pair. For U+1F600, minus 0x10000
    // leaves 0xF600, giving high 0xD800 + 0x3D = 0xD83D and low 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

// Emits one to four bytes, chosen by the size of cp; U+00E9 is below 0x800, so it gives 0xC3 0xA9.
void PutUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Decodes zero-terminated UTF-16 starting at `at`; `end` receives the offset just past the terminator.
std::string ReadUtf16z(std::string_view data, std::size_t at, std::size_t& end) {
  std::string out;
  for (;;) {
    // Get throws once the data ends before a zero unit, so a text with no terminator fails.
    std::uint32_t unit = Get(data, at, 2);
    at += 2;
    if (unit == 0) break;
    // A high surrogate must be followed by a low one, and the pair combines as 0x10000 + (high -
    // 0xD800) * 1024 + (low - 0xDC00), reversing the split in Utf16. A low surrogate on its own is
    // refused.
    if (unit >= 0xD800 && unit < 0xDC00) {
      const std::uint32_t low = Get(data, at, 2);
      if (low < 0xDC00 || low >= 0xE000) throw EResourceError("Text is not valid UTF-16");
      at += 2;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    } else if (unit >= 0xDC00 && unit < 0xE000) {
      throw EResourceError("Text is not valid UTF-16");
    }
    PutUtf8(out, unit);
  }
  end = at;
  return out;
}

// ---- VS_VERSIONINFO nodes: length, value length, type, zero-terminated UTF-16 key, padding, value,
// padding, children; offsets are aligned relative to the start of the resource. ----
constexpr std::uint32_t FixedInfoSignature = 0xFEEF04BD;
// The fixed block is thirteen 32-bit fields, 52 bytes, as EncodeVersionInfo writes them.
constexpr std::uint32_t FixedInfoBytes = 52;
constexpr char StringTableKey[] = "040904B0";  // U.S. English, UTF-16

// One node of the version tree held in memory; Value holds the raw bytes between the padded key
// and the children.
struct TVersionNode {
  std::string Key;
  std::uint16_t Type = 0;         // 0 binary, 1 text
  std::uint16_t ValueLength = 0;  // bytes for binary values, characters (with terminator) for text
  std::string Value;
  std::vector<TVersionNode> Children;
};

// Pad4 measures alignment from the start of `out`, which is the start of the resource because
// EncodeVersionInfo passes an empty string. The length field is written as zero and patched once
// the children are appended, because it covers the node's header, key, value and all nested
// children.
void WriteNode(std::string& out, const TVersionNode& node) {
  Pad4(out);
  const std::size_t start = out.size();
  Put16(out, 0);  // patched below
  Put16(out, node.ValueLength);
  Put16(out, node.Type);
  out += EncodeUtf16z(node.Key);
  Pad4(out);
  out += node.Value;
  for (const TVersionNode& child : node.Children) WriteNode(out, child);
  const std::size_t length = out.size() - start;
  // The length field has 16 bits, so a subtree of more than 65535 bytes is refused rather than
  // truncated.
  if (length > 0xFFFF) throw EResourceError("Version information is too large");
  out[start] = char(length & 0xFF);
  out[start + 1] = char(length >> 8);
}

// Version information nests four levels deep (root, StringFileInfo, string table, string). Deeper
// nesting is refused: a crafted resource of 64 KB could otherwise nest thousands of levels and exhaust
// the stack of the recursive reader.
constexpr int MaxVersionNodeDepth = 8;

// Reads the node at `at`, at nesting level `depth` (the root is 1); children are read up to the node's
// length.
TVersionNode ReadNode(std::string_view data, std::size_t at, std::size_t& next, int depth) {
  if (depth > MaxVersionNodeDepth) throw EResourceError("Version information is nested too deeply");
  const std::size_t length = Get(data, at, 2);
  // Six bytes is the fixed header (length, value length, type), and the declared length must fit
  // in the data left from `at`.
  if (length < 6 || length > data.size() - at) throw EResourceError("Version information is malformed");
  // Ending the view at this node's last byte makes each later Get, substr and child read stop or
  // fail at the node's end. Bytes before `at` stay in the view, so alignment is still measured
  // from the start of the resource.
  const std::string_view node = data.substr(0, at + length);  // nothing of this node lies beyond
  TVersionNode result;
  result.ValueLength = std::uint16_t(Get(node, at + 2, 2));
  result.Type = std::uint16_t(Get(node, at + 4, 2));
  std::size_t pos;
  result.Key = ReadUtf16z(node, at + 6, pos);
  // Rounds up to a multiple of four: 0x25 becomes 0x28, and 0x28 stays.
  pos = (pos + 3) & ~std::size_t(3);
  // Text values count UTF-16 units, two bytes each; binary values count bytes. A string value
  // "1.0" with its terminator has ValueLength 4, so 8 bytes are taken.
  const std::size_t valueBytes = result.Type == 1 ? std::size_t(result.ValueLength) * 2 : result.ValueLength;
  if (pos > node.size() || valueBytes > node.size() - pos)
    throw EResourceError("Version information is malformed");
  result.Value = node.substr(pos, valueBytes);
  pos += valueBytes;
  // Each child starts on an aligned offset; the loop ends when the aligned position reaches the
  // end of the node, so padding at the end of the node is skipped.
  for (;;) {
    pos = (pos + 3) & ~std::size_t(3);
    if (pos >= node.size()) break;
    std::size_t after;
    result.Children.push_back(ReadNode(node, pos, after, depth + 1));
    pos = after;
  }
  // The declared length, not the last byte read, marks where the next sibling starts.
  next = at + length;
  return result;
}

std::uint32_t High(const TVersionNumber& v) { return std::uint32_t(v[0]) << 16 | v[1]; }
std::uint32_t Low(const TVersionNumber& v) { return std::uint32_t(v[2]) << 16 | v[3]; }
TVersionNumber Split(std::uint32_t high, std::uint32_t low) {
  return {std::uint16_t(high >> 16), std::uint16_t(high), std::uint16_t(low >> 16), std::uint16_t(low)};
}

}  // namespace

// Each UTF-16 unit becomes two little-endian bytes, followed by a zero unit, so "A" becomes 41 00
// 00 00.
std::string EncodeUtf16z(std::string_view utf8) {
  std::string out;
  for (char16_t unit : Utf16(utf8)) Put16(out, unit);
  Put16(out, 0);
  return out;
}

// The whole view must be exactly one terminated text; bytes after the terminator throw.
std::string DecodeUtf16z(std::string_view data) {
  std::size_t end;
  std::string text = ReadUtf16z(data, 0, end);
  if (end != data.size()) throw EResourceError("Text has data after its terminator");
  return text;
}

// Layout is 32-bit flags, a 32-bit count of required packages and their names, then a 32-bit count
// of units, each a flag byte and a name. Names carry a one-byte length, hence the 1 to 255 limit.
// Flags 0, no requires and one unit "A" with flags 1 give 00000000 00000000 01000000 01 01 41.
std::string EncodePackageInfo(const TPackageInfo& info) {
  std::string out;
  const auto putName = [&](const std::string& name) {
    if (name.empty() || name.size() > 255)
      throw EResourceError("Package or unit name must have 1 to 255 characters");
    out += char(name.size());
    out += name;
  };
  Put32(out, info.Flags);
  Put32(out, std::uint32_t(info.Requires.size()));
  for (const std::string& name : info.Requires) putName(name);
  Put32(out, std::uint32_t(info.Contains.size()));
  for (const TContainedUnit& unit : info.Contains) {
    out += char(unit.Flags);
    putName(unit.Name);
  }
  return out;
}

// Reads the layout EncodePackageInfo writes, and get advances `at` past each field. The counts
// only bound the loops: each name read checks its length against the data left, so a count larger
// than the names present throws.
TPackageInfo DecodePackageInfo(std::string_view data) {
  std::size_t at = 0;
  const auto get = [&](int bytes) {
    const std::uint32_t v = Get(data, at, bytes);
    at += std::size_t(bytes);
    return v;
  };
  const auto getName = [&] {
    const std::size_t length = get(1);
    if (length == 0 || length > data.size() - at) throw EResourceError("Package descriptor is malformed");
    std::string name(data.substr(at, length));
    at += length;
    return name;
  };
  TPackageInfo info;
  info.Flags = get(4);
  for (std::uint32_t n = get(4); n > 0; --n) info.Requires.push_back(getName());
  for (std::uint32_t n = get(4); n > 0; --n) {
    TContainedUnit unit;
    unit.Flags = std::uint8_t(get(1));
    unit.Name = getName();
    info.Contains.push_back(std::move(unit));
  }
  // Any bytes left after the last unit are refused.
  if (at != data.size()) throw EResourceError("Package descriptor has trailing data");
  return info;
}

// Builds the tree root, StringFileInfo, the "040904B0" table and one text node per string, plus
// VarFileInfo with Translation, then serialises it with WriteNode. The StringFileInfo branch is
// added only when there are strings.
std::string EncodeVersionInfo(const TVersionInfo& info) {
  TVersionNode root;
  root.Key = "VS_VERSION_INFO";
  root.ValueLength = FixedInfoBytes;
  // The thirteen fixed fields in order; the first is the signature that DecodeVersionInfo checks.
  for (std::uint32_t v :
       {FixedInfoSignature, 0x00010000u, High(info.FileVersion), Low(info.FileVersion),
        High(info.ProductVersion), Low(info.ProductVersion), 0x3Fu /* flags mask */, 0u /* flags */,
        0u /* operating system: unspecified */, 2u /* a library */, 0u /* subtype */, 0u, 0u /* date */})
    Put32(root.Value, v);
  if (!info.Strings.empty()) {
    TVersionNode table{StringTableKey, 1, 0, {}, {}};
    for (const auto& [name, value] : info.Strings) {
      TVersionNode s{name, 1, 0, EncodeUtf16z(value), {}};
      // A text ValueLength counts UTF-16 units including the terminator: "1.0" encodes to 8 bytes,
      // giving 4.
      s.ValueLength = std::uint16_t(s.Value.size() / 2);
      table.Children.push_back(std::move(s));
    }
    root.Children.push_back(TVersionNode{"StringFileInfo", 1, 0, {}, {std::move(table)}});
  }
  // A binary value of four bytes: the language 0x0409 and code page 0x04B0, the same pair spelled
  // by the string table's key.
  TVersionNode translation{"Translation", 0, 4, {}, {}};
  Put16(translation.Value, 0x0409);
  Put16(translation.Value, 0x04B0);
  root.Children.push_back(TVersionNode{"VarFileInfo", 1, 0, {}, {std::move(translation)}});
  std::string out;
  WriteNode(out, root);
  return out;
}

// Only the root is checked for key, size and signature. The versions come from the fixed block's
// fields at offsets 8 to 23. Strings are gathered from every table under any StringFileInfo block,
// and other blocks are skipped. Each string value must decode as exactly one terminated UTF-16
// text.
TVersionInfo DecodeVersionInfo(std::string_view data) {
  std::size_t end;
  const TVersionNode root = ReadNode(data, 0, end, 1);
  if (root.Key != "VS_VERSION_INFO" || root.Value.size() != FixedInfoBytes ||
      Get(root.Value, 0, 4) != FixedInfoSignature)
    throw EResourceError("Version information is malformed");
  TVersionInfo info;
  info.FileVersion = Split(Get(root.Value, 8, 4), Get(root.Value, 12, 4));
  info.ProductVersion = Split(Get(root.Value, 16, 4), Get(root.Value, 20, 4));
  for (const TVersionNode& block : root.Children) {
    if (block.Key != "StringFileInfo") continue;
    for (const TVersionNode& table : block.Children)
      for (const TVersionNode& s : table.Children) info.Strings.emplace_back(s.Key, DecodeUtf16z(s.Value));
  }
  return info;
}

std::string VersionText(const TVersionNumber& v) {
  // Four numbers of at most five digits, three dots and the terminator fit in 32 bytes, and
  // snprintf bounds the write in any case.
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(v[0]), unsigned(v[1]), unsigned(v[2]),
                unsigned(v[3]));
  return text;
}

// ---- BMP: a 14-byte file header, a 40-byte information header, the colour table, then the pixel
// rows bottom-up, each padded to 4 bytes. ----

TBitmapHeader DecodeBitmapHeader(std::string_view data) {
  // 54 bytes is the 14-byte file header plus the 40-byte information header, the least needed
  // before any field is read.
  if (data.size() < 54 || data.substr(0, 2) != "BM") throw EResourceError("Not a bitmap");
  TBitmapHeader h;
  h.PixelOffset = Get(data, 10, 4);
  const std::uint32_t infoSize = Get(data, 14, 4);
  if (infoSize < 40) throw EResourceError("Bitmap information header is not supported");
  h.Width = std::int32_t(Get(data, 18, 4));
  h.Height = std::int32_t(Get(data, 22, 4));
  if (Get(data, 26, 2) != 1) throw EResourceError("Bitmap must have one plane");
  h.BitsPerPixel = std::uint16_t(Get(data, 28, 2));
  h.Compression = Get(data, 30, 4);
  h.ColorCount = Get(data, 46, 4);
  // When no colour count is given, formats of up to 8 bits get the full 2^bits entries (8 bits
  // gives 256, 4 bits gives 16); deeper formats keep zero.
  if (h.ColorCount == 0 && h.BitsPerPixel <= 8) h.ColorCount = 1u << h.BitsPerPixel;
  if (h.Width <= 0 || h.Height == 0 || h.Width > 0x10000 || h.Height > 0x10000 || h.Height < -0x10000)
    throw EResourceError("Bitmap size is out of range");
  if (h.BitsPerPixel == 0 || h.BitsPerPixel > 32 || h.ColorCount > 256)
    throw EResourceError("Bitmap colour format is not supported");
  // The colour table ends after the file header, the information header at its declared size, and
  // four bytes per colour. Pixels must not start before it, and 64-bit arithmetic keeps a large
  // declared size from wrapping.
  const std::uint64_t tableEnd = 14 + std::uint64_t(infoSize) + 4ull * h.ColorCount;
  // Each row is padded to a multiple of 4 bytes: width 10 at 8 bits gives (80 + 31) / 32 * 4 = 12.
  const std::uint64_t stride = (std::uint64_t(h.Width) * h.BitsPerPixel + 31) / 32 * 4;
  const std::uint64_t rows = std::uint64_t(h.Height < 0 ? -std::int64_t(h.Height) : h.Height);
  // The full pixel extent is checked only for uncompressed data, whose size follows from the
  // stride; a negative height counts its absolute number of rows.
  if (h.PixelOffset < tableEnd || (h.Compression == 0 && h.PixelOffset + stride * rows > data.size()))
    throw EResourceError("Bitmap data is truncated");
  return h;
}

// Writes the bottom row first and pads each row with zeros to the stride, as a positive height
// requires. Each colour is read as 0xRRGGBB and stored as blue, green, red, zero.
std::string EncodeBitmap8(int Width, int Height, const std::array<std::uint32_t, 256>& Colors,
                          const std::vector<std::uint8_t>& Pixels) {
  if (Width <= 0 || Height <= 0 || Pixels.size() != std::size_t(Width) * std::size_t(Height))
    throw EResourceError("Bitmap pixels do not match its size");
  // Width 10 gives a stride of 12, so each row gets two zero bytes.
  const std::uint32_t stride = (std::uint32_t(Width) + 3) / 4 * 4;
  // Pixels start after both headers and a full 256-entry table: 14 + 40 + 1024 = 1078.
  const std::uint32_t pixelOffset = 14 + 40 + 4 * 256;
  const std::uint32_t imageSize = stride * std::uint32_t(Height);
  std::string out = "BM";
  Put32(out, pixelOffset + imageSize);
  Put32(out, 0);  // reserved
  Put32(out, pixelOffset);
  Put32(out, 40);
  Put32(out, std::uint32_t(Width));
  Put32(out, std::uint32_t(Height));  // bottom-up
  Put16(out, 1);                      // planes
  Put16(out, 8);                      // bits per pixel
  Put32(out, 0);                      // uncompressed
  Put32(out, imageSize);
  Put32(out, 2835);  // 72 dots per inch, in dots per metre
  Put32(out, 2835);
  Put32(out, 256);  // colours used
  Put32(out, 0);    // all colours important
  for (std::uint32_t rgb : Colors) {
    out += char(rgb & 0xFF);  // blue, green, red, reserved
    out += char((rgb >> 8) & 0xFF);
    out += char((rgb >> 16) & 0xFF);
    out += '\0';
  }
  // Pixels holds the top row first, so y runs from the last row down to produce bottom-up order.
  for (int y = Height - 1; y >= 0; --y) {
    for (int x = 0; x < Width; ++x) out += char(Pixels[std::size_t(y) * std::size_t(Width) + std::size_t(x)]);
    for (std::uint32_t x = std::uint32_t(Width); x < stride; ++x) out += '\0';
  }
  return out;
}

// A positive (bottom-up) height maps y to stored row rows - 1 - y, while a negative height stores
// rows top-down. With height 4, y = 0 reads stored row 3. The read goes through Get, so an offset
// past the data throws.
std::uint8_t BitmapPixel8(std::string_view data, const TBitmapHeader& header, int x, int y) {
  if (header.BitsPerPixel != 8 || header.Compression != 0)
    throw EResourceError("Not an uncompressed 8-bit bitmap");
  const int rows = header.Height < 0 ? -header.Height : header.Height;
  if (x < 0 || x >= header.Width || y < 0 || y >= rows) throw EResourceError("Pixel lies outside the bitmap");
  // For 8 bits per pixel the stride is the width rounded up to a multiple of 4.
  const std::size_t stride = (std::size_t(header.Width) + 3) / 4 * 4;
  const std::size_t row = header.Height > 0 ? std::size_t(rows - 1 - y) : std::size_t(y);
  return std::uint8_t(Get(data, header.PixelOffset + row * stride + std::size_t(x), 1));
}

}  // namespace Sysutils
