// SPDX-License-Identifier: MIT
// The XML reader must be strict, or the SVG tests would prove nothing.
#include <gtest/gtest.h>

#include "plot/xml.h"

using vespra::plot::test::parsexml;
using vespra::plot::test::XmlError;

// Apart from its one fault, a case stays as small as possible, so a check missing from the reader
// shows up under that case's name.
TEST(PlotXmlReader, RejectsDocumentsThatAreNotWellFormed) {
  const struct {
    const char* what;
    std::string doc;
  } cases[] = {
      {"empty document", ""},
      {"unclosed root", "<svg>"},
      {"mismatched end tag", "<svg><g></svg></g>"},
      {"duplicate attribute", "<svg a=\"1\" a=\"2\"/>"},
      {"unquoted attribute", "<svg a=1/>"},
      {"attributes without blank", "<svg a=\"1\"b=\"2\"/>"},
      {"'<' in attribute", "<svg a=\"<\"/>"},
      {"bare ampersand", "<svg>a & b</svg>"},
      {"unknown entity", "<svg>&nbsp;</svg>"},
      {"reference to NUL", "<svg>&#0;</svg>"},
      {"']]>' in text", "<svg>a]]>b</svg>"},
      {"two roots", "<svg/><svg/>"},
      {"text after root", "<svg/>x"},
      {"control character", std::string("<svg>a\x01</svg>")},
      {"invalid UTF-8", std::string("<svg>\xff</svg>")},
      {"truncated UTF-8", std::string("<svg>\xc3</svg>")},
      {"overlong UTF-8", std::string("<svg>\xc0\xaf</svg>")},
      {"declaration not first", " <?xml version=\"1.0\"?><svg/>"},
      {"bad name", "<1svg/>"},
  };
  // A different exception type fails too, and since the expectation is not fatal, the remaining
  // cases still run.
  for (const auto& c : cases) EXPECT_THROW(parsexml(c.doc), XmlError) << c.what;
}

TEST(PlotXmlReader, ResolvesReferencesAndKeepsStructure) {
  const auto root = parsexml(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c -->\n"
      "<svg k='a&amp;&quot;&#x3c;'><g class=\"x\"><text>1 &lt; 2 &#956; \xce\xbc<tspan>3</tspan>"
      "<![CDATA[<&>]]></text></g><g class=\"y\"/></svg>\n");
  EXPECT_EQ(root.name, "svg");
  // A '<' written as a reference is legal in an attribute value, although the literal character is
  // rejected above.
  EXPECT_EQ(root.attr("k"), "a&\"<");
  ASSERT_EQ(root.byname("g").size(), 2u);
  ASSERT_EQ(root.byclass("g", "y").size(), 1u);
  // These pointers refer to nodes inside root, so root must outlive them.
  const auto texts = root.byname("text");
  ASSERT_EQ(texts.size(), 1u);
  // Decimal 956 is U+03BC, encoded in UTF-8 as CE BC, so the reference and the raw bytes must give
  // equal text. The literal is split before the 3 because the hex escape would otherwise absorb
  // that digit.
  EXPECT_EQ(texts[0]->alltext(), "1 < 2 \xce\xbc \xce\xbc" "3<&>");
  EXPECT_EQ(texts[0]->byname("tspan").size(), 1u);
}
