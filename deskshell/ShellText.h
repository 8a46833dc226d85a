// Text helpers of DeskShell that need no Windows header: URL components,
// JSON strings for the page, the host's own checks of request targets and
// headers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Decodes one percent-encoded URL component as decodeURIComponent does,
// without ever failing: each "%XX" is one byte, runs of them are read as
// UTF-8 (an invalid sequence becomes U+FFFD); "+" stays "+"; a "%" that is
// not followed by two hexadecimal digits stays as it is.
std::u16string PercentDecode(std::u16string_view text);

// Appends `text` as a quoted JSON string in UTF-8. Every control character
// is escaped and unpaired surrogates become U+FFFD, so that any text makes
// valid JSON.
void AppendJsonString(std::string& out, std::u16string_view text);

// Replaces each "%s" of `format` by the next text ("" when they run out).
std::u16string FormatStrings(std::u16string_view format, const std::vector<std::u16string>& texts);

// The file a request target names below the page folder, as a relative
// path with backslashes ("index.html" for "/", "a\\b.js" for "/a/b.js?x").
// Empty when the target may not name a file there: not absolute, or a
// segment (after decoding) that is empty, "." or "..", holds a backslash,
// colon, wildcard or control character, ends in a dot or blank, or is a
// device name such as CON or COM1.
std::u16string PageFilePath(std::string_view target);

// The Content-Type for a file name, by its extension ("application/octet-stream"
// for unknown ones).
const char* ContentTypeFor(std::u16string_view fileName);

// Whether a request may be served: its Host must be the address served
// ("127.0.0.1:<port>") and its Origin, when it has one, the served page's
// ("http://127.0.0.1:<port>"); a request of the bridge must moreover not
// come from another site (Sec-Fetch-Site "cross-site" or "same-site").
// Empty when allowed, otherwise the reason.
std::string RefusalReason(std::string_view host, std::string_view origin, std::string_view fetchSite, bool bridge,
                          uint16_t port);

// A page id as the page script makes it: 1 to 64 letters, digits, "-" or "_".
bool ValidPageId(std::string_view id);
