// The portable half of the form-data library: the entry list of a form, the
// multipart/form-data body (RFC 7578 on RFC 2046 framing) with its boundary
// made from the clock, and the two MIME tables with GetMimeType. The
// reference-counted form objects around it are in MultiPartFormData_win.h;
// the tables are filled from the platform (the registry's file classes on
// Windows) by LoadMimeTables.
//
// Names and values stay UTF-16 until a body is written: a field body is
// UTF-8, so every character the page sent arrives as it was.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "public/base/TimeStamp.h"

// Kinds of form entries.
enum TFormEntryKind : uint8_t {
  fekField = 0,  // the value is the field's text
  fekFile = 1,   // the value is a file name
};

struct TFormEntry {
  std::u16string Name;
  std::u16string Value;
  TFormEntryKind Kind = fekField;
};

// The ordered entries of a form. Names are looked up ignoring ASCII letter
// case; a name may hold any character, "=" included.
class TFormEntries {
 public:
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  // Raises "List index out of bounds (%d)" for an index out of range.
  const TFormEntry& At(int32_t index) const;
  // -1 when absent.
  int32_t IndexOfName(std::u16string_view name) const;
  // The named entry's value keeps its kind; a new name appends a field; an
  // empty value removes the entry.
  void SetValue(std::u16string_view name, std::u16string_view value);
  // A new name appends an entry of `kind` (an empty value too); an existing
  // one gets the value and the kind in its place.
  void Put(std::u16string_view name, std::u16string_view value, TFormEntryKind kind);
  void Clear() { entries_.clear(); }
  const std::vector<TFormEntry>& Entries() const { return entries_; }

 private:
  std::vector<TFormEntry> entries_;
};

// In-memory content standing in for the file of that name (the name
// compared ignoring ASCII case).
struct TMultiPartFormDataFile {
  std::u16string FileName;
  std::u16string Content;
};
using TMultiPartFormDataFiles = std::vector<TMultiPartFormDataFile>;

// Gives the record of `fileName` the content, or appends one.
void SetFileContent(TMultiPartFormDataFiles& files, std::u16string_view fileName, std::u16string_view content);

// The boundary of a moment: "yyyymmddhhMMsszzz", 17 digits.
std::u16string MultiPartBoundary(const TCivilTime& time);
// "multipart/form-data; boundary=<boundary>; " (ending in "; ").
std::u16string MultiPartContentType(std::u16string_view boundary);
// The current local date and time.
TCivilTime LocalCivilTime();

// A name or file name as it stands between the quotes of a
// Content-Disposition line: a double quote, CR and LF become %22, %0D and
// %0A, as browsers write them, so that no text ends the quotes or the line.
std::u16string DispositionText(std::u16string_view text);

// Where the body is written.
class TFormDataSink {
 public:
  virtual ~TFormDataSink() = default;
  // Raises ENativeError when the bytes cannot be written.
  virtual void Write(std::string_view bytes) = 0;
};

class TStringSink final : public TFormDataSink {
 public:
  void Write(std::string_view bytes) override { Bytes.append(bytes); }
  std::string Bytes;
};

// The parts of a body, read and encoded, before the boundary is chosen.
struct TMultiPartPart {
  TFormEntryKind Kind = fekField;
  std::string Name;         // UTF-8, DispositionText
  std::string FileName;     // UTF-8, DispositionText (file parts)
  std::string ContentType;  // GetMimeType of the file name's extension (file parts)
  std::string Content;      // the value as UTF-8, or the file's bytes
};

struct TMultiPartContent {
  std::vector<TMultiPartPart> Parts;
  // The failure of the entry after the last part (a file that cannot be
  // read): the parts before it are written, then it is raised again.
  std::exception_ptr Failure;
};

// Reads the entries in order: a field's value, a file's in-memory record or
// its bytes from disk. Stops at the first file that cannot be read.
TMultiPartContent CollectMultiPartContent(const TFormEntries& entries, const TMultiPartFormDataFiles& files);

// `base` when no part holds "--" + base; otherwise base + "_" + the
// smallest number n from 1 for which no part holds "--" + base + "_" + n.
std::u16string BoundaryFor(std::u16string_view base, const TMultiPartContent& content);

// The body: each field part as "--B" CR LF, its Content-Disposition line,
// an empty line and the value; each file part after CR LF (also when it
// comes first) with its Content-Type line too; parts after the first
// preceded by one CR LF; then CR LF (when there were parts), "--B--" and
// CR LF. A collection failure is raised after the parts before it, without
// the closing line.
void WriteMultiPartBody(const TMultiPartContent& content, std::u16string_view boundary, TFormDataSink& sink);

// A table of keys and values, keys kept lower-cased (ASCII), sorted, one
// value per key (a later Set replaces it).
class TMimeTable {
 public:
  void Set(std::u16string_view key, std::u16string_view value);
  // Empty when absent.
  std::u16string Find(std::u16string_view key) const;
  size_t Count() const { return items_.size(); }
  void Clear() { items_.clear(); }

 private:
  std::map<std::u16string, std::u16string> items_;
};

// The process-wide tables: extension (".png") -> MIME type, and MIME type
// -> extension (kept, looked up by nothing).
TMimeTable& MimeExtensionTable();
TMimeTable& MimeTypeTable();

// The MIME type of an extension: trimmed, lower-cased, "." put in front
// when missing, looked up in the extension table; "application/octet-stream"
// when it is not there.
std::u16string GetMimeType(std::u16string_view text);

// Fills both tables afresh from the platform's file classes; a source that
// cannot be read leaves them smaller. Written only while nothing reads them
// (library load, tests).
void LoadMimeTables();
void FreeMimeTables();
