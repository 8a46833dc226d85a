/*
 * Creates or opens a named shared block and its event, both under open security, maps a view of
 * the requested size, and serves both through the IShareMemoryFile methods. The constructor makes
 * the event, then the mapping, then the view, and raises at the first failure. Callers coordinate
 * their use of the block only through WaitFor and Signal.
 */
#include "public/sharemem/ShareMemFile_win.h"

#include <cstring>

#include "public/base/NativeError.h"
#include "public/win/NativePublic_win.h"
#include "public/win/WinText.h"

namespace {

// Takes the first bit found in the order write, read, copy: read|write (6) gives read-write, copy
// alone (1) gives copy-on-write, and no bits at all give read-write.
DWORD PageProtection(DWORD access) {
  if (access & FILE_MAP_WRITE) return PAGE_READWRITE;
  if (access & FILE_MAP_READ) return PAGE_READONLY;
  if (access & FILE_MAP_COPY) return PAGE_WRITECOPY;
  return PAGE_READWRITE;
}

[[noreturn]] void RaiseLastError() { RaiseAssertion(SystemErrorMessage(GetLastError())); }

}  // namespace

// Example: "a\b" becomes "sharemem_a_b".
std::u16string ShareMemEventName(std::u16string_view name) {
  std::u16string event = u"sharemem_" + std::u16string(name);
  for (char16_t& c : event) {
    if (c == u'\\') c = u'_';
  }
  return event;
}

// bInheritHandle is FALSE, so handles made with these attributes are not passed on to child
// processes.
TOpenSecurity::TOpenSecurity() : attributes_{sizeof(attributes_), &descriptor_, FALSE} {
  if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor_, TRUE, nullptr, FALSE)) {
    RaiseLastError();
  }
}

TShareMemoryFile::TShareMemoryFile(std::u16string_view name, DWORD access, DWORD size) : name_(name), size_(size) {
  TOpenSecurity security;
  const std::u16string eventName = ShareMemEventName(name_);
  // The event is manual-reset and starts set. When an event of that name already exists, it is
  // opened as it is and the initial state is ignored.
  event_.reset(CreateEventW(security.get(), TRUE, TRUE, as_wcstr(eventName.c_str())));
  if (!event_) RaiseLastError();

  mapping_.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, security.get(), PageProtection(access), 0, size,
                                    as_wcstr(name_.c_str())));
  if (!mapping_) RaiseLastError();
  // This must be read straight after the create call, before any other call can overwrite the last
  // error.
  alreadyExists_ = GetLastError() == ERROR_ALREADY_EXISTS;

  // The view covers the size this object reports, so that an existing
  // smaller block fails here rather than letting writes run past it.
  memory_.reset(MapViewOfFile(mapping_.get(), access & ~DWORD{8}, 0, 0, size));
  if (!memory_) RaiseLastError();

  // Only a block this call created is cleared, so an existing block keeps what other processes
  // wrote.
  if (!alreadyExists_ && (access & FILE_MAP_WRITE)) std::memset(memory_.get(), 0, size);
}

LPCWSTR TShareMemoryFile::GetName() { return as_wcstr(name_.c_str()); }
BOOL TShareMemoryFile::GetAlreadyExists() { return alreadyExists_ ? TRUE : FALSE; }
void* TShareMemoryFile::GetMemory() { return memory_.get(); }
INT32 TShareMemoryFile::GetSize() { return static_cast<INT32>(size_); }
HANDLE TShareMemoryFile::GetEventHandle() { return event_.get(); }
INT32 TShareMemoryFile::GetTag() { return tag_; }
IUnknown* TShareMemoryFile::GetData() { return data_.get(); }
void TShareMemoryFile::SetTag(INT32 tag) { tag_ = tag; }
void TShareMemoryFile::SetData(IUnknown* data) { data_ = data; }

BOOL TShareMemoryFile::WaitFor(DWORD milliseconds) {
  if (WaitForSingleObject(event_.get(), milliseconds) != WAIT_OBJECT_0) return FALSE;
  // Because the event is manual-reset, it stays set until it is reset here.
  ResetEvent(event_.get());
  return TRUE;
}

BOOL TShareMemoryFile::Signal() { return SetEvent(event_.get()); }

com_ptr<IShareMemoryFile> NewShareMemoryFile(std::u16string_view name, DWORD access, DWORD size) {
  return com_ptr<IShareMemoryFile>::attach(new TShareMemoryFile(name, access, size));
}
