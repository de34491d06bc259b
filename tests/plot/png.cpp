// SPDX-License-Identifier: MIT
#include "plot/png.h"

#include <array>
#include <cstdlib>

namespace vespra::plot::test {

namespace {

// Never returns, so a check that calls it needs no else branch and Huffman::decode can end in it
// without a return value.
[[noreturn]] void fail(const std::string& what) { throw PngError("PNG: " + what); }

// Reads deflate data from byte `start` on, either as single bits or as whole bytes. At most one
// byte is buffered, and pos_ is already past it. The data is held by reference, so the vector must
// outlive the reader.
class BitReader {
 public:
  explicit BitReader(const std::vector<std::uint8_t>& d, std::size_t start) : d_(d), pos_(start) {}
  int bit() {
    if (nbits_ == 0) {
      if (pos_ >= d_.size()) fail("deflate data ends early");
      buf_ = d_[pos_++];
      nbits_ = 8;
    }
    const int b = buf_ & 1;
    buf_ >>= 1;
    --nbits_;
    return b;
  }
  // The first bit read becomes the lowest: 1, 1, 0 gives 3. With n = 0 it reads nothing and gives
  // 0, which the table entries without extra bits rely on.
  int bits(int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) v |= bit() << i;
    return v;
  }
  void align() { nbits_ = 0; }
  // Ignores bits still buffered, so align() has to come first after any bit reads.
  std::uint8_t byte() {
    if (pos_ >= d_.size()) fail("deflate data ends early");
    return d_[pos_++];
  }
  std::size_t pos() const { return pos_; }

 private:
  const std::vector<std::uint8_t>& d_;
  std::size_t pos_;
  unsigned buf_ = 0;
  int nbits_ = 0;
};

// Canonical Huffman code from code lengths, decoded bit by bit.
struct Huffman {
  std::array<int, 16> count{};
  // The symbols that have a code, ordered by code length and then by value; the unused tail stays
  // 0.
  std::vector<int> symbols;
  // Lengths must be 0 to 15, with 0 for a symbol without a code. Lengths {2, 1, 0, 2} give
  // count[1] = 1, count[2] = 2 and symbols {1, 0, 3, 0}: symbol 1 is coded 0, symbol 0 is 10 and
  // symbol 3 is 11.
  explicit Huffman(const std::vector<int>& lengths) {
    for (int l : lengths) ++count[static_cast<std::size_t>(l)];
    // Symbols without a code must not shift the offsets of the real ones.
    count[0] = 0;
    std::array<int, 16> offs{};
    for (int l = 1; l < 16; ++l) offs[l] = offs[l - 1] + count[l - 1];
    symbols.assign(lengths.size(), 0);
    for (std::size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s]) symbols[static_cast<std::size_t>(offs[static_cast<std::size_t>(lengths[s])]++)] = static_cast<int>(s);
  }
  // At each length, `first` is the first code of that length and `index` its place in symbols.
  // With the lengths {2, 1, 0, 2}, the bits 1, 1 fail at length 1 (1 - 0 is not below 1); then
  // first = 2, index = 1, code = 3, and symbols[1 + 3 - 2] is 3.
  int decode(BitReader& br) const {
    int code = 0, first = 0, index = 0;
    for (int l = 1; l < 16; ++l) {
      code |= br.bit();
      const int c = count[static_cast<std::size_t>(l)];
      if (code - first < c) return symbols[static_cast<std::size_t>(index + code - first)];
      index += c;
      first = (first + c) << 1;
      code <<= 1;
    }
    fail("bad Huffman code");
  }
};

// Length symbol 257 + i means lbase[i] plus the value of lextra[i] further bits: symbol 266 has i
// = 9, so 13 or 14. The distance tables work the same way, indexed by the distance symbol itself.
constexpr int lbase[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int lextra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int dbase[] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int dextra[] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Decodes one block's symbols up to the end mark 256. `out` holds the output of all blocks so far,
// so a distance may reach back into an earlier block.
void codes(BitReader& br, std::vector<std::uint8_t>& out, const Huffman& lit, const Huffman& dist) {
  for (;;) {
    const int sym = lit.decode(br);
    if (sym < 256) {
      out.push_back(static_cast<std::uint8_t>(sym));
    } else if (sym == 256) {
      return;
    } else {
      const int li = sym - 257;
      // The fixed code also has symbols 286 and 287, which lie past the end of the tables.
      if (li >= 29) fail("bad length code");
      const int len = lbase[li] + br.bits(lextra[li]);
      const int di = dist.decode(br);
      if (di >= 30) fail("bad distance code");
      const std::size_t d = static_cast<std::size_t>(dbase[di] + br.bits(dextra[di]));
      if (d > out.size()) fail("distance beyond the start");
      // Copied byte by byte because source and target may overlap: distance 1 with length 4
      // repeats the last byte four times. The size grows with each push, which moves the source
      // along.
      for (int k = 0; k < len; ++k) out.push_back(out[out.size() - d]);
    }
  }
}

// The casts through unsigned char keep bytes of 0x80 and above from being sign-extended. The
// caller must make sure that four bytes are there.
std::uint32_t be32(const std::string& s, std::size_t p) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[p])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[p + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[p + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[p + 3]));
}

std::uint32_t crc32(const std::string& s, std::size_t p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= static_cast<unsigned char>(s[p + i]);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

}  // namespace

std::vector<std::uint8_t> inflate(const std::vector<std::uint8_t>& z) {
  if (z.size() < 6) fail("zlib stream too short");
  // Requires method 8 (deflate), a header divisible by 31 as a big-endian number (0x789C = 30876 =
  // 31 * 996), and no preset dictionary.
  if ((z[0] & 0x0F) != 8 || ((z[0] << 8) | z[1]) % 31 != 0 || (z[1] & 0x20)) fail("bad zlib header");
  BitReader br(z, 2);
  std::vector<std::uint8_t> out;
  // The flag comes before the block's body, so the block that sets it is still decoded.
  for (bool last = false; !last;) {
    last = br.bit();
    const int type = br.bits(2);
    if (type == 0) {
      br.align();
      const int len = br.byte() | (br.byte() << 8);
      const int nlen = br.byte() | (br.byte() << 8);
      if ((len ^ 0xFFFF) != nlen) fail("bad stored block length");
      for (int k = 0; k < len; ++k) out.push_back(br.byte());
    } else if (type == 1) {
      std::vector<int> l(288);
      for (int s = 0; s < 288; ++s) l[static_cast<std::size_t>(s)] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
      codes(br, out, Huffman(l), Huffman(std::vector<int>(30, 5)));
    } else if (type == 2) {
      const int hlit = br.bits(5) + 257, hdist = br.bits(5) + 1, hclen = br.bits(4) + 4;
      // The code lengths arrive in this order, and those beyond hclen stay 0.
      static constexpr int order[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
      std::vector<int> cl(19);
      for (int k = 0; k < hclen; ++k) cl[static_cast<std::size_t>(order[k])] = br.bits(3);
      const Huffman clh(cl);
      std::vector<int> lens;
      // Both sets of lengths are read as one sequence, since a repeat may run from the literal
      // lengths into the distance lengths; they are split only afterwards.
      while (static_cast<int>(lens.size()) < hlit + hdist) {
        const int sym = clh.decode(br);
        if (sym < 16) {
          lens.push_back(sym);
        } else {
          int rep = 0, val = 0;
          if (sym == 16) {
            if (lens.empty()) fail("repeat with no previous length");
            val = lens.back(), rep = 3 + br.bits(2);
          } else if (sym == 17) {
            rep = 3 + br.bits(3);
          } else {
            rep = 11 + br.bits(7);
          }
          lens.insert(lens.end(), static_cast<std::size_t>(rep), val);
        }
      }
      // A repeat can overshoot the total, which ends the loop as well.
      if (static_cast<int>(lens.size()) != hlit + hdist) fail("code lengths overrun");
      codes(br, out, Huffman(std::vector<int>(lens.begin(), lens.begin() + hlit)),
            Huffman(std::vector<int>(lens.begin() + hlit, lens.end())));
    } else {
      fail("bad block type");
    }
  }
  // The checksum starts at the next whole byte; unread bits of the last deflate byte are padding.
  std::size_t p = br.pos();
  if (p + 4 > z.size()) fail("missing Adler-32");
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t c : out) a = (a + c) % 65521, b = (b + a) % 65521;
  const std::uint32_t want = (static_cast<std::uint32_t>(z[p]) << 24) | (static_cast<std::uint32_t>(z[p + 1]) << 16) |
                             (static_cast<std::uint32_t>(z[p + 2]) << 8) | z[p + 3];
  if (((b << 16) | a) != want) fail("Adler-32 mismatch");
  return out;
}

Image decodepng(const std::string& s) {
  static const std::string sig = "\x89PNG\r\n\x1a\n";
  if (s.compare(0, 8, sig) != 0) fail("no PNG signature");
  Image img;
  int depth = 0, ctype = -1, interlace = 0;
  std::vector<std::uint8_t> idat;
  bool end = false;
  // Only IEND ends the loop, so a file without it fails as truncated.
  for (std::size_t p = 8; !end;) {
    if (p + 12 > s.size()) fail("truncated chunk");
    const std::uint32_t len = be32(s, p);
    const std::string type = s.substr(p + 4, 4);
    if (p + 12 + len > s.size()) fail("truncated chunk " + type);
    // The CRC covers the four type bytes and the data, but not the length field.
    if (crc32(s, p + 4, len + 4) != be32(s, p + 8 + len)) fail("CRC mismatch in chunk " + type);
    const std::size_t d = p + 8;
    if (type == "IHDR") {
      img.width = static_cast<int>(be32(s, d));
      img.height = static_cast<int>(be32(s, d + 4));
      depth = static_cast<unsigned char>(s[d + 8]);
      ctype = static_cast<unsigned char>(s[d + 9]);
      interlace = static_cast<unsigned char>(s[d + 12]);
    } else if (type == "pHYs") {
      if (len != 9 || s[d + 8] != 1) fail("pHYs chunk not in pixels per metre");
      if (!idat.empty()) fail("pHYs chunk after the image data");
      img.ppmx = be32(s, d), img.ppmy = be32(s, d + 4);
      ++img.physchunks;
    } else if (type == "IDAT") {
      // One zlib stream may be split over several IDAT chunks, so they are joined before
      // inflating.
      idat.insert(idat.end(), s.begin() + static_cast<long>(d), s.begin() + static_cast<long>(d + len));
    } else if (type == "IEND") {
      end = true;
    }
    p += 12 + len;
  }
  // Any other colour type, palette images included, gives 0 and is refused below, as is the
  // initial -1 when no IHDR was seen.
  const int channels = ctype == 0 ? 1 : ctype == 2 ? 3 : ctype == 4 ? 2 : ctype == 6 ? 4 : 0;
  if (depth != 8 || channels == 0 || interlace != 0 || img.width <= 0 || img.height <= 0)
    fail("unsupported image type (depth " + std::to_string(depth) + ", colour type " + std::to_string(ctype) + ")");
  const std::vector<std::uint8_t> raw = inflate(idat);
  const std::size_t stride = static_cast<std::size_t>(img.width) * static_cast<std::size_t>(channels);
  // Each row has one filter byte before its pixels: 1000 RGBA pixels take 4001 bytes.
  if (raw.size() != (stride + 1) * static_cast<std::size_t>(img.height)) fail("image data size mismatch");
  std::vector<std::uint8_t> px(stride * static_cast<std::size_t>(img.height));
  const std::size_t bpp = static_cast<std::size_t>(channels);
  for (std::size_t y = 0; y < static_cast<std::size_t>(img.height); ++y) {
    const std::uint8_t filter = raw[y * (stride + 1)];
    const std::uint8_t* in = &raw[y * (stride + 1) + 1];
    std::uint8_t* row = &px[y * stride];
    const std::uint8_t* up = y ? &px[(y - 1) * stride] : nullptr;
    for (std::size_t i = 0; i < stride; ++i) {
      // The neighbours a (left), b (above) and c (above left) are reconstructed bytes, not
      // filtered ones, so rows go top to bottom and bytes left to right. Outside the image they
      // count as 0.
      const int a = i >= bpp ? row[i - bpp] : 0;
      const int b = up ? up[i] : 0;
      const int c = up && i >= bpp ? up[i - bpp] : 0;
      int pred = 0;
      switch (filter) {
        case 0: pred = 0; break;
        case 1: pred = a; break;
        case 2: pred = b; break;
        case 3: pred = (a + b) / 2; break;
        case 4: {
          // Paeth picks the neighbour closest to a + b - c, with ties going to a, then b. For a =
          // 10, b = 20, c = 12 the estimate is 18, the differences are 8, 2 and 6, and b is taken.
          const int pp = a + b - c, pa = std::abs(pp - a), pb = std::abs(pp - b), pc = std::abs(pp - c);
          pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: fail("bad filter type");
      }
      // The sum wraps modulo 256, as the filters require: 200 + 100 gives 44.
      row[i] = static_cast<std::uint8_t>(in[i] + pred);
    }
  }
  img.rgba.resize(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 4);
  for (std::size_t i = 0; i < static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height); ++i) {
    const std::uint8_t* q = &px[i * bpp];
    std::uint8_t* o = &img.rgba[i * 4];
    // Grey is repeated in all three colours, and images without alpha become opaque.
    if (channels <= 2) o[0] = o[1] = o[2] = q[0], o[3] = channels == 2 ? q[1] : 255;
    else o[0] = q[0], o[1] = q[1], o[2] = q[2], o[3] = channels == 4 ? q[3] : 255;
  }
  return img;
}

}  // namespace vespra::plot::test
