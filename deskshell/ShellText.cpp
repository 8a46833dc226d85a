/*
 * Provides the text helpers the server depends on: percent decoding, JSON string quoting, "%s"
 * formatting, mapping a request target to a file path below the page folder, content types by
 * extension, and the Host, Origin, Sec-Fetch-Site and page-id checks. None of them keeps state.
 * PageFilePath decodes with PercentDecode and checks each segment with PlainFileName.
 */
#include "deskshell/ShellText.h"

#include "public/base/TextConv.h"

namespace {

// Returns -1 for anything that is not a hexadecimal digit, which IsEscape tests for.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool IsEscape(std::u16string_view text, size_t i) {
  // For "%41", i is 0 and 2 < 3, so both digits exist; a "%" in the last two places is never an
  // escape.
  return text[i] == u'%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0;
}

// A name Windows opens as itself inside a folder: no path syntax, no
// wildcard, no trailing dot or blank (which Windows drops) and no device
// name (CON, NUL, COM1... open the device whatever folder they are in).
bool PlainFileName(std::u16string_view name) {
  // A trailing dot or blank also covers "." and "..", so this check alone refuses them.
  if (name.empty() || name.back() == u'.' || name.back() == u' ') return false;
  for (const char16_t c : name) {
    if (c < 0x20 || c == 0x7F || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) return false;
  }
  // The stem is the text before the first dot, with trailing blanks removed: "con.txt" and "CON
  // .log" both give "CON" and are refused.
  std::u16string stem(name.substr(0, name.find(u'.')));
  while (!stem.empty() && stem.back() == u' ') stem.pop_back();
  for (char16_t& c : stem) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  if (stem == u"CON" || stem == u"PRN" || stem == u"AUX" || stem == u"NUL" || stem == u"CONIN$" || stem == u"CONOUT$") {
    return false;
  }
  // Only COM or LPT followed by one digit is refused: "com1.js" is refused, while "COM10" has five
  // characters and passes.
  return !(stem.size() == 4 && (stem.starts_with(u"COM") || stem.starts_with(u"LPT")) && stem[3] >= u'0' &&
           stem[3] <= u'9');
}

}  // namespace

std::u16string PercentDecode(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::string bytes;
  for (size_t i = 0; i < text.size();) {
    if (!IsEscape(text, i)) {
      out += text[i++];
      continue;
    }
    bytes.clear();
    // A run of escapes is collected into bytes and converted together, so a multi-byte UTF-8
    // sequence such as "%C3%A9" becomes one character instead of two.
    while (i < text.size() && IsEscape(text, i)) {
      bytes += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 3;
    }
    out += Utf8ToUtf16(bytes);
  }
  return out;
}

void AppendJsonString(std::string& out, std::u16string_view text) {
  static const char kHex[] = "0123456789abcdef";
  // The text is escaped in UTF-16 and converted to UTF-8 once at the end.
  std::u16string escaped;
  escaped.reserve(text.size() + 2);
  escaped += u'"';
  for (const char16_t c : text) {
    switch (c) {
      case u'"': escaped += u"\\\""; break;
      case u'\\': escaped += u"\\\\"; break;
      case u'\n': escaped += u"\\n"; break;
      case u'\r': escaped += u"\\r"; break;
      case u'\t': escaped += u"\\t"; break;
      default:
        // U+2028 and U+2029 are escaped too: script text that embeds the
        // JSON stays valid.
        if (c < 0x20 || c == 0x2028 || c == 0x2029) {
          escaped += u"\\u";
          for (int shift = 12; shift >= 0; shift -= 4) escaped += static_cast<char16_t>(kHex[(c >> shift) & 0xF]);
        } else {
          escaped += c;
        }
    }
  }
  escaped += u'"';
  out += Utf16ToUtf8(escaped);
}

std::u16string FormatStrings(std::u16string_view format, const std::vector<std::u16string>& texts) {
  std::u16string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's') {
      if (next < texts.size()) out += texts[next];
      // `next` counts every "%s", even past the texts, so "%s-%s" with only {"a"} gives "a-".
      ++next;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

std::u16string PageFilePath(std::string_view target) {
  const size_t end = target.find_first_of("?#");
  std::string_view path = target.substr(0, end);
  // A target must be absolute; "*" or a full URL gives empty text.
  if (path.empty() || path[0] != '/') return {};
  // Decoded before it is split and checked: "%2e%2e" and "%5c" are refused
  // like ".." and "\\".
  const std::u16string decoded = PercentDecode(Utf8ToUtf16(path));
  // Only the bare root maps here; "/a/" reaches the trailing-slash case below.
  if (decoded == u"/") return u"index.html";
  std::u16string out;
  size_t start = 1;
  for (;;) {
    const size_t slash = decoded.find(u'/', start);
    const std::u16string_view segment =
        std::u16string_view(decoded).substr(start, slash == std::u16string::npos ? std::u16string::npos : slash - start);
    const bool last = slash == std::u16string::npos;
    // An empty segment inside the path, as in "/a//b", is refused; only a final empty segment (a
    // trailing slash) names index.html.
    if (segment.empty()) {
      // A trailing slash names the folder's index page.
      if (!last) return {};
      out += u"index.html";
      break;
    }
    if (!PlainFileName(segment)) return {};
    out += segment;
    if (last) break;
    // Segments are joined with backslashes, so the result can be appended to the folder path with
    // a backslash.
    out += u'\\';
    start = slash + 1;
  }
  return out;
}

const char* ContentTypeFor(std::u16string_view fileName) {
  struct Type {
    std::u16string_view ext;
    const char* type;
  };
  static const Type kTypes[] = {
      {u".html", "text/html; charset=utf-8"},   {u".htm", "text/html; charset=utf-8"},
      {u".js", "text/javascript; charset=utf-8"}, {u".mjs", "text/javascript; charset=utf-8"},
      {u".css", "text/css; charset=utf-8"},     {u".json", "application/json"},
      {u".txt", "text/plain; charset=utf-8"},   {u".svg", "image/svg+xml"},
      {u".png", "image/png"},                   {u".jpg", "image/jpeg"},
      {u".jpeg", "image/jpeg"},                 {u".gif", "image/gif"},
      {u".ico", "image/x-icon"},                {u".webp", "image/webp"},
      {u".woff", "font/woff"},                  {u".woff2", "font/woff2"},
      {u".wasm", "application/wasm"},           {u".zip", "application/zip"},
      {u".map", "application/json"},
  };
  // The extension starts at the last dot and is lowercased before the lookup: "x.JS" gives
  // text/javascript, and "a.tar.gz" looks up ".gz", which is unknown.
  const size_t dot = fileName.rfind(u'.');
  if (dot == std::u16string_view::npos) return "application/octet-stream";
  std::u16string ext(fileName.substr(dot));
  for (char16_t& c : ext) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  for (const Type& t : kTypes) {
    if (t.ext == ext) return t.type;
  }
  return "application/octet-stream";
}

std::string RefusalReason(std::string_view host, std::string_view origin, std::string_view fetchSite, bool bridge,
                          uint16_t port) {
  const std::string address = "127.0.0.1:" + std::to_string(port);
  if (host != address) return "the Host is not " + address;
  if (!origin.empty() && origin != "http://" + address) return "the Origin is not http://" + address;
  // For the bridge, "same-origin", "none" or an absent header pass; page files skip this check.
  if (bridge && (fetchSite == "cross-site" || fetchSite == "same-site")) return "the request comes from another site";
  return {};
}

bool ValidPageId(std::string_view id) {
  // The limit keeps ids short enough to use as map keys and query values without escaping.
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}
