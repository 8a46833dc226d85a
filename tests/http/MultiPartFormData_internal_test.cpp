// The form objects (encoder and plain form), their outputs to text, streams
// and files, and the MIME tables read from the registry's file classes,
// which each test seeds itself (a fresh Wine prefix has almost none).
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <functional>
#include <string>
#include <vector>

#include "public/base/FileBytes.h"
#include "public/base/NativeError.h"
#include "public/base/TextConv.h"
#include "public/http/MultiPartFormData_win.h"
#include "public/win/WinHandle.h"
#include "public/win/WinText.h"
#include "tests/http/MultipartReader.h"

namespace {

// Converts UTF-16 to UTF-8 for gtest output and for comparing with file bytes.
std::string U8(std::u16string_view text) { return Utf16ToUtf8(text); }

// The process id in the name keeps test processes running at the same time from sharing files.
std::u16string TempName(std::u16string_view tag) {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  return std::u16string(as_u16cstr(dir)) + u"kvform_" + std::u16string(tag) + u"_" +
         Utf8ToUtf16(std::to_string(GetCurrentProcessId()));
}

class TTempFile {
 public:
  // Removes any leftover from an earlier run before use and again on destruction; the file itself
  // is not created here.
  explicit TTempFile(std::u16string_view tag) : path_(TempName(tag)) { DeleteFileW(as_wcstr(path_)); }
  ~TTempFile() { DeleteFileW(as_wcstr(path_)); }
  const std::u16string& Path() const { return path_; }

 private:
  std::u16string path_;
};

// Gives the ENativeError message, or "<no error>" when f returns normally; any other exception
// type reaches gtest.
std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const ENativeError& e) {
    return U8(e.Message());
  }
  return "<no error>";
}

// EXPECT is used because ASSERT only works in functions returning void; on a failed read the
// reader's error is reported and whatever parts were read are returned.
std::vector<TReadPart> Parts(const std::string& body, const std::u16string& boundary) {
  std::vector<TReadPart> parts;
  std::string error;
  EXPECT_TRUE(ReadMultipart(body, U8(boundary), parts, error)) << error;
  return parts;
}

// A new encoder has a 17-digit boundary taken from the clock. SetBoundary changes the boundary but
// leaves the content type on the first one, and only Clear rebuilds both.
TEST(MultiPartFormDataEncoder, StartsWithAClockBoundaryAndClearTakesANewOne) {
  const com_ptr<IMultiPartFormDataEncoder> form = NewMultiPartFormData();
  const std::u16string boundary = form->GetBoundary();
  ASSERT_EQ(boundary.size(), 17u);
  EXPECT_EQ(boundary.find_first_not_of(u"0123456789"), std::u16string::npos);
  EXPECT_EQ(form->GetContentType(), u"multipart/form-data; boundary=" + boundary + u"; ");
  EXPECT_EQ(form->GetCount(), 0);

  form->SetBoundary(u"custom");
  EXPECT_EQ(form->GetBoundary(), u"custom");
  EXPECT_EQ(form->GetContentType(), u"multipart/form-data; boundary=" + boundary + u"; ");
  form->AddField(u"a", u"1");
  form->AddFileContent(u"f", u"f.txt", u"c");
  // Pauses so the clock has moved on before Clear takes a new boundary.
  Sleep(2);
  form->Clear();
  EXPECT_EQ(form->GetCount(), 0);
  EXPECT_NE(form->GetBoundary(), u"custom");
  EXPECT_EQ(form->GetContentType(), MultiPartContentType(form->GetBoundary()));
  // Clear also drops the contents added with AddFileContent, seen through the concrete class.
  EXPECT_TRUE(static_cast<TMultiPartFormDataEncoder*>(form.get())->Files().empty());

  com_ptr<IBaseFormData> base;
  // Asking for IBaseFormData must succeed and return the same object pointer a static cast gives.
  ASSERT_EQ(form->QueryInterface(IID_IBaseFormData, reinterpret_cast<void**>(base.put())), S_OK);
  EXPECT_EQ(base.get(), static_cast<IBaseFormData*>(form.get()));
}

TEST(MultiPartFormDataEncoder, WritesTheSameBodyToTextStreamsAndFiles) {
  TTempFile disk(u"disk.bin"), saved(u"saved.bin");
  // The explicit length of 7 keeps the leading NUL; NUL, 0xFF and CR LF show that file bytes reach
  // the body unchanged.
  WriteFileBytes(disk.Path(), std::string("\0\xFF\r\nraw", 7));
  const com_ptr<IMultiPartFormDataEncoder> form = NewMultiPartFormData();
  form->AddField(u"name", u"税务 x");
  form->AddFile(u"upload", disk.Path());
  form->AddFileContent(u"memo", u"memo.TXT", u"first");
  // The second content replaces the first, and the file name takes the new spelling, as the part
  // read back shows.
  form->AddFileContent(u"memo", u"MEMO.txt", u"第二");  // one record, the second content
  // A name differing only in case replaces the value in place, so the count stays 3.
  form->AddField(u"NAME", u"税务 y");                  // in place
  ASSERT_EQ(form->GetCount(), 3);
  EXPECT_EQ(form->GetNameAt(0), u"name");
  EXPECT_EQ(form->GetValue(u"Name"), u"税务 y");
  EXPECT_TRUE(form->IsFile(u"upload"));
  EXPECT_FALSE(form->IsFile(u"name"));
  EXPECT_FALSE(form->IsFile(u"absent"));
  // A file entry's content is read from disk, a field gives empty text, and an unknown name raises
  // the index error with -1.
  EXPECT_EQ(form->GetFileContent(u"upload"), std::string("\0\xFF\r\nraw", 7));
  EXPECT_EQ(form->GetFileContent(u"name"), "");
  EXPECT_EQ(Message([&] { form->GetFileContent(u"absent"); }), "List index out of bounds (-1)");
  EXPECT_EQ(Message([&] { form->GetNameAt(3); }), "List index out of bounds (3)");

  const std::u16string boundary = form->GetBoundary();
  form->SaveToFile(saved.Path());
  const std::string body = ReadFileBytes(saved.Path());
  const std::vector<TReadPart> parts = Parts(body, boundary);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].content, "税务 y");
  EXPECT_EQ(parts[1].content, std::string("\0\xFF\r\nraw", 7));
  // The ".bin" extension is not in the MIME tables, so the part falls back to
  // application/octet-stream.
  EXPECT_EQ(parts[1].contentType, "application/octet-stream");
  EXPECT_EQ(parts[2].fileName, "MEMO.txt");
  EXPECT_EQ(parts[2].content, "第二");

  com_ptr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
  // Writing "head" first shows that SaveToStream writes at the stream's current position and keeps
  // what is already there.
  stream->Write("head", 4, nullptr);
  form->SaveToStream(stream.get());
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  std::string streamed(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
  // Writing left the position at the end, so it must go back to the start before the whole stream
  // is read.
  stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  stream->Read(streamed.data(), static_cast<ULONG>(streamed.size()), nullptr);
  EXPECT_EQ(streamed, "head" + body);

  // A form of text parts reads back as the text of its bytes.
  form->SetValue(u"upload", u"");
  // An empty value removes the file entry, leaving only text parts, so the saved bytes decoded as
  // UTF-8 equal ToText.
  form->SaveToFile(saved.Path());
  EXPECT_EQ(form->ToText(), Utf8ToUtf16(ReadFileBytes(saved.Path())));
  EXPECT_EQ(Parts(U8(form->ToText()), boundary).size(), 2u);
}

// The unreadable file raises after the part before it is written; the saved file keeps those
// bytes, ending without the CR LF that would come before the next delimiter.
TEST(MultiPartFormDataEncoder, FailuresLeaveWhatWasWritten) {
  TTempFile saved(u"partial.bin");
  const com_ptr<IMultiPartFormDataEncoder> form = NewMultiPartFormData();
  form->AddField(u"a", u"1");
  form->AddFile(u"f", TempName(u"missing.bin"));
  EXPECT_NE(Message([&] { form->SaveToFile(saved.Path()); }), "<no error>");
  EXPECT_EQ(ReadFileBytes(saved.Path()), "--" + U8(form->GetBoundary()) +
                                             "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1");
  // ToText fails on the same unreadable file, and a path inside a folder that does not exist fails
  // when the file is opened.
  EXPECT_NE(Message([&] { form->ToText(); }), "<no error>");
  EXPECT_NE(Message([&] { form->SaveToFile(u"Z:\\no such dir\\x\\y.bin"); }), "<no error>");
}

// Unlike SetBoundary, the move forced by a part's text updates the content type as well; the first
// free suffix here is "_1".
TEST(MultiPartFormDataEncoder, AValueHoldingTheBoundaryLineMovesTheBoundaryAndTheContentType) {
  const com_ptr<IMultiPartFormDataEncoder> form = NewMultiPartFormData();
  const std::u16string first = form->GetBoundary();
  form->AddField(u"a", u"x\r\n--" + first + u"--\r\n");
  const std::string body = U8(form->ToText());
  EXPECT_EQ(form->GetBoundary(), first + u"_1");
  EXPECT_EQ(form->GetContentType(), MultiPartContentType(first + u"_1"));
  const std::vector<TReadPart> parts = Parts(body, form->GetBoundary());
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].content, "x\r\n--" + U8(first) + "--\r\n");
}

// Lines are name=value ending in CR LF; on disk they are in the system ANSI code page, while
// ToText gives the same text as UTF-16.
TEST(BaseFormData, WritesNameValueLinesInTheSystemCodePage) {
  const auto form = com_ptr<IBaseFormData>::attach(new TBaseFormData());
  form->SetValue(u"a", u"1");
  form->SetValue(u"名", u"值");
  TTempFile saved(u"lines.txt");
  form->SaveToFile(saved.Path());
  EXPECT_EQ(ReadFileBytes(saved.Path()), Utf16ToAnsi(u"a=1\r\n名=值\r\n"));
  EXPECT_EQ(form->ToText(), u"a=1\r\n名=值\r\n");
  form->Clear();
  EXPECT_EQ(form->ToText(), u"");
}

// Registry keys under the classes root, removed again at the end.
class MimeRegistry : public ::testing::Test {
 protected:
  // The keys cover case in the extension key name and in the value, an empty Content Type and a
  // missing one, plus database keys that map types back to extensions with and without a dot;
  // LoadMimeTables must run after seeding to see them.
  void SetUp() override {
    Seed(L".kvform1", L"Content Type", L"Image/X-KvForm");
    Seed(L".KVFORM2", L"Content Type", L"");
    Seed(L".kvform3", L"Other", L"text/x-other");
    Seed(L"MIME\\Database\\Content Type\\image/x-kvform", L"Extension", L"KVFORM1");
    Seed(L"MIME\\Database\\Content Type\\text/x-kvform", L"Extension", L".KvT");
    LoadMimeTables();
  }
  void TearDown() override {
    // The two calls remove each key with anything under it; FreeMimeTables then drops the loaded
    // tables so later tests start without them.
    for (const wchar_t* key : {L".kvform1", L".KVFORM2", L".kvform3", L"MIME\\Database\\Content Type\\image/x-kvform",
                               L"MIME\\Database\\Content Type\\text/x-kvform"}) {
      RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
      RegDeleteKeyW(HKEY_CLASSES_ROOT, key);
    }
    FreeMimeTables();
  }
  // A failed ASSERT only ends this helper, not SetUp; the REG_SZ size counts the terminating NUL.
  static void Seed(const wchar_t* key, const wchar_t* name, const wchar_t* value) {
    unique_hkey k;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, k.put(), nullptr),
              ERROR_SUCCESS)
        << "writing the classes root needs an administrator on Windows";
    ASSERT_EQ(RegSetValueExW(k.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                             static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
};

// The type comes back lowercased and the extension is found with or without a dot in any case,
// with application/octet-stream for an empty value, a missing value or an unknown extension. The
// reverse table lowercases the extension and adds the dot when missing.
TEST_F(MimeRegistry, FileClassesGiveTheTypesOfExtensions) {
  EXPECT_EQ(GetMimeType(u".KVFORM1"), u"image/x-kvform");
  EXPECT_EQ(GetMimeType(u"kvform1"), u"image/x-kvform");
  EXPECT_EQ(GetMimeType(u".kvform2"), u"application/octet-stream");  // empty value
  EXPECT_EQ(GetMimeType(u".kvform3"), u"application/octet-stream");  // no "Content Type"
  EXPECT_EQ(GetMimeType(u".kvform9"), u"application/octet-stream");
  EXPECT_EQ(MimeTypeTable().Find(u"IMAGE/X-KVFORM"), u".kvform1");
  EXPECT_EQ(MimeTypeTable().Find(u"text/x-kvform"), u".kvt");

  // A part's Content-Type comes from its file name's extension, even when the name is a full
  // Windows path.
  const com_ptr<IMultiPartFormDataEncoder> form = NewMultiPartFormData();
  form->AddFileContent(u"pic", u"C:\\photos\\Scan.KVFORM1", u"p");
  form->AddFileContent(u"other", u"C:\\photos\\scan.kvform9", u"q");
  const std::vector<TReadPart> parts = Parts(U8(form->ToText()), form->GetBoundary());
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].contentType, "image/x-kvform");
  EXPECT_EQ(parts[1].contentType, "application/octet-stream");
}

}  // namespace
