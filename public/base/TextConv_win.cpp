/*
 * Implements the code page conversions with MultiByteToWideChar and WideCharToMultiByte, mapping
 * the library's ANSI and OEM constants to CP_ACP and CP_OEMCP. Each conversion first asks for the
 * needed length, then converts into a buffer of that size. Empty input, input longer than INT_MAX,
 * or a failed call gives an empty string.
 */
#include <windows.h>

#include <climits>

#include "public/base/TextConv.h"
#include "public/win/WinText.h"

namespace {

UINT PlatformCodePage(unsigned codePage) {
  switch (codePage) {
    case kCodePageAnsi: return CP_ACP;
    case kCodePageOem: return CP_OEMCP;
    default: return codePage;
  }
}

}  // namespace

std::u16string CodePageToUtf16(unsigned codePage, std::string_view bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX) return {};
  const UINT cp = PlatformCodePage(codePage);
  const int n = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), as_wcstr(out), n);
  return out;
}

std::u16string CodePageToUtf16Replacing(unsigned codePage, std::string_view bytes, char16_t replacement) {
  if (bytes.empty() || bytes.size() > INT_MAX) return {};
  const UINT cp = PlatformCodePage(codePage);
  // With MB_ERR_INVALID_CHARS the whole call fails on any invalid sequence, so a positive count
  // means every byte decoded.
  const int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n > 0) {
    std::u16string out(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), as_wcstr(out), n);
    return out;
  }
  // Code pages that take no strictness flag decode as the platform does.
  if (GetLastError() == ERROR_INVALID_FLAGS) return CodePageToUtf16(codePage, bytes);
  // Otherwise the bytes are walked one character at a time; MaxCharSize caps how many bytes one
  // character may take, with 4 used when the code page's info is unavailable.
  CPINFO info;
  const size_t longest = GetCPInfo(cp, &info) ? info.MaxCharSize : 4;
  std::u16string out;
  for (size_t at = 0; at < bytes.size();) {
    // The shortest run of bytes from here that is one whole character.
    wchar_t units[8];
    int got = 0;
    size_t length = 1;
    // In a double-byte code page a lead byte alone fails at length 1 and decodes at length 2. If
    // no length up to the cap decodes, only the first byte is replaced and decoding starts afresh
    // at the next one.
    for (; length <= longest && at + length <= bytes.size(); ++length) {
      got = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data() + at, static_cast<int>(length), units, 8);
      if (got > 0) break;
    }
    if (got > 0) {
      out.append(as_u16cstr(units), static_cast<size_t>(got));
      at += length;
    } else {
      out += replacement;
      ++at;
    }
  }
  return out;
}

std::string Utf16ToCodePage(unsigned codePage, std::u16string_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const UINT cp = PlatformCodePage(codePage);
  const int n = WideCharToMultiByte(cp, 0, as_wcstr(text), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(cp, 0, as_wcstr(text), static_cast<int>(text.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}
