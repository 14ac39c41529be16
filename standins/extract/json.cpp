// A small JSON reader, enough for lsar's listing.
#include "json.h"

#include <cstdlib>

namespace extract {

namespace {

// One cursor, pos, moves forward over a string held by reference, which must outlive the reader. A
// false from String or Value ends the whole parse: neither restores pos nor clears what it has
// already stored.
struct Reader {
  const std::string& s;
  size_t pos = 0;
  int depth = 0;

  void SkipBlanks() {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r')) ++pos;
  }
  // Blanks stay skipped even on a mismatch, so a caller can try one character and then another at
  // the same place.
  bool Take(char c) {
    SkipBlanks();
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  bool Word(const char* word) {
    size_t n = 0;
    while (word[n]) ++n;
    // compare clamps to what remains, so a tail shorter than the word is a mismatch and not an
    // overrun. Only a prefix is matched: in "truex" the "x" is left for the caller's next check to
    // refuse.
    if (s.compare(pos, n, word) != 0) return false;
    pos += n;
    return true;
  }
  // For example, 0xE9 takes the two-byte branch: 0xC0 | 3 gives 0xC3, and 0x80 | 0x29 gives 0xA9.
  static void AppendUtf8(std::string& out, unsigned long cp) {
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
  bool Hex4(unsigned long& cp) {
    if (pos + 4 > s.size()) return false;
    char* end = nullptr;
    // The copy stops strtoul at four digits; in place it would also take hex digits that follow
    // the escape.
    const std::string digits = s.substr(pos, 4);
    cp = std::strtoul(digits.c_str(), &end, 16);
    if (end != digits.c_str() + 4) return false;
    pos += 4;
    return true;
  }
  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (pos < s.size()) {
      const char c = s[pos++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos >= s.size()) return false;
      const char e = s[pos++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          unsigned long cp = 0;
          if (!Hex4(cp)) return false;
          // A surrogate pair makes one code point: D83D and DE00 give 0x10000 + (0x3D << 10) +
          // 0x200 = 0x1F600.
          if (cp >= 0xD800 && cp < 0xDC00 && s.compare(pos, 2, "\\u") == 0) {
            pos += 2;
            unsigned long low = 0;
            if (!Hex4(low)) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, cp);
          break;
        }
        default: out += e; break;  // \" \\ \/
      }
    }
    return false;
  }
  bool Value(JsonValue& v) {
    // Bounds the recursion: a value nested 65 deep fails. The early returns may leave depth
    // raised, because a false ends the parse.
    if (++depth > 64) return false;
    SkipBlanks();
    if (pos >= s.size()) return false;
    const char c = s[pos];
    bool ok = false;
    if (c == '{') {
      v.type = JsonValue::Type::Object;
      ++pos;
      ok = Take('}');
      while (!ok) {
        std::pair<std::string, JsonValue> field;
        // After a comma a new name is required, so a trailing comma fails here.
        if (!String(field.first) || !Take(':') || !Value(field.second)) break;
        v.fields.push_back(std::move(field));
        if (Take('}')) ok = true;
        else if (!Take(',')) break;
      }
    } else if (c == '[') {
      v.type = JsonValue::Type::Array;
      ++pos;
      ok = Take(']');
      while (!ok) {
        JsonValue item;
        if (!Value(item)) break;
        v.items.push_back(std::move(item));
        if (Take(']')) ok = true;
        else if (!Take(',')) break;
      }
    } else if (c == '"') {
      v.type = JsonValue::Type::String;
      ok = String(v.text);
    } else if (Word("true")) {
      v.type = JsonValue::Type::Bool;
      v.number = 1;
      ok = true;
    } else if (Word("false")) {
      v.type = JsonValue::Type::Bool;
      ok = true;
    } else if (Word("null")) {
      // Type and number are left at their defaults, so v must come in fresh.
      ok = true;
    } else {
      const char* start = s.c_str() + pos;
      char* end = nullptr;
      v.number = std::strtod(start, &end);
      v.type = JsonValue::Type::Number;
      // strtod leaves end at start when it converts nothing, which is how a stray character such
      // as "]" after a comma is refused.
      ok = end != start;
      pos += size_t(end - start);
    }
    --depth;
    return ok;
  }
};

}  // namespace

// A repeated name yields its first value. The pointer is into fields and lasts only while that
// vector is unchanged.
const JsonValue* JsonValue::Field(const std::string& name) const {
  for (const auto& [key, value] : fields)
    if (key == name) return &value;
  return nullptr;
}

double JsonValue::NumberOf(const std::string& name, double fallback) const {
  const JsonValue* v = Field(name);
  // A Bool counts as a number here, so true gives 1 and not the fallback.
  return v && (v->type == Type::Number || v->type == Type::Bool) ? v->number : fallback;
}

std::string JsonValue::TextOf(const std::string& name) const {
  const JsonValue* v = Field(name);
  return v && v->type == Type::String ? v->text : std::string();
}

std::optional<std::string> JsonValue::BytesOf(const std::string& name) const {
  const JsonValue* v = Field(name);
  if (!v || v->type != Type::String) return std::nullopt;
  // The text is UTF-8: U+0000..U+007F are one byte, U+0080..U+00FF two (0xC2 or 0xC3 first).
  std::string bytes;
  const std::string& t = v->text;
  for (size_t i = 0; i < t.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c < 0x80) {
      bytes += char(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < t.size()) {
      // The lead's low two bits become the top of the byte: 0xC3 0xA9 gives 0xC0 | 0x29 = 0xE9.
      // The ++i consumes the second byte.
      bytes += char(((c & 0x03) << 6) | (static_cast<unsigned char>(t[++i]) & 0x3F));
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

// Blanks may follow the value, but other text fails. On false, value may be partly filled.
bool ParseJson(const std::string& text, JsonValue& value) {
  Reader reader{text};
  if (!reader.Value(value)) return false;
  reader.SkipBlanks();
  return reader.pos == text.size();
}

}  // namespace extract
