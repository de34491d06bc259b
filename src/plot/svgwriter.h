// SPDX-License-Identifier: MIT
// A small writer of SVG documents: elements with attributes, nested in the
// order they are opened, with every text and attribute value escaped.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vespra::plot {

// Text for XML character data or a quoted attribute value: markup
// characters become entities; bytes that are not valid UTF-8 and characters
// that XML 1.0 forbids become U+FFFD, so that any input yields a well-formed
// document.
std::string xmlescape(std::string_view s);

// A number for a coordinate or length: fixed point with at most `decimals`
// digits after the point, trailing zeros dropped, independent of the locale.
std::string num(double v, int decimals = 2);

class SvgWriter {
 public:
  using Attrs = std::vector<std::pair<std::string, std::string>>;

  // Starts the document: the XML declaration and the open <svg> root.
  SvgWriter(double width, double height);

  // A container element: its children go on their own lines.
  void open(std::string_view name, const Attrs& attrs = {});
  // An element with text content, possibly mixed with inline children
  // (<tspan>); nothing is inserted between its parts.
  void opentext(std::string_view name, const Attrs& attrs = {});
  void content(std::string_view text);
  void close();

  // An empty element, and an element holding only text.
  void leaf(std::string_view name, const Attrs& attrs);
  void textelement(std::string_view name, const Attrs& attrs, std::string_view text);

  // Closes the root and returns the document; every element must be closed.
  std::string finish();

 private:
  struct Open {
    std::string name;
    bool inlinecontent;
  };
  std::string out_;
  std::vector<Open> stack_;

  void tag(std::string_view name, const Attrs& attrs, bool empty);
  bool ininline() const { return !stack_.empty() && stack_.back().inlinecontent; }
  void indent();
};

}  // namespace vespra::plot
