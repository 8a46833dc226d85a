/*
 * Shows the platform's common open, save and folder dialogs through IFileDialog and turns what the
 * user picked into path text. RunCommonDialog enters a COM apartment for the length of the call,
 * creates the open or save dialog, and sets its options by kind. It builds the file types from the
 * page's accept list with FiltersFromAcceptTypes and presets the folder and name with
 * ApplyDefault. It then shows the dialog modally and reads back one path or a list joined by ";".
 * CloseThreadDialogs posts cancel and close messages to each top-level window of a thread so that
 * a dialog running there returns.
 */
#include "deskshell/ShellDialogs_win.h"

#include <shobjidl.h>

#include <vector>

#include "deskshell/ShellText.h"
#include "public/win/WinComObject.h"
#include "public/win/WinText.h"

namespace {

// One entry of the dialog's type list as COMDLG_FILTERSPEC takes it: the name shown and its
// patterns separated by ";".
struct TFilter {
  std::u16string name;
  std::u16string spec;
};

// Puts a ";" only between patterns, so adding "*.txt" and then "*.csv" to an empty spec gives
// "*.txt;*.csv".
void AddPattern(std::u16string& spec, std::u16string_view pattern) {
  if (!spec.empty()) spec += u';';
  spec += pattern;
}

// The page's accept types: a list separated by "," of extensions (".txt"),
// MIME types ("image/*", "text/plain") or described groups
// ("Documents|.doc;.docx"). Plain extensions and MIME types make one filter
// of accepted files; every list ends with all files.
std::vector<TFilter> FiltersFromAcceptTypes(std::u16string_view accept) {
  // Matching is exact, so a type such as "image/png" that has no row of its own adds no pattern.
  struct Mime {
    std::u16string_view type;
    std::u16string_view patterns;
  };
  static const Mime kMimes[] = {
      {u"image/*", u"*.png;*.jpg;*.jpeg;*.gif;*.bmp;*.webp;*.ico"},
      {u"text/*", u"*.txt;*.csv;*.log;*.ini;*.xml;*.json;*.html;*.htm"},
      {u"text/plain", u"*.txt"},
      {u"text/csv", u"*.csv"},
      {u"application/pdf", u"*.pdf"},
      {u"application/zip", u"*.zip"},
      {u"application/json", u"*.json"},
      {u"application/xml", u"*.xml"},
  };
  std::vector<TFilter> filters;
  std::u16string plain;
  size_t start = 0;
  while (start <= accept.size()) {
    size_t end = accept.find(u',', start);
    if (end == std::u16string_view::npos) end = accept.size();
    std::u16string_view item = accept.substr(start, end - start);
    while (!item.empty() && item.front() == u' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == u' ') item.remove_suffix(1);
    start = end + 1;
    if (item.empty()) continue;
    // A described group such as "Documents|.doc;.docx" becomes the filter "Documents" with
    // "*.doc;*.docx"; entries not starting with "." are kept as written, and a group with no
    // patterns is dropped.
    const size_t bar = item.find(u'|');
    if (bar != std::u16string_view::npos) {
      TFilter f{std::u16string(item.substr(0, bar)), {}};
      std::u16string_view rest = item.substr(bar + 1);
      size_t p = 0;
      while (p <= rest.size()) {
        size_t q = rest.find(u';', p);
        if (q == std::u16string_view::npos) q = rest.size();
        std::u16string_view ext = rest.substr(p, q - p);
        if (!ext.empty()) AddPattern(f.spec, ext.front() == u'.' ? u"*" + std::u16string(ext) : std::u16string(ext));
        p = q + 1;
      }
      if (!f.spec.empty()) filters.push_back(std::move(f));
    } else if (item.front() == u'.') {
      AddPattern(plain, u"*" + std::u16string(item));
    } else {
      for (const Mime& m : kMimes) {
        if (m.type == item) AddPattern(plain, m.patterns);
      }
    }
  }
  // The merged filter of plain extensions and MIME types is placed ahead of the described groups.
  if (!plain.empty()) filters.insert(filters.begin(), TFilter{u"Accepted files (" + plain + u")", plain});
  filters.push_back({u"All files (*.*)", u"*.*"});
  return filters;
}

// GetDisplayName hands back a COM-allocated string, so it is copied and then freed with
// CoTaskMemFree; an item with no file-system path gives empty text.
std::u16string ItemPath(IShellItem* item) {
  PWSTR path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return {};
  std::u16string out(as_u16view(path));
  CoTaskMemFree(path);
  return out;
}

// Splits a default file name into the folder the dialog opens and the
// name it proposes.
void ApplyDefault(IFileDialog* dialog, const std::u16string& defaultFileName, bool folderOnly) {
  // With "C:\docs\a.txt" the dialog opens in "C:\docs\" and proposes "a.txt"; a name with no slash
  // only sets the name. For a folder dialog the whole text is the folder. A folder that cannot be
  // parsed is quietly left unset.
  if (defaultFileName.empty()) return;
  std::u16string folder, name = defaultFileName;
  const size_t slash = defaultFileName.find_last_of(u"\\/");
  if (folderOnly) {
    folder = defaultFileName;
    name.clear();
  } else if (slash != std::u16string::npos) {
    folder = defaultFileName.substr(0, slash + 1);
    name = defaultFileName.substr(slash + 1);
  }
  if (!folder.empty()) {
    com_ptr<IShellItem> item;
    if (SUCCEEDED(SHCreateItemFromParsingName(as_wcstr(folder.c_str()), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(item.put())))) {
      dialog->SetFolder(item.get());
    }
  }
  if (!name.empty()) dialog->SetFileName(as_wcstr(name.c_str()));
}

}  // namespace

std::u16string RunCommonDialog(EDialogKind kind, HWND owner, const std::u16string& title,
                               const std::u16string& defaultFileName, const std::u16string& acceptTypes) {
  // Declared first so that it is destroyed last, after every COM pointer below has let go of its
  // object.
  TComApartment apartment(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  com_ptr<IFileDialog> dialog;
  const bool save = kind == EDialogKind::Save;
  if (FAILED(CoCreateInstance(save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileDialog, reinterpret_cast<void**>(dialog.put())))) {
    return {};
  }
  // Starts from the dialog's own options; the result of GetOptions is not checked, so options
  // stays 0 if it fails.
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // Forcing file-system items means ItemPath can give each pick a path; FOS_NOCHANGEDIR keeps the
  // process's current folder where it is.
  options |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
  if (kind == EDialogKind::OpenMany) options |= FOS_ALLOWMULTISELECT;
  if (kind == EDialogKind::Folder) options |= FOS_PICKFOLDERS;
  if (kind == EDialogKind::Open || kind == EDialogKind::OpenMany) options |= FOS_FILEMUSTEXIST;
  dialog->SetOptions(options);
  if (!title.empty()) dialog->SetTitle(as_wcstr(title.c_str()));
  if (kind != EDialogKind::Folder) {
    const std::vector<TFilter> filters = FiltersFromAcceptTypes(acceptTypes);
    std::vector<COMDLG_FILTERSPEC> specs;
    // The specs point into the strings of filters, which stay alive until this block ends, after
    // SetFileTypes.
    for (const TFilter& f : filters) specs.push_back({as_wcstr(f.name.c_str()), as_wcstr(f.spec.c_str())});
    dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
  }
  ApplyDefault(dialog.get(), defaultFileName, kind == EDialogKind::Folder);
  // Show also fails when the user cancels, which gives the empty result.
  if (FAILED(dialog->Show(owner))) return {};

  // Only a multi-select dialog is asked for IFileOpenDialog, since GetResults belongs to that
  // interface.
  if (kind == EDialogKind::OpenMany) {
    com_ptr<IFileOpenDialog> open;
    com_ptr<IShellItemArray> items;
    if (FAILED(dialog->QueryInterface(IID_IFileOpenDialog, reinterpret_cast<void**>(open.put()))) ||
        FAILED(open->GetResults(items.put()))) {
      return {};
    }
    DWORD count = 0;
    items->GetCount(&count);
    std::u16string paths;
    for (DWORD i = 0; i < count; ++i) {
      com_ptr<IShellItem> item;
      // An item that cannot be read or has no file-system path is skipped, so the list holds only
      // real paths.
      if (FAILED(items->GetItemAt(i, item.put()))) continue;
      const std::u16string path = ItemPath(item.get());
      if (path.empty()) continue;
      if (!paths.empty()) paths += u';';
      // The library splits at ";" outside quotes.
      paths += path.find(u';') == std::u16string::npos ? path : u'"' + path + u'"';
    }
    return paths;
  }
  com_ptr<IShellItem> item;
  if (FAILED(dialog->GetResult(item.put()))) return {};
  return ItemPath(item.get());
}

namespace {

// The messages are posted, not sent, so enumeration does not block on the dialog's thread;
// returning TRUE goes on to every window of the thread.
BOOL CALLBACK CancelDialog(HWND window, LPARAM) {
  PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
  PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

}  // namespace

void CloseThreadDialogs(DWORD threadId) { EnumThreadWindows(threadId, CancelDialog, 0); }
