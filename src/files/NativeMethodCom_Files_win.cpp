// INativeMethods: files, directories, shell links, special folders and drives.
#include "src/bridge/NativeMethodCom_win.h"
#include "src/bridge/NativeMethod_win.h"

// Each method here converts its text arguments with ComText, calls the owner's method of the same
// name and hands that method's result and the out pointer to ComReturn. COM BOOL flags become bool
// by comparing them with FALSE, so any nonzero value means true.
HRESULT TNativeMethodInterface::ChangeFileExt(LPCWSTR fileName, LPCWSTR ext, BSTR* result) {
  return ComReturn(result, [&] { return owner_.ChangeFileExt(ComText(fileName), ComText(ext)); });
}

HRESULT TNativeMethodInterface::ExtractFilePath(LPCWSTR fileName, BSTR* result) {
  return ComReturn(result, [&] { return owner_.ExtractFilePath(ComText(fileName)); });
}

HRESULT TNativeMethodInterface::ExtractFileDir(LPCWSTR fileName, BSTR* result) {
  return ComReturn(result, [&] { return owner_.ExtractFileDir(ComText(fileName)); });
}

HRESULT TNativeMethodInterface::ExtractFileDrive(LPCWSTR fileName, BSTR* result) {
  return ComReturn(result, [&] { return owner_.ExtractFileDrive(ComText(fileName)); });
}

HRESULT TNativeMethodInterface::ExtractFileName(LPCWSTR fileName, BSTR* result) {
  return ComReturn(result, [&] { return owner_.ExtractFileName(ComText(fileName)); });
}

HRESULT TNativeMethodInterface::ExtractFileExt(LPCWSTR fileName, BSTR* result) {
  return ComReturn(result, [&] { return owner_.ExtractFileExt(ComText(fileName)); });
}

// ForceDir, like the other BOOL results here, reports the owner's answer through the out pointer.
HRESULT TNativeMethodInterface::ForceDir(LPCWSTR dirName, BOOL* result) {
  return ComReturn(result, [&] { return owner_.ForceDir(ComText(dirName)); });
}

HRESULT TNativeMethodInterface::FileExists(LPCWSTR fileName, BOOL* result) {
  return ComReturn(result, [&] { return owner_.FileExists(ComText(fileName)); });
}

// The size goes out as a 32-bit INT, unlike DiskFree and DiskSize, which use LONGLONG.
HRESULT TNativeMethodInterface::GetFileSize(LPCWSTR fileName, INT* result) {
  return ComReturn(result, [&] { return owner_.GetFileSize(ComText(fileName)); });
}

// Passes utf8 on as bool; GetFileStr1 below calls the same owner method without it.
HRESULT TNativeMethodInterface::GetFileStr(LPCWSTR fileName, BOOL utf8, BSTR* result) {
  return ComReturn(result, [&] { return owner_.GetFileStr(ComText(fileName), utf8 != FALSE); });
}

// The digit counts the caller's arguments: this variant takes only the file name and leaves the
// encoding to the owner's one-argument GetFileStr.
HRESULT TNativeMethodInterface::GetFileStr1(LPCWSTR fileName, BSTR* result) {
  return ComReturn(result, [&] { return owner_.GetFileStr(ComText(fileName)); });
}

// The encoding name is handed over as text, with no check here.
HRESULT TNativeMethodInterface::SaveStrToFile(LPCWSTR fileName, LPCWSTR str, LPCWSTR encoding, BOOL* result) {
  return ComReturn(result, [&] { return owner_.SaveStrToFile(ComText(fileName), ComText(str), ComText(encoding)); });
}

// Two arguments: no encoding is passed, so the owner's two-argument SaveStrToFile decides it.
HRESULT TNativeMethodInterface::SaveStrToFile2(LPCWSTR fileName, LPCWSTR str, BOOL* result) {
  return ComReturn(result, [&] { return owner_.SaveStrToFile(ComText(fileName), ComText(str)); });
}

HRESULT TNativeMethodInterface::DirExists(LPCWSTR dirName, BOOL* result) {
  return ComReturn(result, [&] { return owner_.DirExists(ComText(dirName)); });
}

// failIfExists is turned into bool; CopyFile2 calls the owner without it.
HRESULT TNativeMethodInterface::CopyFile(LPCWSTR srcFile, LPCWSTR desFile, BOOL failIfExists, BOOL* result) {
  return ComReturn(result, [&] { return owner_.CopyFile(ComText(srcFile), ComText(desFile), failIfExists != FALSE); });
}

HRESULT TNativeMethodInterface::CopyFile2(LPCWSTR srcFile, LPCWSTR desFile, BOOL* result) {
  return ComReturn(result, [&] { return owner_.CopyFile(ComText(srcFile), ComText(desFile)); });
}

// ignoreIfExists becomes bool; CopyDir2 calls the owner without it.
HRESULT TNativeMethodInterface::CopyDir(LPCWSTR srcDir, LPCWSTR desDir, BOOL ignoreIfExists, BOOL* result) {
  return ComReturn(result, [&] { return owner_.CopyDir(ComText(srcDir), ComText(desDir), ignoreIfExists != FALSE); });
}

HRESULT TNativeMethodInterface::CopyDir2(LPCWSTR srcDir, LPCWSTR desDir, BOOL* result) {
  return ComReturn(result, [&] { return owner_.CopyDir(ComText(srcDir), ComText(desDir)); });
}

HRESULT TNativeMethodInterface::DeleteFile(LPCWSTR fileName, BOOL* result) {
  return ComReturn(result, [&] { return owner_.DeleteFile(ComText(fileName)); });
}

HRESULT TNativeMethodInterface::RenameFile(LPCWSTR oldName, LPCWSTR newName, BOOL* result) {
  return ComReturn(result, [&] { return owner_.RenameFile(ComText(oldName), ComText(newName)); });
}

HRESULT TNativeMethodInterface::RemoveDir(LPCWSTR dirName, BOOL* result) {
  return ComReturn(result, [&] { return owner_.RemoveDir(ComText(dirName)); });
}

// There is no out value: ComCall reports only through the HRESULT. recursive becomes bool.
HRESULT TNativeMethodInterface::EmptyDir(LPCWSTR dirName, BOOL recursive) {
  return ComCall([&] { owner_.EmptyDir(ComText(dirName), recursive != FALSE); });
}

// One argument: recursive is left to the owner's one-argument EmptyDir.
HRESULT TNativeMethodInterface::EmptyDir1(LPCWSTR dirName) {
  return ComCall([&] { owner_.EmptyDir(ComText(dirName)); });
}

HRESULT TNativeMethodInterface::GetFileVersion(LPCWSTR fileName, BSTR* result) {
  return ComReturn(result, [&] { return owner_.GetFileVersion(ComText(fileName)); });
}

// The time leaves as a COM DATE, a floating day count with the time of day as its fraction.
HRESULT TNativeMethodInterface::GetFileLastModified(LPCWSTR fileName, DATE* result) {
  return ComReturn(result, [&] { return owner_.GetFileLastModified(ComText(fileName)); });
}

HRESULT TNativeMethodInterface::GetSystemDrive(BSTR* result) {
  return ComReturn(result, [&] { return owner_.GetSystemDrive(); });
}

// common becomes bool. The 0 variants for the desktop, programs, start menu and startup folders
// take no argument and call the owner without it.
HRESULT TNativeMethodInterface::GetDesktopDir(BOOL common, BSTR* result) {
  return ComReturn(result, [&] { return owner_.GetDesktopDir(common != FALSE); });
}

HRESULT TNativeMethodInterface::GetDesktopDir0(BSTR* result) {
  return ComReturn(result, [&] { return owner_.GetDesktopDir(); });
}

// Fonts and SendTo take no common flag at all, so they have no numbered twin.
HRESULT TNativeMethodInterface::GetFontsDir(BSTR* result) {
  return ComReturn(result, [&] { return owner_.GetFontsDir(); });
}

HRESULT TNativeMethodInterface::GetProgramsDir(BOOL common, BSTR* result) {
  return ComReturn(result, [&] { return owner_.GetProgramsDir(common != FALSE); });
}

HRESULT TNativeMethodInterface::GetProgramsDir0(BSTR* result) {
  return ComReturn(result, [&] { return owner_.GetProgramsDir(); });
}

HRESULT TNativeMethodInterface::GetSendToDir(BSTR* result) {
  return ComReturn(result, [&] { return owner_.GetSendToDir(); });
}

HRESULT TNativeMethodInterface::GetStartMenuDir(BOOL common, BSTR* result) {
  return ComReturn(result, [&] { return owner_.GetStartMenuDir(common != FALSE); });
}

HRESULT TNativeMethodInterface::GetStartMenuDir0(BSTR* result) {
  return ComReturn(result, [&] { return owner_.GetStartMenuDir(); });
}

HRESULT TNativeMethodInterface::GetStartupDir(BOOL common, BSTR* result) {
  return ComReturn(result, [&] { return owner_.GetStartupDir(common != FALSE); });
}

HRESULT TNativeMethodInterface::GetStartupDir0(BSTR* result) {
  return ComReturn(result, [&] { return owner_.GetStartupDir(); });
}

HRESULT TNativeMethodInterface::GetPathFromLink(LPCWSTR linkFile, BSTR* result) {
  return ComReturn(result, [&] { return owner_.GetPathFromLink(ComText(linkFile)); });
}

HRESULT TNativeMethodInterface::GetWorkPathFromLink(LPCWSTR linkFile, BSTR* result) {
  return ComReturn(result, [&] { return owner_.GetWorkPathFromLink(ComText(linkFile)); });
}

// Both the link file and the new path pass through ComText before the owner sees them.
HRESULT TNativeMethodInterface::SetPathOfLink(LPCWSTR linkFile, LPCWSTR path, BOOL* result) {
  return ComReturn(result, [&] { return owner_.SetPathOfLink(ComText(linkFile), ComText(path)); });
}

// The full form, with a description. CreateLink3 drops desc and CreateLink2 drops programArg as
// well; each calls the owner's overload with that many texts.
HRESULT TNativeMethodInterface::CreateLink(LPCWSTR linkFile, LPCWSTR programPath, LPCWSTR programArg, LPCWSTR desc,
                                           BOOL* result) {
  return ComReturn(result, [&] {
    return owner_.CreateLink(ComText(linkFile), ComText(programPath), ComText(programArg), ComText(desc));
  });
}

HRESULT TNativeMethodInterface::CreateLink3(LPCWSTR linkFile, LPCWSTR programPath, LPCWSTR programArg, BOOL* result) {
  return ComReturn(result,
                   [&] { return owner_.CreateLink(ComText(linkFile), ComText(programPath), ComText(programArg)); });
}

HRESULT TNativeMethodInterface::CreateLink2(LPCWSTR linkFile, LPCWSTR programPath, BOOL* result) {
  return ComReturn(result, [&] { return owner_.CreateLink(ComText(linkFile), ComText(programPath)); });
}

// The listing comes back as one BSTR, in whatever text form the owner builds.
HRESULT TNativeMethodInterface::GetFilesOfDir(LPCWSTR dirName, BSTR* result) {
  return ComReturn(result, [&] { return owner_.GetFilesOfDir(ComText(dirName)); });
}

// Named GetAllDrivers here, as in the owner; it takes no arguments.
HRESULT TNativeMethodInterface::GetAllDrivers(BSTR* result) {
  return ComReturn(result, [&] { return owner_.GetAllDrivers(); });
}

// drive passes as text, and the free amount returns as a 64-bit LONGLONG.
HRESULT TNativeMethodInterface::DiskFree(LPCWSTR drive, LONGLONG* result) {
  return ComReturn(result, [&] { return owner_.DiskFree(ComText(drive)); });
}

// Same shape as DiskFree, but it calls the owner's DiskSize.
HRESULT TNativeMethodInterface::DiskSize(LPCWSTR drive, LONGLONG* result) {
  return ComReturn(result, [&] { return owner_.DiskSize(ComText(drive)); });
}
