/*
 * Converts raw request parameter text into typed values and checks JSON syntax. TStrictJson
 * validates a whole text in one pass, keeping the open brackets on an explicit stack limited to
 * kJsonMaxDepth. The Param helpers apply the per-kind rules: only exact "true" is a true flag,
 * integers fall back to a default, objects are reparsed or become "{}", and empty or nullish text
 * takes a default.
 */
#include "src/bridge/WebParams.h"

#include <vector>

#include "public/json/JsonValue.h"
#include "public/base/NativeStrings.h"

namespace {

// A strict reader of JSON syntax: walks the text once, keeping the open
// containers on a stack instead of recursing.
class TStrictJson {
 public:
  explicit TStrictJson(std::u16string_view text) : t_(text) {}

  // Each outer round reads one value; an opened container loops back for its first item, its first
  // key already read by Value. Then the inner loop closes brackets or takes a comma. For "[1,2]":
  // '[' opens, 1 is read, the comma breaks out, 2 is read, ']' pops, the stack is empty and i_ is
  // 5, so true. In "[1,]" the comma is followed by ']', which Number rejects.
  bool Valid() {
    for (;;) {
      Blanks();
      bool opened = false;
      if (!Value(opened)) return false;
      if (opened) continue;  // its first member or item follows
      // After a value: close containers, or go on after a comma.
      for (;;) {
        Blanks();
        if (open_.empty()) return i_ == t_.size();
        if (Take(u',')) {
          if (open_.back() == u'{' && !Key()) return false;
          break;
        }
        if (!Take(open_.back() == u'{' ? u'}' : u']')) return false;
        open_.pop_back();
      }
    }
  }

 private:
  bool Take(char16_t c) {
    if (i_ >= t_.size() || t_[i_] != c) return false;
    ++i_;
    return true;
  }
  void Blanks() {
    while (i_ < t_.size() && (t_[i_] == u' ' || t_[i_] == u'\t' || t_[i_] == u'\n' || t_[i_] == u'\r')) ++i_;
  }
  bool Digits() {
    const size_t start = i_;
    while (i_ < t_.size() && t_[i_] >= u'0' && t_[i_] <= u'9') ++i_;
    return i_ > start;
  }
  // A member's name and its colon.
  bool Key() {
    Blanks();
    if (!String()) return false;
    Blanks();
    return Take(u':');
  }
  bool String() {
    if (!Take(u'"')) return false;
    while (i_ < t_.size()) {
      const char16_t c = t_[i_++];
      if (c == u'"') return true;
      if (c < 0x20) return false;
      if (c != u'\\') continue;
      if (i_ >= t_.size()) return false;
      const char16_t e = t_[i_++];
      if (e == u'u') {
        for (int k = 0; k < 4; ++k) {
          if (i_ >= t_.size() || HexDigit(t_[i_++]) < 0) return false;
        }
      } else if (std::u16string_view(u"\"\\/bfnrt").find(e) == std::u16string_view::npos) {
        return false;
      }
    }
    return false;
  }
  bool Number() {
    Take(u'-');
    // A leading 0 ends the integer part, so in "01" the '1' is left over and Valid rejects it. A
    // '.' or an exponent must be followed by digits.
    if (!Take(u'0') && !(i_ < t_.size() && t_[i_] >= u'1' && t_[i_] <= u'9' && Digits())) return false;
    if (Take(u'.') && !Digits()) return false;
    if (Take(u'e') || Take(u'E')) {
      if (!Take(u'+')) Take(u'-');
      if (!Digits()) return false;
    }
    return true;
  }
  bool Word(std::u16string_view word) {
    // Matches only the exact word; trailing letters as in "trueX" are rejected later by Valid.
    if (t_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  // One value; a container that is not empty is left open (`opened`) for
  // the caller's loop to read its first member or item.
  bool Value(bool& opened) {
    if (i_ >= t_.size()) return false;
    const char16_t c = t_[i_];
    if (c == u'{' || c == u'[') {
      // Checked before the empty test, so even "[]" fails when kJsonMaxDepth containers are
      // already open.
      if (open_.size() >= static_cast<size_t>(kJsonMaxDepth)) return false;
      ++i_;
      Blanks();
      if (Take(c == u'{' ? u'}' : u']')) return true;  // empty
      open_.push_back(c);
      opened = true;
      return c == u'[' || Key();
    }
    if (c == u'"') return String();
    if (c == u't') return Word(u"true");
    if (c == u'f') return Word(u"false");
    if (c == u'n') return Word(u"null");
    return Number();
  }

  std::u16string_view t_;
  size_t i_ = 0;
  std::vector<char16_t> open_;
};

}  // namespace

bool IsStrictJsonText(std::u16string_view text) { return TStrictJson(text).Valid(); }

bool ParamFlag(std::u16string_view text) { return text == u"true"; }

int32_t ParamInteger(std::u16string_view text, int32_t def) { return StrToIntDef(text, def); }

std::u16string ParamJsonObjectText(std::u16string_view text) {
  // Any parse exception or null object gives "{}". The result is the object re-serialized, not the
  // text as sent.
  try {
    if (IJsonObjectPtr object = ParseJsonObject(text)) return object->ToJson();
  } catch (const EJsonException&) {
  }
  return u"{}";
}

std::u16string ParamTextOr(std::u16string_view text, std::u16string_view def) {
  return std::u16string(text.empty() ? def : text);
}

bool IsNullishText(std::u16string_view text) { return text.empty() || text == u"null" || text == u"undefined"; }

std::u16string ParamNullableTextOr(std::u16string_view text, std::u16string_view def) {
  return std::u16string(IsNullishText(text) ? def : text);
}

bool IsUsableFunctionName(std::u16string_view name) { return !IsNullishText(name); }

// Empty text becomes the JSON literal null; other text passes through unchecked.
std::u16string JsonOrNullText(std::u16string_view json) {
  return json.empty() ? std::u16string(u"null") : std::u16string(json);
}
