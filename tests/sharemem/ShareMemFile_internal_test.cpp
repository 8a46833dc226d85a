// Named shared memory blocks with their events, within a process and across
// two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "public/base/NativeError.h"
#include "public/base/NativePaths.h"
#include "public/win/NativePublic_win.h"
#include "public/base/NativeStrings.h"
#include "public/sharemem/ShareMemFile_win.h"
#include "tests/host/TestHost.h"
#include "public/win/WinText.h"

namespace {

// A name no other run uses.
std::u16string UniqueName(std::u16string_view stem) {
  // Process id and tick count keep names of concurrent and repeated runs apart, since the named
  // objects are visible to other processes.
  return StrFormat(u"kvtest_%s_%u_%u", {stem, static_cast<unsigned>(GetCurrentProcessId()),
                                         static_cast<unsigned>(GetTickCount())});
}

// Runs the peer program and returns its exit code.
DWORD RunPeer(const std::u16string& arguments) {
  // The peer program is expected in the same directory as the host executable.
  const std::u16string exe = ExtractFilePath(HostExecutablePath()) + u"sharemem_peer.exe";
  // The program path is quoted because a directory on it may contain blanks.
  std::u16string commandLine = u"\"" + exe + u"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(as_wcstr(exe.c_str()), as_wcstr(commandLine), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "CreateProcess: " << ToUtf8(SystemErrorMessage(GetLastError()));
    // ~0u stands for "no exit code", so it can never be mistaken for the success code 0.
    return ~0u;
  }
  unique_handle processHandle(process.hProcess), threadHandle(process.hThread);
  // After a 30-second timeout the exit code read below is STILL_ACTIVE, not 0, so the caller's
  // check fails too.
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = ~0u;
  GetExitCodeProcess(process.hProcess, &code);
  return code;
}

TEST(ShareMemFile, AnotherProcessSeesTheBlockAndAnswers) {
  const std::u16string name = UniqueName(u"peer");
  const auto block = NewShareMemoryFile(name, kShareMemWrite, 10240);
  ASSERT_FALSE(block->GetAlreadyExists());
  EXPECT_EQ(as_u16view(block->GetName()), name);
  EXPECT_EQ(block->GetSize(), 10240);
  // The event starts set; take it so that the peer's signal shows.
  EXPECT_TRUE(block->WaitFor(0));
  const std::u16string greeting = u"来自测试的问候";
  // The terminator is copied too: (7 + 1) units of two bytes each.
  std::memcpy(block->GetMemory(), greeting.c_str(), (greeting.size() + 1) * sizeof(char16_t));

  // The peer gets the block's name, its size, the text it should find and the text to write back;
  // the test requires exit code 0.
  EXPECT_EQ(RunPeer(name + u" 10240 " + greeting + u" 已收到"), 0u);

  // The bytes changed by the other process show through this process's view of the same block.
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(block->GetMemory())), u"已收到");
  EXPECT_TRUE(block->WaitFor(0));
}

TEST(ShareMemFile, NewBlockIsZeroedAndEventStartsSet) {
  const auto block = NewShareMemoryFile(UniqueName(u"event"), kShareMemWrite, 1024);
  const auto* bytes = static_cast<const unsigned char*>(block->GetMemory());
  // All 1024 bytes must be zero in a block that did not exist before.
  EXPECT_EQ(std::count(bytes, bytes + 1024, 0), 1024);
  // Manual reset: set at creation, WaitFor takes it, the next waits in vain.
  EXPECT_TRUE(block->WaitFor(0));
  const DWORD start = GetTickCount();
  EXPECT_FALSE(block->WaitFor(200));
  // 150 rather than 200 allows for the coarse resolution of GetTickCount.
  EXPECT_GE(GetTickCount() - start, 150u);
  EXPECT_TRUE(block->Signal());
  EXPECT_TRUE(block->WaitFor(0));
  // Checked on the raw handle: after WaitFor took it, the event is no longer signalled.
  EXPECT_EQ(WaitForSingleObject(block->GetEventHandle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(ShareMemFile, SecondHolderInProcessSharesBytesAndEvent) {
  const std::u16string name = UniqueName(u"same");
  const auto first = NewShareMemoryFile(name, kShareMemWrite, 1024);
  std::memcpy(first->GetMemory(), "abc", 4);
  // Takes the event, so the second holder's wait below shows that both share one event.
  first->WaitFor(0);
  const auto second = NewShareMemoryFile(name, kShareMemWrite, 1024);
  EXPECT_TRUE(second->GetAlreadyExists());
  // Not zero-filled again: the first holder's bytes stay.
  EXPECT_STREQ(static_cast<const char*>(second->GetMemory()), "abc");
  // The second holder sees the event the first one already took.
  EXPECT_FALSE(second->WaitFor(0));
  second->Signal();
  EXPECT_TRUE(first->WaitFor(0));
}

TEST(ShareMemFile, ViewProtectionFollowsTheAccessFlags) {
  struct Case {
    DWORD access;
    DWORD protection;
  };
  const Case cases[] = {
      {kShareMemWrite, PAGE_READWRITE},
      {kShareMemWrite | kShareMemRead, PAGE_READWRITE},
      {kShareMemRead, PAGE_READONLY},
      {kShareMemCopy, PAGE_WRITECOPY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.access);
    const auto block = NewShareMemoryFile(UniqueName(u"access"), c.access, 4096);
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(VirtualQuery(block->GetMemory(), &info, sizeof(info)), 0u);
    // Protect is the protection of the view's pages, chosen from the access flags as listed.
    EXPECT_EQ(info.Protect, c.protection);
  }
}

TEST(ShareMemFile, TagAndDataBelongToTheOwner) {
  const auto block = NewShareMemoryFile(UniqueName(u"tag"), kShareMemWrite, 64);
  EXPECT_EQ(block->GetTag(), 0);
  EXPECT_EQ(block->GetData(), nullptr);
  block->SetTag(42);
  const auto other = NewShareMemoryFile(UniqueName(u"data"), kShareMemWrite, 64);
  block->SetData(other.get());
  EXPECT_EQ(block->GetTag(), 42);
  // The stored pointer compares equal as an IUnknown, the type SetData and GetData carry.
  EXPECT_EQ(block->GetData(), static_cast<IUnknown*>(other.get()));
  block->SetData(nullptr);
  EXPECT_EQ(block->GetData(), nullptr);
}

TEST(ShareMemFile, FailuresCarryTheSystemText) {
  // The event name gets the "sharemem_" prefix and has each backslash turned into "_"; the colon
  // is kept.
  EXPECT_EQ(ShareMemEventName(u"download_c:_a\\b\\c"), u"sharemem_download_c:_a_b_c");

  // The event's name has no backslash, the mapping's keeps it and names a
  // directory of objects that does not exist.
  try {
    NewShareMemoryFile(UniqueName(u"no\\such"), kShareMemWrite, 64);
    ADD_FAILURE() << "no error";
  } catch (const ENativeError& e) {
    EXPECT_EQ(e.Message(), SystemErrorMessage(ERROR_PATH_NOT_FOUND));
  }

  // An existing block smaller than asked for cannot be mapped at that size.
  const std::u16string name = UniqueName(u"small");
  const auto small = NewShareMemoryFile(name, kShareMemWrite, 4096);
  // The existing block is 4096 bytes, so a view of 1 MiB cannot be mapped and the call throws.
  EXPECT_THROW(NewShareMemoryFile(name, kShareMemWrite, 1 << 20), ENativeError);
  const auto smaller = NewShareMemoryFile(name, kShareMemWrite, 100);
  EXPECT_TRUE(smaller->GetAlreadyExists());
  // A smaller view of the existing block succeeds and reports the size asked for, 100, not 4096.
  EXPECT_EQ(smaller->GetSize(), 100);
}

}  // namespace
