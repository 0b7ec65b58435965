#include "platform/hive.h"

#include <cctype>

namespace rivelo {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-16LE code units to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::vector<std::uint16_t>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t cp = units[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// A file saved by regedit is UTF-16LE with a byte-order mark; ours are UTF-8.
std::string DecodeFileText(std::string_view text) {
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE) {
    std::vector<std::uint16_t> units;
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
      units.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(text[i]) |
                                                 static_cast<unsigned char>(text[i + 1]) << 8));
    }
    return Utf16ToUtf8(units);
  }
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return std::string(text);
}

// Reads a quoted string at the start of `s` (which begins with '"'), undoing
// the \\ and \" escapes; advances `s` past the closing quote.  False when
// the closing quote is missing.
bool ReadQuoted(std::string_view& s, std::string& out) {
  out.clear();
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      out.push_back(s[++i]);
    } else if (s[i] == '"') {
      s.remove_prefix(i + 1);
      return true;
    } else {
      out.push_back(s[i]);
    }
  }
  return false;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// "hex(2):41,00,42,00,00,00" data bytes -> text (UTF-16LE, final NUL dropped).
std::optional<std::string> DecodeExpandString(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  std::size_t i = 0;
  while (i < hex.size()) {
    while (i < hex.size() && (hex[i] == ',' || std::isspace(static_cast<unsigned char>(hex[i])))) ++i;
    if (i >= hex.size()) break;
    if (i + 1 >= hex.size() || !std::isxdigit(static_cast<unsigned char>(hex[i])) ||
        !std::isxdigit(static_cast<unsigned char>(hex[i + 1]))) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  std::vector<std::uint16_t> units;
  for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) units.push_back(static_cast<std::uint16_t>(bytes[k] | bytes[k + 1] << 8));
  while (!units.empty() && units.back() == 0) units.pop_back();
  return Utf16ToUtf8(units);
}

std::string EncodeExpandString(std::string_view text) {
  static const char* const kHex = "0123456789abcdef";
  std::string out = "hex(2):";
  auto byte = [&](unsigned b) {
    if (out.size() > 7) out.push_back(',');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  };
  // The text is taken as UTF-8; bytes that do not form it are kept one by one.
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t cp = static_cast<unsigned char>(text[i]);
    int extra = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
    if (extra > 0 && i + static_cast<std::size_t>(extra) < text.size() + 0) {
      cp &= 0x3F >> extra;
      for (int k = 0; k < extra; ++k) cp = cp << 6 | (static_cast<unsigned char>(text[++i]) & 0x3F);
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      const unsigned hi = 0xD800 + (cp >> 10), lo = 0xDC00 + (cp & 0x3FF);
      byte(hi & 0xFF), byte(hi >> 8), byte(lo & 0xFF), byte(lo >> 8);
    } else {
      byte(cp & 0xFF), byte(cp >> 8);
    }
  }
  byte(0), byte(0);
  return out;
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

namespace {

// Every root name of the registry starts with "HKEY_"; a section naming
// another root than the hive's own belongs to another file.
bool NamesARoot(std::string_view path) {
  constexpr std::string_view kRootPrefix = "HKEY_";
  const std::string_view first = path.substr(0, path.find('\\'));
  return first.size() >= kRootPrefix.size() && EqualsIgnoreCase(first.substr(0, kRootPrefix.size()), kRootPrefix);
}

// A value line ("Name"= or @=, blanks allowed around the "=") whose data is
// hex and ends in a backslash.
bool ContinuesOnNextLine(std::string_view line) {
  if (line.empty() || line.back() != '\\') return false;
  std::string name;
  if (line.front() == '@') {
    line.remove_prefix(1);
  } else if (line.front() != '"' || !ReadQuoted(line, name)) {
    return false;
  }
  line = Trim(line);
  if (line.empty() || line.front() != '=') return false;
  line = Trim(line.substr(1));
  return line.size() >= 3 && EqualsIgnoreCase(line.substr(0, 3), "hex");
}

}  // namespace

Hive Hive::Parse(std::string_view file_text, std::string_view root_name) {
  Hive hive;
  const std::string text = DecodeFileText(file_text);
  HiveKey* current = nullptr;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line(Trim(std::string_view(text).substr(at, end - at)));
    at = end + 1;
    // Long hex data continues on the next line after a final backslash; at
    // the end of the file it continues on nothing.  Only a value line's hex
    // data does, so that the hive written back (where such data never ends
    // in a backslash) reads as this one.
    while (ContinuesOnNextLine(line)) {
      line.pop_back();
      if (at >= text.size()) {
        line = std::string(Trim(line));
        continue;
      }
      std::size_t next = text.find('\n', at);
      if (next == std::string::npos) next = text.size();
      line += Trim(std::string_view(text).substr(at, next - at));
      // Blanks the join left at the end (before a continuation that was
      // empty) are no data either.
      line = std::string(Trim(line));
      at = next + 1;
    }
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string_view path = std::string_view(line).substr(1, line.size() - 2);
      current = nullptr;
      if (path.empty() || path[0] == '-') continue;  // a key deletion: nothing to hold
      if (path.size() >= root_name.size() && EqualsIgnoreCase(path.substr(0, root_name.size()), root_name)) {
        path.remove_prefix(root_name.size());
        if (!path.empty() && path[0] != '\\') continue;  // another root with a longer name
        if (!path.empty()) path.remove_prefix(1);
        current = &hive.AddKey(path);
      } else if (!NamesARoot(path)) {
        // People who write a hive by hand often leave the root out: the
        // file itself says which root it holds.
        current = &hive.AddKey(path);
      }
      continue;
    }
    if (current == nullptr) continue;
    std::string_view rest = line;
    HiveValue value;
    if (rest[0] == '@') {
      rest.remove_prefix(1);
    } else if (rest[0] == '"') {
      if (!ReadQuoted(rest, value.name)) continue;
    } else {
      continue;
    }
    rest = Trim(rest);
    if (rest.empty() || rest[0] != '=') continue;
    rest = Trim(rest.substr(1));
    if (!rest.empty() && rest[0] == '"') {
      value.type = HiveValue::Type::kString;
      std::string_view data = rest;
      if (!ReadQuoted(data, value.text)) continue;
    } else if (rest.size() >= 7 && EqualsIgnoreCase(rest.substr(0, 7), "hex(2):")) {
      const auto decoded = DecodeExpandString(rest.substr(7));
      if (decoded) {
        value.type = HiveValue::Type::kExpandString;
        value.text = *decoded;
      } else {
        value.type = HiveValue::Type::kOther;
        value.raw = std::string(rest);
      }
    } else {
      value.type = HiveValue::Type::kOther;
      value.raw = std::string(rest);
    }
    if (HiveValue* existing = FindValue(*current, value.name)) {
      *existing = std::move(value);
    } else {
      current->values.push_back(std::move(value));
    }
  }
  return hive;
}

std::string Hive::Serialize(std::string_view root_name) const {
  std::string out(kHeader);
  out += "\r\n";
  for (const auto& key : keys_) {
    out += "\r\n[";
    out += root_name;
    if (!key.path.empty()) out += "\\" + key.path;
    out += "]\r\n";
    for (const auto& v : key.values) {
      out += v.name.empty() ? std::string("@") : Quote(v.name);
      out += "=";
      switch (v.type) {
        case HiveValue::Type::kString: out += Quote(v.text); break;
        case HiveValue::Type::kExpandString: out += EncodeExpandString(v.text); break;
        case HiveValue::Type::kOther: out += v.raw; break;
      }
      out += "\r\n";
    }
  }
  return out;
}

namespace {

std::string_view NormalizeKeyPath(std::string_view path) {
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  return path;
}

}  // namespace

HiveKey* Hive::FindKey(std::string_view path) {
  path = NormalizeKeyPath(path);
  for (auto& key : keys_) {
    if (EqualsIgnoreCase(key.path, path)) return &key;
  }
  return nullptr;
}

HiveKey& Hive::AddKey(std::string_view path) {
  path = NormalizeKeyPath(path);
  if (HiveKey* key = FindKey(path)) return *key;
  keys_.push_back(HiveKey{std::string(path), {}});
  return keys_.back();
}

HiveValue* Hive::FindValue(HiveKey& key, std::string_view name) {
  for (auto& value : key.values) {
    if (EqualsIgnoreCase(value.name, name)) return &value;
  }
  return nullptr;
}

}  // namespace rivelo
