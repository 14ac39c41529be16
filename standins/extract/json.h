// A small JSON reader, enough for lsar's listing: objects, arrays, strings, numbers and literals.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace extract {

struct JsonValue {
  enum class Type { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  double number = 0;        // Number, and Bool as 0 or 1
  std::string text;         // String, UTF-8
  std::vector<JsonValue> items;                             // Array
  std::vector<std::pair<std::string, JsonValue>> fields;   // Object, in order

  // The field of an object, or nullptr.
  const JsonValue* Field(const std::string& name) const;
  // The field's number, or fallback when absent or not a number.
  double NumberOf(const std::string& name, double fallback) const;
  // The field's string, or empty when absent or not a string.
  std::string TextOf(const std::string& name) const;
  // The field's string read as bytes, one per character (lsar writes raw name data so, each byte as
  // a character from U+0000 to U+00FF); nullopt when absent, not a string or holding a larger one.
  std::optional<std::string> BytesOf(const std::string& name) const;
};

// Parses the whole text; false when it is not one well-formed JSON value.
bool ParseJson(const std::string& text, JsonValue& value);

}  // namespace extract
