/*
 * Writes and reads the parameter text. ParamTextAdd escapes each value so that its "=" and ";"
 * cannot end an item, and ParamTextGet finds an item by name and unescapes its value.
 */
#include "public/base/ParamText.h"

#include "public/base/NativeStrings.h"

std::u16string ParamTextEscape(std::u16string_view value) {
  std::u16string out;
  // Escaping only lengthens the text, so the value's size is a lower bound.
  out.reserve(value.size());
  for (char16_t c : value) {
    if (c == u'=') out += u"&eq%";
    else if (c == u';') out += u"&lim%";
    else out += c;
  }
  return out;
}

std::u16string ParamTextUnescape(std::u16string_view value) {
  std::u16string out(value);
  ReplaceAll(out, u"&eq%", u"=");
  ReplaceAll(out, u"&lim%", u";");
  return out;
}

void ParamTextAdd(std::u16string_view name, std::u16string_view value, std::u16string& list) {
  list.append(name).append(u"=").append(ParamTextEscape(value)).append(u";");
}

std::u16string ParamTextGet(std::u16string_view list, std::u16string_view name, std::u16string_view def) {
  const std::u16string key = std::u16string(name) + u"=";
  size_t found = std::u16string_view::npos;
  // The first match is kept as a fallback, and the scan stops at the first match that starts the
  // list or follows a ';'. For list "ba=1;a=2;" and name "a", offset 1 inside "ba" is the
  // fallback, and offset 5 follows ';', giving "2".
  for (size_t at = list.find(key); at != std::u16string_view::npos; at = list.find(key, at + 1)) {
    if (found == std::u16string_view::npos) found = at;
    if (at == 0 || list[at - 1] == u';') {
      found = at;
      break;
    }
  }
  if (found == std::u16string_view::npos) return std::u16string(def);
  const size_t start = found + key.size();
  const size_t end = list.find(u';', start);
  // With no closing ';' the value runs to the end of the list.
  return ParamTextUnescape(list.substr(start, end == std::u16string_view::npos ? end : end - start));
}
