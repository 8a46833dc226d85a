#include "public/sharemem/ShareMemName.h"

#include <algorithm>

#include "public/base/NativeStrings.h"

namespace {

// Every occurrence of `from`, left to right, without rescanning what was
// put in.
void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to) {
  for (size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::u16string ShareMemBlockName(std::u16string_view prefix, std::u16string_view path) {
  std::u16string name = std::u16string(prefix) + LowerCaseAscii(path);
  std::replace(name.begin(), name.end(), u'/', u'\\');
  ReplaceAll(name, u"\\\\\\", u"\\");
  ReplaceAll(name, u"\\\\", u"\\");
  std::replace(name.begin(), name.end(), u'\\', u'_');
  std::replace(name.begin(), name.end(), u':', u'_');
  return name;
}
