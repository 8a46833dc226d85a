// Web methods of files, directories, shell links, special folders and drives.
#include "src/bridge/WebMethodBind_win.h"

namespace {

using N = TNativeMethod;

// Each entry pairs a web method name with the TNativeMethod member it calls. EmptyDir goes through
// a lambda because TNativeMethod has two EmptyDir overloads, so `&N::EmptyDir` would be ambiguous.
// The lambda picks the two-argument overload, which resolves the name with ResolveAppRelativePath,
// checks it against the host's directory and honours `recursive`. The one-argument overload is
// never bound here.
const TWebMethodBinding kBindings[] = {
    Bind<u"ChangeFileExt", &N::ChangeFileExt>(),
    Bind<u"ExtractFilePath", &N::ExtractFilePath>(),
    Bind<u"ExtractFileDir", &N::ExtractFileDir>(),
    Bind<u"ExtractFileDrive", &N::ExtractFileDrive>(),
    Bind<u"ExtractFileName", &N::ExtractFileName>(),
    Bind<u"ExtractFileExt", &N::ExtractFileExt>(),
    Bind<u"ForceDir", &N::ForceDir>(),
    Bind<u"FileExists", &N::FileExists>(),
    Bind<u"GetFileSize", &N::GetFileSize>(),
    Bind<u"GetFileStr", &N::GetFileStr>(),
    Bind<u"SaveStrToFile", &N::SaveStrToFile>(),
    Bind<u"DirExists", &N::DirExists>(),
    Bind<u"CopyFile", &N::CopyFile>(),
    Bind<u"CopyDir", &N::CopyDir>(),
    Bind<u"DeleteFile", &N::DeleteFile>(),
    Bind<u"RenameFile", &N::RenameFile>(),
    Bind<u"RemoveDir", &N::RemoveDir>(),
    Bind<u"EmptyDir", [](N& n, std::u16string_view dir, bool recursive) { n.EmptyDir(dir, recursive); }>(),
    Bind<u"GetFileVersion", &N::GetFileVersion>(),
    Bind<u"GetFileLastModified", &N::GetFileLastModified>(),
    Bind<u"GetSystemDrive", &N::GetSystemDrive>(),
    Bind<u"GetDesktopDir", &N::GetDesktopDir>(),
    Bind<u"GetFontsDir", &N::GetFontsDir>(),
    Bind<u"GetProgramsDir", &N::GetProgramsDir>(),
    Bind<u"GetSendToDir", &N::GetSendToDir>(),
    Bind<u"GetStartMenuDir", &N::GetStartMenuDir>(),
    Bind<u"GetStartupDir", &N::GetStartupDir>(),
    Bind<u"GetPathFromLink", &N::GetPathFromLink>(),
    Bind<u"GetWorkPathFromLink", &N::GetWorkPathFromLink>(),
    Bind<u"SetPathOfLink", &N::SetPathOfLink>(),
    Bind<u"CreateLink", &N::CreateLink>(),
    Bind<u"GetFilesOfDir", &N::GetFilesOfDir>(),
    Bind<u"GetDirInfos", &N::GetDirInfos>(),
    Bind<u"GetAllDrivers", &N::GetAllDrivers>(),
    Bind<u"DiskFree", &N::DiskFree>(),
    Bind<u"DiskSize", &N::DiskSize>(),
};
// Constructed from kBindings during static initialization. Namespace-scope objects in one file are
// initialized in declaration order, so the table must stay defined above this line.
const TWebMethodRegistration kRegistration(kBindings);

}  // namespace
