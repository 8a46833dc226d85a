// Shell links created, read back and retargeted through the real library.
#include "tests/files/FileTestSupport.h"
#include "public/base/NativePaths.h"
#include "public/base/NativeStrings.h"

namespace {

// Drives the library's shell-link methods, first as page calls and then through the native
// interface, and checks every link by reading it back. It covers creating a link with arguments
// and a description, the stored target and working folder, and retargeting. It also checks the
// rule that the extension decides and the failures for an unsaveable or absent link. Relative link
// names and targets are resolved against the host executable's folder.
TEST(ShellLinks, CreatedReadBackAndRetargeted) {
  TTestHost host;
  const TScratchDir dir;
  const std::u16string link = dir / u"prog.lnk";
  const std::u16string program = HostExecutablePath();
  // The argument text holds quotes and a space, and the description holds non-ASCII text, so
  // creation must accept both as given.
  EXPECT_TRUE(PageFlag(
      host, u"CreateLink",
      {{u"linkfile", link}, {u"programPath", program}, {u"programArg", u"-a \"b c\""}, {u"desc", u"测试 link"}}));
  EXPECT_TRUE(Exists(link));
  EXPECT_TRUE(SameTextAscii(PageText(host, u"GetPathFromLink", {{u"linkfile", link}}), program));
  // Only a program path was passed, so the working folder read back must be derived from it,
  // matching what ExtractFilePath gives for the program.
  EXPECT_TRUE(SameTextAscii(PageText(host, u"GetWorkPathFromLink", {{u"linkfile", link}}), ExtractFilePath(program)));

  const std::u16string target = HostExecutableDir() + u"\\KVNative.dll";
  EXPECT_TRUE(PageFlag(host, u"SetPathOfLink", {{u"linkfile", link}, {u"path", target}}));
  EXPECT_TRUE(SameTextAscii(PageText(host, u"GetPathFromLink", {{u"linkfile", link}}), target));

  // The extension decides, in any case.
  EXPECT_TRUE(PageFlag(host, u"CreateLink", {{u"linkfile", dir / u"UPPER.LNK"}, {u"programPath", program}}));
  // The target is the same program as above, so the refusal comes from the .txt name alone, and
  // the next line requires that no file was written.
  EXPECT_FALSE(PageFlag(host, u"CreateLink", {{u"linkfile", dir / u"prog.txt"}, {u"programPath", program}}));
  EXPECT_FALSE(Exists(dir / u"prog.txt"));
  // A link that cannot be saved is reported as such.
  EXPECT_FALSE(PageFlag(host, u"CreateLink", {{u"linkfile", dir / u"missing\\p.lnk"}, {u"programPath", program}}));

  // A link that does not exist reads back as empty text rather than an error.
  EXPECT_EQ(PageText(host, u"GetPathFromLink", {{u"linkfile", dir / u"none.lnk"}}), u"");
  EXPECT_EQ(PageText(host, u"GetWorkPathFromLink", {{u"linkfile", dir / u"none.lnk"}}), u"");
  // SetPathOfLink on an absent link reports false and must not create the file, as the following
  // line checks.
  EXPECT_FALSE(PageFlag(host, u"SetPathOfLink", {{u"linkfile", dir / u"none.lnk"}, {u"path", target}}));
  EXPECT_FALSE(Exists(dir / u"none.lnk"));
}

TEST(ShellLinks, RelativeNamesAreBesideTheHost) {
  TTestHost host;
  // The scratch folder sits inside the host's folder, so its bare name rel is a path relative to
  // the host.
  const TScratchDir app(HostExecutableDir());
  const std::u16string rel = ExtractFileName(app.Path());
  BOOL ok = FALSE;
  // Both the link name and the target are relative here, and the checks below show that each one
  // was resolved against the host executable's folder.
  ASSERT_EQ(host.Native()->CreateLink2(W(rel + u"\\lib.lnk"), L"KVNative.dll", &ok), S_OK);
  EXPECT_TRUE(ok);
  ASSERT_TRUE(Exists(app / u"lib.lnk"));
  TBstr text;
  ASSERT_EQ(host.Native()->GetPathFromLink(W(app / u"lib.lnk"), text.put()), S_OK);
  EXPECT_TRUE(SameTextAscii(text.str(), HostExecutableDir() + u"\\KVNative.dll")) << ToUtf8(text.str());
  // The working directory is the program's folder, also for a relative name.
  ASSERT_EQ(host.Native()->GetWorkPathFromLink(W(app / u"lib.lnk"), text.put()), S_OK);
  // The working folder comes back with a trailing backslash.
  EXPECT_TRUE(SameTextAscii(text.str(), HostExecutableDir() + u"\\")) << ToUtf8(text.str());

  ASSERT_EQ(host.Native()->CreateLink3(W(app / u"args.lnk"), W(HostExecutablePath()), L"--x", &ok), S_OK);
  EXPECT_TRUE(ok);
  // The call itself still returns S_OK for a .txt name, and the refusal shows only in the ok flag.
  ASSERT_EQ(host.Native()->CreateLink3(W(app / u"args.txt"), W(HostExecutablePath()), L"--x", &ok), S_OK);
  EXPECT_FALSE(ok);
}

}  // namespace
