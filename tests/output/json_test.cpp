// SPDX-License-Identifier: MIT
// The JSON writer and reader: what one writes the other reads back, texts
// with every escape, numbers exactly, non-finite numbers as null; faults
// named by their offset.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "output/json.h"

using namespace vespra;

TEST(Json, WhatTheWriterWritesTheReaderReadsBack) {
  // The quote, backslash, newline, tab and control byte cannot stand raw in a JSON string, while
  // the last two bytes are one UTF-8 character.
  const std::string text = std::string("a\"b\\c\n\t\x01 \xc3\xa9");
  JsonWriter w;
  w.begin_object().key("s").value(text).key("d").value(0.1).key("f").value(0.1f).key("n").value(-7);
  w.key("inf").value(std::numeric_limits<double>::infinity()).key("nan").value(std::nanf(""));
  w.key("a").begin_array().value(true).value(false).null().begin_object().end_object().begin_array().end_array();
  w.end_array().end_object();
  const JsonValue v = parse_json(w.text());
  EXPECT_EQ(v.get("s")->str, text);
  EXPECT_EQ(v.get("d")->num, 0.1);
  // The reader keeps numbers as double, so the float is compared after narrowing: 0.1f widened to
  // double is not equal to 0.1.
  EXPECT_EQ(static_cast<float>(v.get("f")->num), 0.1f);
  EXPECT_EQ(w.text().find("0.1f"), std::string::npos);
  EXPECT_EQ(v.get("n")->num, -7);
  EXPECT_EQ(v.get("inf")->kind, JsonValue::null);
  EXPECT_EQ(v.get("nan")->kind, JsonValue::null);
  const JsonValue* a = v.get("a");
  // Asserted, not expected, because the lines below index into the items.
  ASSERT_EQ(a->items.size(), 5u);
  EXPECT_TRUE(a->items[0].b);
  EXPECT_EQ(a->items[2].kind, JsonValue::null);
  EXPECT_EQ(a->items[3].kind, JsonValue::object);
  EXPECT_EQ(a->items[4].kind, JsonValue::array);
  // The literal is split before "A" because A is a hex digit and would otherwise be read as part
  // of \xa9.
  EXPECT_EQ(parse_json(" {\"u\": \"\\u00e9\\u0041\"} ").get("u")->str, "\xc3\xa9" "A");
}

TEST(Json, MalformedDocumentsAreRefusedWithTheirOffset) {
  for (const char* bad : {"", "{", "{\"a\" 1}", "[1,]", "[1 2]", "\"abc", "tru", "{} x", "[-]", "\"\x01\"", "1e"}) {
    EXPECT_THROW(parse_json(bad), JsonError) << bad;
  }
  // The brackets balance, so the nesting depth is the only ground for refusal.
  std::string deep(100, '[');
  deep += std::string(100, ']');
  EXPECT_THROW(parse_json(deep), JsonError);
  try {
    parse_json("[1, x]");
  } catch (const JsonError& e) {
    // Offsets count from zero: in "[1, x]" the bracket is byte 0 and the x is byte 4.
    EXPECT_NE(std::string(e.what()).find("byte 4"), std::string::npos) << e.what();
  }
}
