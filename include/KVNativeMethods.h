/*
 * INativeMethods: the library's native service object, for native code in
 * the host process. Obtain it with the export NativeMethod (see
 * KVNativeHost.h), which returns the address of the library-owned reference:
 *
 *     typedef INativeMethods** (STDMETHODCALLTYPE* NativeMethodFn)(void);
 *     INativeMethods* native = *((NativeMethodFn)GetProcAddress(lib, "NativeMethod"))();
 *
 * Do not release that reference and do not use it after the library was
 * unloaded; AddRef it for a reference of your own.
 *
 * The object answers QueryInterface for IUnknown, IID_INativeMethods and
 * IID_INativeMethodsAlt with this one operation table.
 *
 * The layout is fixed and complete: 123 operations, numbered below, in this
 * order, every one of them served by this build; the declarations are final,
 * so a host compiled against them keeps working with later builds.
 *
 * Conventions as in KVNativeHost.h: HRESULT results, BSTR out-strings that
 * the caller frees, LPCWSTR in-strings (NULL reads as empty text), BOOL
 * flags. Out-pointers must not be NULL (E_POINTER); they are cleared first.
 * An operation that fails inside the library returns E_FAIL and sets the
 * thread's error information (GetErrorInfo) to the library's message.
 * Results that the library reports as values (false, empty text, -1) are
 * S_OK with that value.
 *
 * Late-bound callables (the onProgress and onDone arguments): a VARIANT
 * holding an IDispatch (VT_DISPATCH) whose default member (DISPID 0,
 * IID_NULL) the library invokes with its positional arguments, first
 * argument in element 0 of DISPPARAMS (no reversal). FunctionToDispatch
 * makes one from an IAnonymousFunction. NULL, VT_EMPTY and VT_NULL mean no
 * callback. The library copies the VARIANT and keeps its reference until the
 * work ends. Callables are invoked on the host's main thread: one-argument
 * callables receive a JSON record as text, two-argument callables a Boolean
 * and a text.
 *
 * Operations with several forms occupy consecutive slots; the full form
 * carries the operation's name and each shorter form adds the number of its
 * arguments (CopyFile and CopyFile2), except that for the directory
 * operations the form with the "common" flag comes first.
 */
#ifndef KVNATIVE_METHODS_H
#define KVNATIVE_METHODS_H

#include "KVNativeHost.h"
/* shellapi.h renames ShellExecute, as winbase.h renames GetCommandLine and
 * LoadLibrary: included here so that every unit that sees this interface
 * sees the same slot names. */
#include <shellapi.h>

/* A native function that can be called late-bound. FunctionToDispatch
 * wraps one in an IDispatch whose default member (DISPID 0, IID_NULL) calls
 * it with the positional arguments exactly as they are in DISPPARAMS:
 * element 0 is the first argument (no reversal). The library's services
 * call page callbacks this way; a host may implement the interface to hand
 * a function of its own to them. */
#undef INTERFACE
#define INTERFACE IAnonymousFunction
DECLARE_INTERFACE_(IAnonymousFunction, IUnknown) {
  KV_IUNKNOWN_SLOTS
  /* Calls the function with `count` arguments, args[0] first. `result` may
   * be NULL; otherwise it receives the function's result (VT_EMPTY when it
   * has none). A failure is a failed HRESULT, with error information. */
  /* 1 */ STDMETHOD(Call)(THIS_ const VARIANT* args, UINT count, VARIANT* result) PURE;
};
KV_DEFINE_IID(IAnonymousFunction, "15BEE839-A53A-4F81-B0C4-4A5969D38362", 0x15BEE839, 0xA53A, 0x4F81, 0xB0, 0xC4, 0x4A,
              0x59, 0x69, 0xD3, 0x83, 0x62)

/* The parts of a URL as CrackUrl splits it (no decoding or escaping). The
 * caller frees the strings with SysFreeString. */
typedef struct KVURLParts {
  INT32 Scheme; /* 1 http, 2 https, other values for other schemes */
  BSTR SchemeName;
  BSTR HostName;
  INT32 Port;
  BSTR UserName;
  BSTR Password;
  BSTR UrlPath;
  BSTR ExtraInfo;
} KVURLParts;

#undef INTERFACE
#define INTERFACE INativeMethods
DECLARE_INTERFACE_(INativeMethods, IUnknown) {
  KV_IUNKNOWN_SLOTS
  /* Settings shared by pages and the host. The area code is the six-digit
   * region code of the tax environment; the download directory is where
   * downloads go, chosen on first read among the fixed disks and kept in
   * the system drive's KelVor\Common\installpath.ini; the debug mode is a
   * flag the library stores for pages and hosts and does not act on
   * itself. */
  /* 1 */ STDMETHOD(GetAreaCode)(THIS_ BSTR * value) PURE;
  /* 2 */ STDMETHOD(GetDownloadDir)(THIS_ BSTR * value) PURE;
  /* 3 */ STDMETHOD(GetDebugMode)(THIS_ BOOL * value) PURE;
  /* 4 */ STDMETHOD(SetAreaCode)(THIS_ LPCWSTR value) PURE;
  /* 5 */ STDMETHOD(SetDownloadDir)(THIS_ LPCWSTR value) PURE;
  /* 6 */ STDMETHOD(SetDebugMode)(THIS_ BOOL value) PURE;
  /* The library-internal object behind the interface; opaque to hosts. */
  /* 7 */ STDMETHOD(GetImplementor)(THIS_ void** object) PURE;

  /* Sets options of the process-wide HTTP client from a JSON object with
   * any of "agent", "accessType", "timeout", "proxy", "proxyUser",
   * "proxyPassword", "retryTimes"; they apply to requests and downloads
   * started afterwards. TRUE unless the text is JSON of another kind than an
   * object (E_FAIL). */
  /* 8 */ STDMETHOD(HttpConfig)(THIS_ LPCWSTR config, BOOL * result) PURE;
  /* A new IDispatch around `function`, which must answer IAnonymousFunction
   * (E_NOINTERFACE otherwise). Invoke of DISPID 0 with IID_NULL calls the
   * function with the arguments in DISPPARAMS order and passes its result
   * on; a failure of the function is DISP_E_EXCEPTION with its message in
   * the EXCEPINFO, as is any other member or interface identifier. The type
   * information and name lookup answer E_NOTIMPL. */
  /* 9 */ STDMETHOD(FunctionToDispatch)(THIS_ IUnknown * function, IDispatch * *dispatch) PURE;
  /* Splits a URL with the platform's URL cracker; FALSE when it is not a
   * URL. */
  /* 10 */ STDMETHOD(CrackUrl)(THIS_ LPCWSTR url, KVURLParts * parts, BOOL * result) PURE;

  /* Downloads. DownloadFile fetches synchronously into fileName through a
   * ".tmp" file, resuming a partial download when useHead is TRUE (the size
   * and date come from a HEAD request first); its result is 0 on success
   * (also when the file was up to date), 1 when cancelled, -1 on failure.
   * Download starts a background download with progress records
   * (onProgress) and a completion record (onDone), checking the file's MD5
   * when md5 is not empty; FALSE when a download of the url is already
   * running (it then reports to the new callables). IsDownloading
   * re-attaches callables to a running download; StopDownload asks one to
   * stop (abort TRUE keeps the partial data for a later resume). A download
   * of a file that another host process is already fetching follows that
   * process's progress instead of fetching it again. */
  /* 11 */ STDMETHOD(DownloadFile)(THIS_ LPCWSTR url, LPCWSTR fileName, BOOL useHead, INT32 * result) PURE;
  /* 12 */ STDMETHOD(Download)(THIS_ LPCWSTR url, LPCWSTR fileName, LPCWSTR md5, const VARIANT* onProgress,
                               const VARIANT* onDone, BOOL* result) PURE;
  /* 13 */ STDMETHOD(IsDownloading)(THIS_ LPCWSTR url, const VARIANT* onProgress, const VARIANT* onDone,
                                    BOOL* result) PURE;
  /* 14 */ STDMETHOD(StopDownload)(THIS_ LPCWSTR url, BOOL abort, BOOL * result) PURE;
  /* Installs: run an installer and report its end to onDone; a silent
   * install appends " /VERYSILENT" and reports the installer's progress to
   * onProgress. Installs of one process run one after the other.
   * IsInstalling takes installFile + "_" + cmdline of an Install. */
  /* 15 */ STDMETHOD(Install)(THIS_ LPCWSTR installFile, LPCWSTR cmdline, const VARIANT* onDone, BOOL* result) PURE;
  /* 16 */ STDMETHOD(IsInstalling)(THIS_ LPCWSTR cmdline, const VARIANT* onDone, BOOL* result) PURE;
  /* 17 */ STDMETHOD(SilentInstall)(THIS_ LPCWSTR installFile, LPCWSTR cmdline, const VARIANT* onProgress,
                                    const VARIANT* onDone, BOOL* result) PURE;
  /* Form requests on a background worker: header and data are JSON objects
   * of header lines and form fields; onDone receives (success, response
   * text). Always TRUE. */
  /* 18 */ STDMETHOD(PostMultipartFormData)(THIS_ LPCWSTR url, LPCWSTR header, const VARIANT* onDone, LPCWSTR data,
                                            BOOL* result) PURE;
  /* 19 */ STDMETHOD(GetMultipartFormData)(THIS_ LPCWSTR url, LPCWSTR header, const VARIANT* onDone,
                                           BOOL* result) PURE;

  /* The time stamp counts milliseconds from 1970-01-01 to the local date and
   * time. An application key is the SHA-1 of appId + appSecret + timeStamp
   * in the ANSI code page; texts are hashed as UTF-8 bytes. MD5 texts are 32
   * lower-case, SHA-1 texts 40 upper-case hexadecimal digits. */
  /* 20 */ STDMETHOD(CreateTimeStamp)(THIS_ BSTR * value) PURE;
  /* 21 */ STDMETHOD(CreateAppKey)(THIS_ LPCWSTR appId, LPCWSTR appSecret, LPCWSTR timeStamp, BSTR * value) PURE;
  /* 22 */ STDMETHOD(GetStrMd5Code)(THIS_ LPCWSTR str, BSTR * value) PURE;
  /* 23 */ STDMETHOD(GetStrSHA1Code)(THIS_ LPCWSTR str, BSTR * value) PURE;
  /* JSON arrays: the urls of the running downloads;
   * the running installs as {"silent", "installFile", "cmdline"}. */
  /* 24 */ STDMETHOD(GetAllDownloadUrls)(THIS_ BSTR * json) PURE;
  /* 25 */ STDMETHOD(GetAllInstallInfos)(THIS_ BSTR * json) PURE;
  /* "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case. */
  /* 26 */ STDMETHOD(CreateGUID)(THIS_ BSTR * value) PURE;
  /* The host process's arguments without the program, as a JSON array of
   * strings. */
  /* 27 */ STDMETHOD(GetCommandLine)(THIS_ BSTR * json) PURE;
  /* The host process: executable path, file name, directory without and
   * with a trailing backslash, process identifier. */
  /* 28 */ STDMETHOD(CurrentProcessFile)(THIS_ BSTR * path) PURE;
  /* 29 */ STDMETHOD(CurrentProcessFilename)(THIS_ BSTR * name) PURE;
  /* 30 */ STDMETHOD(CurrentProcessDir)(THIS_ BSTR * dir) PURE;
  /* 31 */ STDMETHOD(CurrentProcessPath)(THIS_ BSTR * dir) PURE;
  /* 32 */ STDMETHOD(CurrentProcessId)(THIS_ DWORD * processId) PURE;
  /* Files and directories. A path without ":" is taken relative to the host
   * executable's directory where the library says so (FileExists, DirExists,
   * ForceDir, GetFileSize, GetFileVersion, GetFileLastModified, GetFileStr,
   * SaveStrToFile, DeleteFile, RemoveDir, EmptyDir, CreateLink, GetFilesOfDir,
   * the source of CopyDir); the other operations use paths as given. */
  /* 33 */ STDMETHOD(ChangeFileExt)(THIS_ LPCWSTR fileName, LPCWSTR ext, BSTR * result) PURE;
  /* 34 */ STDMETHOD(ExtractFilePath)(THIS_ LPCWSTR fileName, BSTR * result) PURE;
  /* 35 */ STDMETHOD(ExtractFileDir)(THIS_ LPCWSTR fileName, BSTR * result) PURE;
  /* 36 */ STDMETHOD(ExtractFileDrive)(THIS_ LPCWSTR fileName, BSTR * result) PURE;
  /* 37 */ STDMETHOD(ExtractFileName)(THIS_ LPCWSTR fileName, BSTR * result) PURE;
  /* 38 */ STDMETHOD(ExtractFileExt)(THIS_ LPCWSTR fileName, BSTR * result) PURE;
  /* Archives; paths as given. *result is TRUE when every entry was
   * extracted; entries extracted before a failing one stay. An archive that
   * cannot be read fails with E_FAIL and the reason as error information.
   * resName and resType may also be MAKEINTRESOURCE values; a module without
   * the resource extracts nothing (TRUE). DecompressGZip writes destFile only
   * when the gzip file's first member inflated to its stated length and
   * CRC. */
  /* 39 */ STDMETHOD(ExtractZipFile)(THIS_ LPCWSTR zipFile, LPCWSTR desDir, BOOL * result) PURE;
  /* 40 */ STDMETHOD(ExtractZipRes)(THIS_ HINSTANCE instance, LPCWSTR resName, LPCWSTR resType, LPCWSTR destDir,
                                    BOOL * result) PURE;
  /* 41 */ STDMETHOD(DecompressGZip)(THIS_ LPCWSTR gzFile, LPCWSTR destFile, BOOL * result) PURE;
  /* 42 */ STDMETHOD(ForceDir)(THIS_ LPCWSTR dirName, BOOL * result) PURE;
  /* True for an existing directory too. */
  /* 43 */ STDMETHOD(FileExists)(THIS_ LPCWSTR fileName, BOOL * result) PURE;
  /* The size of the first entry matching the name (wildcards work), -1 when
   * none does; sizes beyond the 32-bit range give 2147483647. */
  /* 44 */ STDMETHOD(GetFileSize)(THIS_ LPCWSTR fileName, INT * result) PURE;
  /* Digests of a file's bytes; a file that cannot be opened hashes as empty
   * input. */
  /* 45 */ STDMETHOD(GetFileMd5Code)(THIS_ LPCWSTR fileName, BSTR * value) PURE;
  /* 46 */ STDMETHOD(GetFileSHA1Code)(THIS_ LPCWSTR fileName, BSTR * value) PURE;
  /* The text of a file: UTF-16LE or UTF-8 after their marks, otherwise UTF-8
   * (utf8 TRUE, the default) or the ANSI code page. Fails when the file
   * cannot be opened. */
  /* 47 */ STDMETHOD(GetFileStr)(THIS_ LPCWSTR fileName, BOOL utf8, BSTR * result) PURE;
  /* 48 */ STDMETHOD(GetFileStr1)(THIS_ LPCWSTR fileName, BSTR * result) PURE;
  /* Writes the text in the MIME charset `encoding` (default "utf-8"), without
   * a byte-order mark; FALSE for an unknown charset. */
  /* 49 */ STDMETHOD(SaveStrToFile)(THIS_ LPCWSTR fileName, LPCWSTR str, LPCWSTR encoding, BOOL * result) PURE;
  /* 50 */ STDMETHOD(SaveStrToFile2)(THIS_ LPCWSTR fileName, LPCWSTR str, BOOL * result) PURE;
  /* 51 */ STDMETHOD(DirExists)(THIS_ LPCWSTR dirName, BOOL * result) PURE;
  /* failIfExists defaults to TRUE. */
  /* 52 */ STDMETHOD(CopyFile)(THIS_ LPCWSTR srcFile, LPCWSTR desFile, BOOL failIfExists, BOOL * result) PURE;
  /* 53 */ STDMETHOD(CopyFile2)(THIS_ LPCWSTR srcFile, LPCWSTR desFile, BOOL * result) PURE;
  /* Recursive; destination files that cannot be overwritten move into the
   * destination's "__DeleteFiles" folder. ignoreIfExists defaults to TRUE. */
  /* 54 */ STDMETHOD(CopyDir)(THIS_ LPCWSTR srcDir, LPCWSTR desDir, BOOL ignoreIfExists, BOOL * result) PURE;
  /* 55 */ STDMETHOD(CopyDir2)(THIS_ LPCWSTR srcDir, LPCWSTR desDir, BOOL * result) PURE;
  /* 56 */ STDMETHOD(DeleteFile)(THIS_ LPCWSTR fileName, BOOL * result) PURE;
  /* Never replaces an existing target. */
  /* 57 */ STDMETHOD(RenameFile)(THIS_ LPCWSTR oldName, LPCWSTR newName, BOOL * result) PURE;
  /* 58 */ STDMETHOD(RemoveDir)(THIS_ LPCWSTR dirName, BOOL * result) PURE;
  /* Deletes what can be deleted. EmptyDir1 uses the name as given and
   * empties recursively. Empty names, and relative ones that reach the
   * directory they are taken from or above it, delete nothing. */
  /* 59 */ STDMETHOD(EmptyDir)(THIS_ LPCWSTR dirName, BOOL recursive) PURE;
  /* 60 */ STDMETHOD(EmptyDir1)(THIS_ LPCWSTR dirName) PURE;
  /* The "FileVersion" text of the first translation of the version
   * resource. */
  /* 61 */ STDMETHOD(GetFileVersion)(THIS_ LPCWSTR fileName, BSTR * result) PURE;
  /* Last-write time in UTC, as days since 1899-12-30; 0 when unreadable. */
  /* 62 */ STDMETHOD(GetFileLastModified)(THIS_ LPCWSTR fileName, DATE * result) PURE;
  /* 63 */ STDMETHOD(GetSystemDrive)(THIS_ BSTR * result) PURE;
  /* Special folders: the user's, or all users' when common is TRUE (the
   * forms without it give the user's). */
  /* 64 */ STDMETHOD(GetDesktopDir)(THIS_ BOOL common, BSTR * result) PURE;
  /* 65 */ STDMETHOD(GetDesktopDir0)(THIS_ BSTR * result) PURE;
  /* 66 */ STDMETHOD(GetFontsDir)(THIS_ BSTR * result) PURE;
  /* 67 */ STDMETHOD(GetProgramsDir)(THIS_ BOOL common, BSTR * result) PURE;
  /* 68 */ STDMETHOD(GetProgramsDir0)(THIS_ BSTR * result) PURE;
  /* 69 */ STDMETHOD(GetSendToDir)(THIS_ BSTR * result) PURE;
  /* 70 */ STDMETHOD(GetStartMenuDir)(THIS_ BOOL common, BSTR * result) PURE;
  /* 71 */ STDMETHOD(GetStartMenuDir0)(THIS_ BSTR * result) PURE;
  /* 72 */ STDMETHOD(GetStartupDir)(THIS_ BOOL common, BSTR * result) PURE;
  /* 73 */ STDMETHOD(GetStartupDir0)(THIS_ BSTR * result) PURE;
  /* Shell links (.lnk files). */
  /* 74 */ STDMETHOD(GetPathFromLink)(THIS_ LPCWSTR linkFile, BSTR * result) PURE;
  /* 75 */ STDMETHOD(GetWorkPathFromLink)(THIS_ LPCWSTR linkFile, BSTR * result) PURE;
  /* 76 */ STDMETHOD(SetPathOfLink)(THIS_ LPCWSTR linkFile, LPCWSTR path, BOOL * result) PURE;
  /* The link file's extension must be ".lnk"; the working directory is the
   * program's directory. */
  /* 77 */ STDMETHOD(CreateLink)(THIS_ LPCWSTR linkFile, LPCWSTR programPath, LPCWSTR programArg, LPCWSTR desc,
                                 BOOL * result) PURE;
  /* 78 */ STDMETHOD(CreateLink3)(THIS_ LPCWSTR linkFile, LPCWSTR programPath, LPCWSTR programArg,
                                  BOOL * result) PURE;
  /* 79 */ STDMETHOD(CreateLink2)(THIS_ LPCWSTR linkFile, LPCWSTR programPath, BOOL * result) PURE;
  /* Environment variables of the host process. */
  /* 80 */ STDMETHOD(EnvVarExists)(THIS_ LPCWSTR varName, BOOL * exists) PURE;
  /* 81 */ STDMETHOD(GetEnvVar)(THIS_ LPCWSTR varName, BSTR * value) PURE;
  /* 82 */ STDMETHOD(SetEnvVar)(THIS_ LPCWSTR varName, LPCWSTR varValue, BOOL * done) PURE;
  /* Registry. Names are "key path\value name" (a name ending in "\" is the
   * key itself, "(default)" the unnamed value). root 0 to 9 stands for the
   * predefined key 0x80000000 + root (0 HKEY_CLASSES_ROOT, 1
   * HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE, 3 HKEY_USERS); larger values
   * are predefined-key values themselves. RegKeyExists looks under
   * HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE. SetRegKeyValue writes a
   * value longer than two characters that begins with "0x" as a DWORD. */
  /* 83 */ STDMETHOD(RegKeyExists)(THIS_ LPCWSTR keyName, BOOL * exists) PURE;
  /* 84 */ STDMETHOD(GetRegKeyValue)(THIS_ UINT root, LPCWSTR keyName, BSTR * value) PURE;
  /* 85 */ STDMETHOD(SetRegKeyValue)(THIS_ UINT root, LPCWSTR keyName, LPCWSTR keyValue, BOOL * done) PURE;
  /* 86 */ STDMETHOD(DeleteRegKey)(THIS_ UINT root, LPCWSTR keyName, BOOL * done) PURE;
  /* INI files; a file name without ":" is relative to the host executable's
   * directory. Sections and section values come as JSON arrays: the names,
   * and objects {"key": name, "value": value}, in file order. */
  /* 87 */ STDMETHOD(GetIniSections)(THIS_ LPCWSTR fileName, BSTR * json) PURE;
  /* 88 */ STDMETHOD(GetIniSectionValues)(THIS_ LPCWSTR fileName, LPCWSTR section, BSTR * json) PURE;
  /* 89 */ STDMETHOD(GetIniValue)(THIS_ LPCWSTR fileName, LPCWSTR section, LPCWSTR key, LPCWSTR def,
                                  BSTR * value) PURE;
  /* 90 */ STDMETHOD(GetIniValue3)(THIS_ LPCWSTR fileName, LPCWSTR section, LPCWSTR key, BSTR * value) PURE;
  /* 91 */ STDMETHOD(SetIniValue)(THIS_ LPCWSTR fileName, LPCWSTR section, LPCWSTR key, LPCWSTR value,
                                  BOOL * done) PURE;
  /* 92 */ STDMETHOD(DeleteIniSection)(THIS_ LPCWSTR fileName, LPCWSTR section, BOOL * done) PURE;
  /* 93 */ STDMETHOD(DeleteIniKey)(THIS_ LPCWSTR fileName, LPCWSTR section, LPCWSTR key, BOOL * done) PURE;
  /* Places the text on the clipboard as CF_TEXT in the ANSI code page. */
  /* 94 */ STDMETHOD(CopyStrToClip)(THIS_ LPCWSTR text, BOOL * done) PURE;
  /* Processes by the full path of their executable (0 / FALSE when none
   * matches); KillProcess ends the first match. */
  /* 95 */ STDMETHOD(GetProcessID)(THIS_ LPCWSTR procName, DWORD * processId) PURE;
  /* 96 */ STDMETHOD(GetProcessFile)(THIS_ DWORD processId, BSTR * path) PURE;
  /* 97 */ STDMETHOD(KillProcess)(THIS_ LPCWSTR procName, BOOL * done) PURE;
  /* Kills the host process and starts it again with its arguments. */
  /* 98 */ STDMETHOD(Restart)(THIS) PURE;
  /* Starts the program through the shell, elevated when it needs it, and
   * waits until it ends. */
  /* 99 */ STDMETHOD(ExecAndWait)(THIS_ LPCWSTR exeFile, LPCWSTR cmdLine, INT32 showMode, BOOL * done) PURE;
  /* The shell's execute call; the shorter forms use show code 1 and empty
   * parameters and directory. */
  /* 100 */ STDMETHOD(ShellExecute)(THIS_ LPCWSTR operation, LPCWSTR fileName, LPCWSTR params, LPCWSTR dir,
                                    INT32 showCmd, BOOL * done) PURE;
  /* 101 */ STDMETHOD(ShellExecute4)(THIS_ LPCWSTR operation, LPCWSTR fileName, LPCWSTR params, LPCWSTR dir,
                                     BOOL * done) PURE;
  /* 102 */ STDMETHOD(ShellExecute3)(THIS_ LPCWSTR operation, LPCWSTR fileName, LPCWSTR params, BOOL * done) PURE;
  /* 103 */ STDMETHOD(ShellExecute2)(THIS_ LPCWSTR operation, LPCWSTR fileName, BOOL * done) PURE;
  /* JSON array of the directory's entries; "[]" when it does not exist. */
  /* 104 */ STDMETHOD(GetFilesOfDir)(THIS_ LPCWSTR dirName, BSTR * result) PURE;
  /* JSON array of {"name", "type"} drive records. */
  /* 105 */ STDMETHOD(GetAllDrivers)(THIS_ BSTR * result) PURE;
  /* Bytes available to the caller on the volume holding `drive`, and the
   * volume's size; -1 when it cannot be queried. */
  /* 106 */ STDMETHOD(DiskFree)(THIS_ LPCWSTR drive, LONGLONG * result) PURE;
  /* 107 */ STDMETHOD(DiskSize)(THIS_ LPCWSTR drive, LONGLONG * result) PURE;
  /* Whether the program asks for elevation: "Setup", "Install" or "Update"
   * in its name, a ".manifest" file beside it, or requireAdministrator in
   * its manifest resource. */
  /* 108 */ STDMETHOD(NeedAdminPrivileges)(THIS_ LPCWSTR exeFile, BOOL * needed) PURE;
  /* Loads a library by path (NULL on failure) and frees it again. */
  /* 109 */ STDMETHOD(LoadLibrary)(THIS_ LPCWSTR dllFile, HMODULE * module) PURE;
  /* 110 */ STDMETHOD(FreeLibrary)(THIS_ HMODULE module, BOOL * done) PURE;
  /* One line of the library's trace log, the text unchanged. */
  /* 111 */ STDMETHOD(Log)(THIS_ LPCWSTR text) PURE;
  /* The description of an e-portal sub-application, read from its protected
   * description file, as a JSON object; empty text when the file cannot be
   * read. */
  /* 112 */ STDMETHOD(GetEPortalAppInfo)(THIS_ LPCWSTR fileName, BSTR * json) PURE;
  /* JSON records of the system: the Windows version and environment
   * ({"version", "win64", "name", "country", "language", "username",
   * "hostname", "ip"}), the network adapters ([{"id", "desc", "mac"}]) and
   * the memory status ({"Usage", "totalPhys", "availPhys", "totalPageFile",
   * "availPageFile", "totalVirtual", "availVirtual"}). */
  /* 113 */ STDMETHOD(GetOSInfo)(THIS_ BSTR * json) PURE;
  /* 114 */ STDMETHOD(GetMacAddress)(THIS_ BSTR * json) PURE;
  /* 115 */ STDMETHOD(GetMemoryStatus)(THIS_ BSTR * json) PURE;
  /* AES texts are the library's hexadecimal container of UTF-8 text; an
   * empty key, and the forms without one, take the default key. Base64 works
   * on UTF-8 bytes. A text that does not decode as UTF-8 gives empty text. */
  /* 116 */ STDMETHOD(AESEncrypt)(THIS_ LPCWSTR data, LPCWSTR key, BSTR * value) PURE;
  /* 117 */ STDMETHOD(AESEncrypt1)(THIS_ LPCWSTR data, BSTR * value) PURE;
  /* 118 */ STDMETHOD(AESDecrypt)(THIS_ LPCWSTR data, LPCWSTR key, BSTR * value) PURE;
  /* 119 */ STDMETHOD(AESDecrypt1)(THIS_ LPCWSTR data, BSTR * value) PURE;
  /* 120 */ STDMETHOD(Base64Encode)(THIS_ LPCWSTR str, BSTR * value) PURE;
  /* 121 */ STDMETHOD(Base64Decode)(THIS_ LPCWSTR str, BSTR * value) PURE;
  /* The full path of the browser engine library of `version` among the
   * maker's installed environments; empty text when there is none. Not in
   * this build. */
  /* 122 */ STDMETHOD(FindCefLib)(THIS_ LPCWSTR version, BSTR * path) PURE;
  /* The registered taxpayers as the taxpayer registry library lists them
   * for the e-portal at epPath: JSON text, "[]" when there are none or the
   * library is missing. */
  /* 123 */ STDMETHOD(GetEPortalNsrInfos)(THIS_ LPCWSTR epPath, BSTR * json) PURE;
};
KV_DEFINE_IID(INativeMethods, "55E5DB93-EBF6-4592-AB53-22A354CC6849", 0x55E5DB93, 0xEBF6, 0x4592, 0xAB, 0x53, 0x22,
              0xA3, 0x54, 0xCC, 0x68, 0x49)
/* {A1660309-F3B6-49BC-A926-25768DCB6A85}: the second identifier of the same
 * interface (same operation table). */
static const IID KV_IID_UNUSED IID_INativeMethodsAlt = {0xA1660309, 0xF3B6, 0x49BC,
                                                        {0xA9, 0x26, 0x25, 0x76, 0x8D, 0xCB, 0x6A, 0x85}};

#undef INTERFACE

#endif /* KVNATIVE_METHODS_H */
