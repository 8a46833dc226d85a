/*
 * Turns form entries into a multipart/form-data body and resolves file extensions to MIME types.
 * CollectMultiPartContent reads every entry into UTF-8 parts first, taking a file's content from
 * the in-memory records before trying the disk. BoundaryFor then scans those parts so the chosen
 * boundary occurs in none of them. WriteMultiPartBody frames the parts with that boundary into any
 * TFormDataSink. The two MIME tables are process-wide statics, and GetMimeType reads only the
 * extension table.
 */
#include "public/http/MultiPartFormData.h"

#include <set>

#include "public/base/FileBytes.h"
#include "public/base/NativeError.h"
#include "public/base/NativePaths.h"
#include "public/base/NativeStrings.h"
#include "public/base/TextConv.h"

namespace {

constexpr char16_t kDefaultMimeType[] = u"application/octet-stream";

const TMultiPartFormDataFile* FindFile(const TMultiPartFormDataFiles& files, std::u16string_view fileName) {
  for (const TMultiPartFormDataFile& file : files) {
    // Stops at the first match, so when several records share a name ignoring case, the earliest
    // one wins.
    if (SameTextAscii(file.FileName, fileName)) return &file;
  }
  return nullptr;
}

// The numbers n that a text following "--" + base blocks: "_" + the decimal
// digits of n begin the tail.
void BlockedSuffixes(std::string_view tail, std::set<uint64_t>& blocked) {
  if (tail.size() < 2 || tail[0] != '_' || tail[1] < '1' || tail[1] > '9') return;
  uint64_t n = 0;
  // The 18-digit cap keeps n below 10^18, so it cannot overflow uint64_t. For example, the tail
  // "_12x" blocks 1 and then 12, and the scan stops at 'x'.
  for (size_t i = 1; i < tail.size() && i <= 18 && tail[i] >= '0' && tail[i] <= '9'; ++i) {
    n = n * 10 + static_cast<uint64_t>(tail[i] - '0');
    blocked.insert(n);
  }
}

}  // namespace

const TFormEntry& TFormEntries::At(int32_t index) const {
  // Count() is the entry count as an int32_t, so a negative index is rejected here as well. That
  // includes the -1 that IndexOfName returns for a missing name.
  if (index < 0 || index >= Count()) {
    throw ENativeError(StrFormat(u"List index out of bounds (%d)", {static_cast<long long>(index)}));
  }
  return entries_[static_cast<size_t>(index)];
}

int32_t TFormEntries::IndexOfName(std::u16string_view name) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (SameTextAscii(entries_[i].Name, name)) return static_cast<int32_t>(i);
  }
  return -1;
}

void TFormEntries::SetValue(std::u16string_view name, std::u16string_view value) {
  const int32_t index = IndexOfName(name);
  if (value.empty()) {
    // Removing an entry shifts the later entries down by one, so any index taken before this call
    // no longer points at the same entry.
    if (index >= 0) entries_.erase(entries_.begin() + index);
  } else if (index >= 0) {
    entries_[static_cast<size_t>(index)].Value = value;
  } else {
    // Only a field can be created here. File entries come from Put, and this path leaves an
    // existing entry's kind unchanged.
    entries_.push_back({std::u16string(name), std::u16string(value), fekField});
  }
}

void TFormEntries::Put(std::u16string_view name, std::u16string_view value, TFormEntryKind kind) {
  const int32_t index = IndexOfName(name);
  if (index < 0) {
    entries_.push_back({std::u16string(name), std::u16string(value), kind});
    return;
  }
  TFormEntry& entry = entries_[static_cast<size_t>(index)];
  entry.Value = value;
  entry.Kind = kind;
}

void SetFileContent(TMultiPartFormDataFiles& files, std::u16string_view fileName, std::u16string_view content) {
  for (TMultiPartFormDataFile& file : files) {
    if (SameTextAscii(file.FileName, fileName)) {
      file.Content = content;
      return;
    }
  }
  files.push_back({std::u16string(fileName), std::u16string(content)});
}

std::u16string MultiPartBoundary(const TCivilTime& t) {
  // Every field is zero-padded, and the milliseconds take three digits. The result is therefore
  // the same length for every call, and two calls within the same millisecond give the same
  // boundary.
  return StrFormat(u"%04d%02d%02d%02d%02d%02d%03d", {t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond});
}

std::u16string MultiPartContentType(std::u16string_view boundary) {
  return StrFormat(u"multipart/form-data; boundary=%s; ", {boundary});
}

std::u16string DispositionText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    switch (c) {
      case u'"': out += u"%22"; break;
      case u'\r': out += u"%0D"; break;
      case u'\n': out += u"%0A"; break;
      default: out += c;
    }
  }
  return out;
}

TMultiPartContent CollectMultiPartContent(const TFormEntries& entries, const TMultiPartFormDataFiles& files) {
  TMultiPartContent content;
  content.Parts.reserve(entries.Entries().size());
  for (const TFormEntry& entry : entries.Entries()) {
    TMultiPartPart part;
    part.Kind = entry.Kind;
    // The name is escaped before conversion, so a double quote, CR or LF inside it cannot end the
    // quoted name in the header.
    part.Name = Utf16ToUtf8(DispositionText(entry.Name));
    if (entry.Kind == fekField) {
      part.Content = Utf16ToUtf8(entry.Value);
    } else {
      part.FileName = Utf16ToUtf8(DispositionText(entry.Value));
      // The type comes from the file name's extension, even when the content comes from an
      // in-memory record.
      part.ContentType = Utf16ToUtf8(GetMimeType(ExtractFileExt(entry.Value)));
      if (const TMultiPartFormDataFile* file = FindFile(files, entry.Value)) {
        part.Content = Utf16ToUtf8(file->Content);
      } else {
        // A failed read records the exception and stops the loop. The failing entry is left out of
        // Parts, and every entry after it is never read.
        try {
          part.Content = ReadFileBytes(entry.Value);
        } catch (...) {
          content.Failure = std::current_exception();
          break;
        }
      }
    }
    content.Parts.push_back(std::move(part));
  }
  return content;
}

std::u16string BoundaryFor(std::u16string_view base, const TMultiPartContent& content) {
  const std::string needle = "--" + Utf16ToUtf8(base);
  bool found = false;
  std::set<uint64_t> blocked;
  for (const TMultiPartPart& part : content.Parts) {
    for (const std::string* text : {&part.Name, &part.FileName, &part.ContentType, &part.Content}) {
      // The search restarts one byte past each hit, so overlapping occurrences are all counted.
      for (size_t at = text->find(needle); at != std::string::npos; at = text->find(needle, at + 1)) {
        found = true;
        // Example: with base "B", a part containing "--B_12" blocks 1 and 12, and one containing
        // "--B_2" blocks 2. The loop below then settles on n = 3, giving "B_3".
        BlockedSuffixes(std::string_view(*text).substr(at + needle.size()), blocked);
      }
    }
  }
  // When the base never occurs, it is used unchanged and no suffix is added.
  if (!found) return std::u16string(base);
  // At most one number per blocked entry is taken, so this ends.
  uint64_t n = 1;
  while (blocked.count(n)) ++n;
  return std::u16string(base) + u"_" + IntToStr(static_cast<int64_t>(n));
}

void WriteMultiPartBody(const TMultiPartContent& content, std::u16string_view boundary, TFormDataSink& sink) {
  const std::string b = Utf16ToUtf8(boundary);
  std::string separator;
  for (const TMultiPartPart& part : content.Parts) {
    std::string head;
    // A field part gets a leading CR LF only after an earlier part. A file part always gets one,
    // so a file part written first begins with CR LF.
    if (part.Kind == fekField) {
      head = separator + "--" + b + "\r\nContent-Disposition: form-data; name=\"" + part.Name + "\"\r\n\r\n";
    } else {
      // The CR LF before a file part stands in for the separator.
      head = "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"" + part.Name + "\"; filename=\"" +
             part.FileName + "\"\r\nContent-Type: " + part.ContentType + "\r\n\r\n";
    }
    sink.Write(head);
    sink.Write(part.Content);
    separator = "\r\n";
  }
  // The parts collected before the failure are already in the sink. The closing "--B--" line is
  // left out so the body is visibly cut short.
  if (content.Failure) std::rethrow_exception(content.Failure);
  // When there are no parts, separator is still empty, so the whole body is just "--B--" followed
  // by CR LF.
  sink.Write(separator + "--" + b + "--\r\n");
}

void TMimeTable::Set(std::u16string_view key, std::u16string_view value) {
  // Keys are stored lower-cased, so "PNG" and "png" share one slot and the later value replaces
  // the earlier one.
  items_[LowerCaseAscii(key)] = std::u16string(value);
}

std::u16string TMimeTable::Find(std::u16string_view key) const {
  const auto it = items_.find(LowerCaseAscii(key));
  return it == items_.end() ? std::u16string() : it->second;
}

TMimeTable& MimeExtensionTable() {
  static TMimeTable table;
  return table;
}

TMimeTable& MimeTypeTable() {
  static TMimeTable table;
  return table;
}

std::u16string GetMimeType(std::u16string_view text) {
  // For example, " PNG" becomes ".png". An empty or blank text becomes "." and is looked up under
  // that key.
  std::u16string key = LowerCaseAscii(TrimBlanks(text));
  if (key.empty() || key.front() != u'.') key.insert(key.begin(), u'.');
  const std::u16string type = MimeExtensionTable().Find(key);
  return type.empty() ? std::u16string(kDefaultMimeType) : type;
}

void FreeMimeTables() {
  MimeExtensionTable().Clear();
  MimeTypeTable().Clear();
}
