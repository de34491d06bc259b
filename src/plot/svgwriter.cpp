// SPDX-License-Identifier: MIT
#include "plot/svgwriter.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace vespra::plot {

namespace {

// Splits the code point into six-bit groups behind a lead byte whose high bits tell the length.
// 0xFFFD, which xmlescape passes, takes the three-byte branch and becomes EF BF BD.
void appendutf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when invalid
// (bad lead or continuation byte, overlong form, surrogate, beyond U+10FFFF).
std::size_t decode(std::string_view s, std::size_t i, std::uint32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t n = 0;
  // The smallest code point that needs a sequence of this length; a smaller decoded value is an
  // overlong form, such as C0 80 for 0.
  std::uint32_t min = 0;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Tested before the loop so that a sequence cut off by the end of the text reads nothing past
  // it.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six low bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Surrogates and values beyond U+10FFFF need no test here, since decode has already refused them.
bool xmlchar(std::uint32_t cp) {
  if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
  return cp != 0xFFFE && cp != 0xFFFF;
}

}  // namespace

std::string xmlescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t cp = 0;
    const std::size_t n = decode(s, i, cp);
    if (n == 0 || !xmlchar(cp)) {
      appendutf8(out, 0xFFFD);
      // After invalid bytes the scan moves on by one byte only, so a valid character right behind
      // a bad byte survives; a decoded but forbidden character is skipped whole.
      i += n == 0 ? 1 : n;
      continue;
    }
    switch (cp) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.append(s.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string num(double v, int decimals) {
  if (!std::isfinite(v)) throw std::invalid_argument("coordinate is not finite");
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  std::string s(buf, r.ptr);
  // Zeros are dropped only behind a point: with 2 decimals 12.50 becomes 12.5 and 3.00 becomes 3,
  // while 100 with 0 decimals stays 100.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // With 2 decimals -0.001 is printed as -0.00 and has shrunk to -0 by this step.
  if (s == "-0") s = "0";
  return s;
}

SvgWriter::SvgWriter(double width, double height) {
  out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
  open("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
               {"width", num(width)},
               {"height", num(height)},
               {"viewBox", "0 0 " + num(width) + " " + num(height)}});
}

void SvgWriter::indent() { out_.append(2 * stack_.size(), ' '); }

void SvgWriter::tag(std::string_view name, const Attrs& attrs, bool empty) {
  // White space inside a text element would become part of its content, so inline children are
  // written without indentation.
  if (!ininline()) indent();
  out_ += '<';
  out_ += name;
  for (const auto& [k, v] : attrs) {
    out_ += ' ';
    out_ += k;
    out_ += "=\"";
    out_ += xmlescape(v);
    out_ += '"';
  }
  out_ += empty ? "/>" : ">";
}

void SvgWriter::open(std::string_view name, const Attrs& attrs) {
  if (ininline()) throw std::logic_error("container element inside text");
  tag(name, attrs, false);
  out_ += '\n';
  // Pushed after the tag is written, because indent() counts the open elements and the start tag
  // belongs at its parent's depth.
  stack_.push_back({std::string(name), false});
}

void SvgWriter::opentext(std::string_view name, const Attrs& attrs) {
  tag(name, attrs, false);
  stack_.push_back({std::string(name), true});
}

void SvgWriter::content(std::string_view text) {
  if (!ininline()) throw std::logic_error("text outside a text element");
  out_ += xmlescape(text);
}

void SvgWriter::close() {
  if (stack_.empty()) throw std::logic_error("no element to close");
  const Open top = stack_.back();
  // Popped before anything is written: the end tag then lines up with its start tag, and the
  // ininline() test below answers for the parent.
  stack_.pop_back();
  if (!top.inlinecontent) indent();
  out_ += "</" + top.name + ">";
  if (!ininline()) out_ += '\n';
}

void SvgWriter::leaf(std::string_view name, const Attrs& attrs) {
  tag(name, attrs, true);
  if (!ininline()) out_ += '\n';
}

void SvgWriter::textelement(std::string_view name, const Attrs& attrs, std::string_view text) {
  opentext(name, attrs);
  content(text);
  close();
}

std::string SvgWriter::finish() {
  // The one element left must be the root that the constructor opened.
  if (stack_.size() != 1) throw std::logic_error("unclosed element");
  close();
  return std::move(out_);
}

}  // namespace vespra::plot
