// SPDX-License-Identifier: MIT
// A strict XML reader for checking the plot's SVG output: it rejects any
// document that is not well-formed (tags, attributes, references, names,
// characters and UTF-8) and gives the element tree for inspection.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vespra::plot::test {

struct XmlNode {
  bool istext = false;
  std::string name;  // element name; empty for text
  std::vector<std::pair<std::string, std::string>> attrs;
  std::string text;  // the character data of a text node, references resolved
  std::vector<XmlNode> children;

  // The attribute's value; throws when the element has no such attribute.
  const std::string& attr(std::string_view key) const;
  bool has(std::string_view key) const;
  // All character data below this node, in document order.
  std::string alltext() const;
  // Every element below this node (not the node itself) that satisfies `pred`.
  std::vector<const XmlNode*> find(const std::function<bool(const XmlNode&)>& pred) const;
  // Shorthands: elements with this name, and with this name and class.
  std::vector<const XmlNode*> byname(std::string_view n) const;
  std::vector<const XmlNode*> byclass(std::string_view n, std::string_view cls) const;
};

struct XmlError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The root element of `doc`; throws XmlError naming the byte offset of the
// first fault.
XmlNode parsexml(std::string_view doc);

}  // namespace vespra::plot::test
