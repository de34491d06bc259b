// SPDX-License-Identifier: MIT
// A small JSON writer and reader, enough for the report of an analysis: the
// writer emits compact, valid JSON (a number that is not finite becomes
// null), the reader parses a document into a tree with bounded depth.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vespra {

class JsonWriter {
 public:
  JsonWriter& begin_object() { return open('{'); }
  JsonWriter& end_object() { return close('}'); }
  JsonWriter& begin_array() { return open('['); }
  JsonWriter& end_array() { return close(']'); }
  JsonWriter& key(std::string_view k);
  JsonWriter& value(std::string_view s);
  JsonWriter& value(const char* s) { return value(std::string_view(s)); }
  JsonWriter& value(double v);  // shortest text that reads back as v
  JsonWriter& value(float v);   // shortest text that reads back as the float v
  JsonWriter& value(long long v);
  JsonWriter& value(int v) { return value(static_cast<long long>(v)); }
  JsonWriter& value(bool b);
  JsonWriter& null();
  const std::string& text() const { return s_; }

 private:
  void separate();
  JsonWriter& open(char bracket);
  JsonWriter& close(char bracket);
  std::string s_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
  bool afterkey_ = false;
};

class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct JsonValue {
  enum Kind { null, boolean, number, string, array, object } kind = null;
  bool b = false;
  double num = 0.0;
  std::string str;
  std::vector<JsonValue> items;
  // An object's members, in order: names[i] names values[i] (two vectors,
  // as a pair of an incomplete type may not be held).
  std::vector<std::string> names;
  std::vector<JsonValue> values;

  // The member named k, or nullptr (also when this is not an object).
  const JsonValue* get(std::string_view k) const;
};

// Parses one JSON document (nesting at most 64 deep); JsonError names the
// byte offset of a fault.
JsonValue parse_json(std::string_view text);

}  // namespace vespra
