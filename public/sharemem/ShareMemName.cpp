/*
 * Builds a block name from a prefix and a path by folding case, separators and colons.
 */
#include "public/sharemem/ShareMemName.h"

#include <algorithm>

#include "public/base/NativeStrings.h"

std::u16string ShareMemBlockName(std::u16string_view prefix, std::u16string_view path) {
  std::u16string name = std::u16string(prefix) + LowerCaseAscii(path);
  std::replace(name.begin(), name.end(), u'/', u'\\');
  // For the path "C:/A//b": the slashes give "c:\a\\b", the pair collapses to "c:\a\b", and the
  // end result is "c__a_b".
  ReplaceAll(name, u"\\\\\\", u"\\");
  ReplaceAll(name, u"\\\\", u"\\");
  std::replace(name.begin(), name.end(), u'\\', u'_');
  std::replace(name.begin(), name.end(), u':', u'_');
  return name;
}
