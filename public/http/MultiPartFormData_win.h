// The form-data objects: TBaseFormData, an ordered list of named entries
// (fields and files), and its descendant TMultiPartFormDataEncoder, which
// writes them as a multipart/form-data body with a boundary made from the
// clock. The body itself and the MIME tables are portable
// (MultiPartFormData.h); the tables are read from the registry's file
// classes when the library loads.
//
// The operations raise ENativeError: an index out of range, a file that
// cannot be opened or created, a stream that refuses bytes. A form is used
// by one thread at a time.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "KVNativeHost.h"
#include "public/http/MultiPartFormData.h"
#include "public/win/WinComObject.h"
#include "public/win/WinHandle.h"

struct IBaseFormData : public IUnknown {
  virtual int32_t GetCount() = 0;
  virtual std::u16string GetValueAt(int32_t index) = 0;
  virtual std::u16string GetNameAt(int32_t index) = 0;
  // Empty when absent.
  virtual std::u16string GetValue(std::u16string_view name) = 0;
  // -1 when absent.
  virtual int32_t IndexOfName(std::u16string_view name) = 0;
  virtual bool IsFile(std::u16string_view name) = 0;
  // A file entry: the bytes of the file it names; a field entry: empty.
  virtual std::string GetFileContent(std::u16string_view name) = 0;
  // The named entry keeps its kind; a new name appends a field; an empty
  // value removes the entry.
  virtual void SetValue(std::u16string_view name, std::u16string_view value) = 0;
  virtual void Clear() = 0;
  // Creates or truncates the file and writes the form into it.
  virtual void SaveToFile(std::u16string_view fileName) = 0;
  // Writes the form at the stream's position.
  virtual void SaveToStream(IStream* stream) = 0;
  // The form as written, as text.
  virtual std::u16string ToText() = 0;
};
KV_DEFINE_IID(IBaseFormData, "2023801B-190A-4789-80E1-86E94EB8C07B", 0x2023801B, 0x190A, 0x4789, 0x80, 0xE1, 0x86,
              0xE9, 0x4E, 0xB8, 0xC0, 0x7B)

struct IMultiPartFormDataEncoder : public IBaseFormData {
  virtual std::u16string GetBoundary() = 0;
  virtual std::u16string GetContentType() = 0;
  // The boundary only: the content type names the old one until set too.
  virtual void SetBoundary(std::u16string_view boundary) = 0;
  virtual void SetContentType(std::u16string_view contentType) = 0;
  // Empties the entries and the in-memory files and takes a new boundary
  // and content type from the clock.
  void Clear() override = 0;
  // A new name appends a field (a file) entry, an empty value too; an
  // existing one gets the value and the kind in its place.
  virtual void AddField(std::u16string_view name, std::u16string_view value) = 0;
  virtual void AddFile(std::u16string_view name, std::u16string_view fileName) = 0;
  // AddFile, and `content` stands in for the file of that name (one record
  // per file name, letter case ignored).
  virtual void AddFileContent(std::u16string_view name, std::u16string_view fileName,
                              std::u16string_view content) = 0;
};
KV_DEFINE_IID(IMultiPartFormDataEncoder, "9C6C751F-AEB8-4926-8713-24EBE0626E17", 0x9C6C751F, 0xAEB8, 0x4926, 0x87,
              0x13, 0x24, 0xEB, 0xE0, 0x62, 0x6E, 0x17)

// The entry list and the operations of IBaseFormData for the form classes;
// the body a form writes is theirs (WriteBody, BodyText).
template <typename Interface>
class TBaseFormDataOf : public TComObject<Interface> {
 public:
  int32_t GetCount() override { return items_.Count(); }
  std::u16string GetValueAt(int32_t index) override { return items_.At(index).Value; }
  std::u16string GetNameAt(int32_t index) override { return items_.At(index).Name; }
  std::u16string GetValue(std::u16string_view name) override;
  int32_t IndexOfName(std::u16string_view name) override { return items_.IndexOfName(name); }
  bool IsFile(std::u16string_view name) override;
  std::string GetFileContent(std::u16string_view name) override;
  void SetValue(std::u16string_view name, std::u16string_view value) override { items_.SetValue(name, value); }
  void Clear() override { items_.Clear(); }
  void SaveToFile(std::u16string_view fileName) override;
  void SaveToStream(IStream* stream) override;
  std::u16string ToText() override;

 protected:
  TBaseFormDataOf() = default;

  virtual void WriteBody(TFormDataSink& sink) = 0;
  // The text of the bytes WriteBody wrote.
  virtual std::u16string BodyText(std::string_view bytes) = 0;

  TFormEntries items_;
};

// The plain form: its entries as "name=value" lines, each ended by CR LF,
// in the system code page.
class TBaseFormData final : public TBaseFormDataOf<IBaseFormData> {
 public:
  TBaseFormData() = default;

 protected:
  void WriteBody(TFormDataSink& sink) override;
  std::u16string BodyText(std::string_view bytes) override;
};

class TMultiPartFormDataEncoder final : public TBaseFormDataOf<IMultiPartFormDataEncoder> {
 public:
  TMultiPartFormDataEncoder() { Clear(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;

  std::u16string GetBoundary() override { return boundary_; }
  std::u16string GetContentType() override { return contentType_; }
  void SetBoundary(std::u16string_view boundary) override { boundary_ = boundary; }
  void SetContentType(std::u16string_view contentType) override { contentType_ = contentType; }
  void Clear() override;
  void AddField(std::u16string_view name, std::u16string_view value) override { items_.Put(name, value, fekField); }
  void AddFile(std::u16string_view name, std::u16string_view fileName) override {
    items_.Put(name, fileName, fekFile);
  }
  void AddFileContent(std::u16string_view name, std::u16string_view fileName, std::u16string_view content) override;

  const TMultiPartFormDataFiles& Files() const { return files_; }

 protected:
  // A part that holds the boundary line makes the form take another one
  // (the same digits with a suffix) before anything is written; the content
  // type then names the new one.
  void WriteBody(TFormDataSink& sink) override;
  std::u16string BodyText(std::string_view bytes) override;

 private:
  std::u16string boundary_;
  std::u16string contentType_;
  TMultiPartFormDataFiles files_;
};

com_ptr<IMultiPartFormDataEncoder> NewMultiPartFormData();
