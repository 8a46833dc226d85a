// A strict multipart/form-data reader for tests and the fuzz target: it
// reads a body the way a careful server does (the first "CR LF --boundary"
// ends a part) and refuses anything outside the framing instead of
// guessing. Portable, header-only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TReadPart {
  std::string name;
  bool hasFileName = false;
  std::string fileName;
  bool hasContentType = false;
  std::string contentType;
  std::string content;
};

namespace multipart_detail {

// `text` at `pos` holds `prefix` "\"" value "\"": the value (no quote, CR or
// LF inside), and pos moved past the closing quote.
inline bool ReadQuoted(std::string_view text, size_t& pos, std::string_view prefix, std::string& value) {
  if (text.substr(pos, prefix.size()) != prefix) return false;
  pos += prefix.size();
  if (pos >= text.size() || text[pos] != '"') return false;
  const size_t close = text.find('"', pos + 1);
  if (close == std::string_view::npos) return false;
  value = std::string(text.substr(pos + 1, close - pos - 1));
  if (value.find_first_of("\r\n") != std::string::npos) return false;
  pos = close + 1;
  return true;
}

inline bool ReadPart(std::string_view part, TReadPart& out, std::string& error) {
  const size_t headEnd = part.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) return (error = "a part without an empty line after its headers"), false;
  out.content = std::string(part.substr(headEnd + 4));
  std::string_view head = part.substr(0, headEnd);
  bool disposition = false;
  while (!head.empty()) {
    const size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
    if (line.substr(0, 21) == "Content-Disposition: ") {
      if (disposition) return (error = "two Content-Disposition lines"), false;
      disposition = true;
      size_t pos = 21;
      if (!ReadQuoted(line, pos, "form-data; name=", out.name)) return (error = "bad Content-Disposition"), false;
      if (pos < line.size()) {
        out.hasFileName = true;
        if (!ReadQuoted(line, pos, "; filename=", out.fileName) || pos != line.size()) {
          return (error = "bad Content-Disposition"), false;
        }
      }
    } else if (line.substr(0, 14) == "Content-Type: ") {
      if (out.hasContentType) return (error = "two Content-Type lines"), false;
      out.hasContentType = true;
      out.contentType = std::string(line.substr(14));
    } else {
      return (error = "an unknown header line: " + std::string(line)), false;
    }
  }
  if (!disposition) return (error = "a part without Content-Disposition"), false;
  return true;
}

}  // namespace multipart_detail

// Reads `body` framed by `boundary`: an optional CR LF before the first
// delimiter, parts, the closing delimiter and CR LF, nothing after it.
inline bool ReadMultipart(std::string_view body, std::string_view boundary, std::vector<TReadPart>& parts,
                          std::string& error) {
  parts.clear();
  const std::string dash = "--" + std::string(boundary);
  const std::string delimiter = "\r\n" + dash;
  size_t pos = 0;
  if (body.substr(0, 2) == "\r\n") pos = 2;
  if (body.substr(pos, dash.size()) != dash) return (error = "the body does not begin with the boundary"), false;
  pos += dash.size();
  for (;;) {
    if (body.substr(pos, 2) == "--") {
      if (body.substr(pos + 2) != "\r\n") return (error = "text after the closing boundary"), false;
      return true;
    }
    if (body.substr(pos, 2) != "\r\n") return (error = "a boundary line with more after it"), false;
    pos += 2;
    const size_t end = body.find(delimiter, pos);
    if (end == std::string_view::npos) return (error = "a part without a boundary after it"), false;
    TReadPart part;
    if (!multipart_detail::ReadPart(body.substr(pos, end - pos), part, error)) return false;
    parts.push_back(std::move(part));
    pos = end + delimiter.size();
  }
}
