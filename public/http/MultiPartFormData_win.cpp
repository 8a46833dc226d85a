/*
 * Supplies the Windows side of the form-data library. It provides sinks that write to an IStream
 * or to a created file, fills the MIME tables from the registry, and implements the shared
 * form-object methods. TBaseFormData writes its entries as plain "name=value" lines in the system
 * code page. TMultiPartFormDataEncoder collects its parts first, then picks a boundary the content
 * cannot clash with. It keeps the stored boundary and content type in step with that choice, so
 * the content type read after a write describes the body just written.
 */
#include "public/http/MultiPartFormData_win.h"

#include "public/base/FileBytes.h"
#include "public/base/NativeError.h"
#include "public/base/NativePaths.h"
#include "public/base/NativeStrings.h"
#include "public/base/TextConv.h"
#include "public/win/NativePublic_win.h"
#include "public/win/WinText.h"

#include <algorithm>
#include <iterator>

namespace {

class TStreamSink final : public TFormDataSink {
 public:
  explicit TStreamSink(IStream* stream) : stream_(stream) {}
  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      // Chunks of at most 2^30 bytes always fit the ULONG count that IStream::Write takes.
      const ULONG chunk = static_cast<ULONG>(std::min<size_t>(bytes.size(), 1u << 30));
      ULONG written = 0;
      const HRESULT hr = stream_->Write(bytes.data(), chunk, &written);
      if (FAILED(hr)) throw ENativeError(SystemErrorMessage(static_cast<DWORD>(hr)));
      // A call that succeeds but writes nothing would leave this loop spinning forever, so it is
      // raised as a write fault instead.
      if (written == 0) throw ENativeError(SystemErrorMessage(ERROR_WRITE_FAULT));
      bytes.remove_prefix(written);
    }
  }

 private:
  IStream* stream_;
};

class TFileSink final : public TFormDataSink {
 public:
  explicit TFileSink(std::u16string_view fileName) : name_(fileName) {
    // A name the system would cut at its NUL is no name of a file.
    if (HasEmbeddedNul(name_)) {
      // Setting this error makes the raise below report an invalid name, with no call to
      // CreateFileW.
      SetLastError(ERROR_INVALID_NAME);
    } else {
      // CREATE_ALWAYS replaces any existing file, so its old contents are gone even if writing the
      // body fails later. FILE_SHARE_READ still lets other readers open the file meanwhile.
      file_.reset(CreateFileW(as_wcstr(name_.c_str()), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    if (!file_) RaiseFileError(u"Cannot create file", name_, SystemErrorMessage(GetLastError()));
  }
  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
      DWORD written = 0;
      // A successful write that reports zero bytes is treated as an error, because otherwise the
      // loop would never advance.
      if (!WriteFile(file_.get(), bytes.data(), chunk, &written, nullptr) || written == 0) {
        RaiseFileError(u"Cannot write file", name_, SystemErrorMessage(GetLastError()));
      }
      bytes.remove_prefix(written);
    }
  }

 private:
  std::u16string name_;
  unique_hfile file_;
};

// A text value of an open key; empty when absent or of another type.
std::u16string TextValue(HKEY key, const wchar_t* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || size < sizeof(wchar_t)) {
    return {};
  }
  // One extra character is allocated so the text ends in a NUL even when the stored value was
  // saved without one.
  std::u16string text(size / sizeof(char16_t) + 1, u'\0');
  size = static_cast<DWORD>(text.size() * sizeof(char16_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS) {
    return {};
  }
  // The second query reports the bytes actually copied, which may differ from the first query. The
  // text is then cut at the first NUL. For example, "text/plain" stored with its terminator is 22
  // bytes, giving a 12-character buffer that is cut back to 10 characters.
  text.resize(std::min<size_t>(size / sizeof(char16_t), text.size()));
  const size_t end = text.find(u'\0');
  if (end != std::u16string::npos) text.resize(end);
  return text;
}

// Calls `visit(name, key)` for each subkey of `parent` that `wanted` accepts
// and that opens for reading.
template <typename Wanted, typename Visit>
void ForEachSubkey(HKEY parent, Wanted&& wanted, Visit&& visit) {
  wchar_t name[256];
  for (DWORD index = 0;; ++index) {
    DWORD length = static_cast<DWORD>(std::size(name));
    const LSTATUS rc = RegEnumKeyExW(parent, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    // The index still advances on this path, so an overlong name skips that one subkey and does
    // not end the enumeration.
    if (rc == ERROR_MORE_DATA) continue;  // a name longer than a key name may be
    if (rc != ERROR_SUCCESS) break;       // the end, or a key that went away
    const std::u16string_view text(as_u16cstr(name), length);
    if (!wanted(text)) continue;
    unique_hkey key;
    if (RegOpenKeyExW(parent, name, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) continue;
    visit(text, key.get());
  }
}

}  // namespace

TCivilTime LocalCivilTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

void LoadMimeTables() {
  // Clearing first means keys that have vanished from the registry do not survive a reload.
  FreeMimeTables();
  TMimeTable& extensions = MimeExtensionTable();
  ForEachSubkey(
      HKEY_CLASSES_ROOT, [](std::u16string_view name) { return name.starts_with(u'.'); },
      [&](std::u16string_view name, HKEY key) {
        const std::u16string type = TextValue(key, L"Content Type");
        // Only extension subkeys with a "Content Type" text value are entered, and the type is
        // stored lower-cased.
        if (!type.empty()) extensions.Set(name, LowerCaseAscii(type));
      });
  unique_hkey database;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"MIME\\Database\\Content Type", 0, KEY_ENUMERATE_SUB_KEYS,
                    database.put()) != ERROR_SUCCESS) {
    // If the database key cannot be opened, the extension table stays filled and only the type
    // table stays empty.
    return;
  }
  TMimeTable& types = MimeTypeTable();
  ForEachSubkey(
      database.get(), [](std::u16string_view name) { return !name.empty(); },
      [&](std::u16string_view name, HKEY key) {
        std::u16string extension = TextValue(key, L"Extension");
        if (extension.empty()) return;
        // Extensions are stored with a leading "." whether or not the registry value has one.
        if (extension.front() != u'.') extension.insert(extension.begin(), u'.');
        types.Set(name, LowerCaseAscii(extension));
      });
}

template <typename Interface>
std::u16string TBaseFormDataOf<Interface>::GetValue(std::u16string_view name) {
  const int32_t index = items_.IndexOfName(name);
  return index < 0 ? std::u16string() : items_.At(index).Value;
}

template <typename Interface>
bool TBaseFormDataOf<Interface>::IsFile(std::u16string_view name) {
  const int32_t index = items_.IndexOfName(name);
  return index >= 0 && items_.At(index).Kind == fekFile;
}

template <typename Interface>
std::string TBaseFormDataOf<Interface>::GetFileContent(std::u16string_view name) {
  // A name that is not present gives IndexOfName's -1, which At raises as "List index out of
  // bounds (-1)". A field entry returns empty, and a file entry is read from disk by its file
  // name.
  const TFormEntry& entry = items_.At(items_.IndexOfName(name));
  return entry.Kind == fekFile ? ReadFileBytes(entry.Value) : std::string();
}

template <typename Interface>
void TBaseFormDataOf<Interface>::SaveToFile(std::u16string_view fileName) {
  // The file is created, and any existing file truncated, before the body is collected. A
  // collection failure can therefore leave a partial body in the file.
  TFileSink sink(fileName);
  WriteBody(sink);
}

template <typename Interface>
void TBaseFormDataOf<Interface>::SaveToStream(IStream* stream) {
  if (!stream) RaiseAssertion(u"TBaseFormData.SaveToStream needs a stream");
  TStreamSink sink(stream);
  WriteBody(sink);
}

template <typename Interface>
std::u16string TBaseFormDataOf<Interface>::ToText() {
  TStringSink sink;
  WriteBody(sink);
  return BodyText(sink.Bytes);
}

// The template members are defined only in this file, so both interface variants are instantiated
// here.
template class TBaseFormDataOf<IBaseFormData>;
template class TBaseFormDataOf<IMultiPartFormDataEncoder>;

void TBaseFormData::WriteBody(TFormDataSink& sink) {
  std::u16string text;
  // The kind is ignored here: a file entry writes its file name as its value.
  for (const TFormEntry& entry : items_.Entries()) text += entry.Name + u"=" + entry.Value + u"\r\n";
  sink.Write(Utf16ToAnsi(text));
}

// The bytes are in the system code page: read back in it.
std::u16string TBaseFormData::BodyText(std::string_view bytes) { return AnsiToUtf16(bytes); }

HRESULT TMultiPartFormDataEncoder::QueryInterface(REFIID iid, void** object) {
  // A null object pointer skips this branch and is handed to the base QueryInterface.
  if (object && iid == IID_IBaseFormData) {
    *object = static_cast<IBaseFormData*>(this);
    AddRef();
    return S_OK;
  }
  return TBaseFormDataOf<IMultiPartFormDataEncoder>::QueryInterface(iid, object);
}

void TMultiPartFormDataEncoder::Clear() {
  items_.Clear();
  // Each Clear takes a new boundary from the local clock and rebuilds the content type to match.
  boundary_ = MultiPartBoundary(LocalCivilTime());
  contentType_ = MultiPartContentType(boundary_);
  files_.clear();
}

void TMultiPartFormDataEncoder::AddFileContent(std::u16string_view name, std::u16string_view fileName,
                                               std::u16string_view content) {
  AddFile(name, fileName);
  // The in-memory content is then used instead of reading the named file from disk when the body
  // is written.
  SetFileContent(files_, fileName, content);
}

void TMultiPartFormDataEncoder::WriteBody(TFormDataSink& sink) {
  const TMultiPartContent content = CollectMultiPartContent(items_, files_);
  const std::u16string boundary = BoundaryFor(boundary_, content);
  if (boundary != boundary_) {
    const std::u16string named = u"boundary=" + boundary_;
    const size_t at = contentType_.find(named);
    // Example: stored boundary "X" with content containing "--X" yields "X_1". The content type is
    // rewritten to "boundary=X_1", and "X_1" becomes the base for the next write.
    if (at != std::u16string::npos) contentType_.replace(at, named.size(), u"boundary=" + boundary);
    boundary_ = boundary;
  }
  WriteMultiPartBody(content, boundary_, sink);
}

std::u16string TMultiPartFormDataEncoder::BodyText(std::string_view bytes) { return Utf8ToUtf16(bytes); }

com_ptr<IMultiPartFormDataEncoder> NewMultiPartFormData() {
  // The new object is attached without an added reference.
  return com_ptr<IMultiPartFormDataEncoder>::attach(new TMultiPartFormDataEncoder());
}
