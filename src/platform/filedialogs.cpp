// Where each kind of file dialog starts: the places are the process's, one per kind of file.
#include <array>
#include <filesystem>

#include "platform/ui.h"

namespace fs = std::filesystem;

namespace {
constexpr FileDialogKind kKinds[] = {
    {DocumentKind::Picture, "pictures", true},
    {DocumentKind::Program, "programs", false},
    {DocumentKind::NoiseProfile, "noise profiles", false},
    {DocumentKind::PrintFile, "print files", false},
};

struct Place {
  std::string folder, file;
};

std::array<Place, std::size(kKinds)>& Places() {
  static std::array<Place, std::size(kKinds)> places;
  return places;
}

// The row of a kind; a kind missing from the table has no row, and so no place: its dialogs
// offer only what their window names.
const FileDialogKind* RowOf(DocumentKind kind) {
  for (const FileDialogKind& row : kKinds) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

Place* PlaceOf(DocumentKind kind) {
  const FileDialogKind* row = RowOf(kind);
  return row ? &Places()[size_t(row - kKinds)] : nullptr;
}
}  // namespace

std::span<const FileDialogKind> FileDialogKinds() { return kKinds; }

std::string OfferedPath(DocumentKind kind, const std::string& initialPath) {
  const fs::path initial(initialPath);
  std::error_code ec;
  if (!initialPath.empty() && initial.is_absolute() &&
      fs::is_directory(initial.parent_path(), ec)) {
    return initialPath;  // the window's own file comes first
  }
  const Place* place = PlaceOf(kind);
  if (!place || place->folder.empty()) return initialPath;
  std::string name = initial.filename().string();
  if (initialPath.empty() && RowOf(kind)->offersLastFile) name = place->file;
  return (fs::path(place->folder) / name).string();  // a folder alone ends in '/'
}

void RememberFileDialog(DocumentKind kind, bool ok, const std::string& path,
                        const std::string& folder) {
  Place* place = PlaceOf(kind);
  if (!place) return;
  if (ok && !path.empty()) {
    // A full path typed into the name field opens its file without the dialog's folder ever
    // changing: the folder to come back to is the chosen file's.
    const fs::path chosen(path);
    place->folder = chosen.parent_path().string();
    place->file = chosen.filename().string();
  } else if (!folder.empty()) {
    place->folder = folder;
  }
}

void ForgetFileDialogPlaces() { Places() = {}; }

FileDialogAnswer AskFileToOpen(DocumentKind kind, FileDialogRequest request) {
  request.initialPath = OfferedPath(kind, request.initialPath);
  FileDialogAnswer answer = GetUi().OpenFileDialog(request);
  RememberFileDialog(kind, answer.ok, answer.path, answer.folder);
  return answer;
}

FileDialogAnswer AskFileToSave(DocumentKind kind, FileDialogRequest request) {
  request.initialPath = OfferedPath(kind, request.initialPath);
  FileDialogAnswer answer = GetUi().SaveFileDialog(request);
  RememberFileDialog(kind, answer.ok, answer.path, answer.folder);
  return answer;
}

FileListAnswer AskFilesToOpen(DocumentKind kind, FileDialogRequest request) {
  // Only the folder: a name offered in a dialog that takes several would be picked along.
  const Place* place = PlaceOf(kind);
  request.initialPath =
      place && !place->folder.empty() ? (fs::path(place->folder) / "").string() : std::string();
  FileListAnswer answer = GetUi().OpenFilesDialog(request);
  RememberFileDialog(kind, answer.ok, answer.paths.empty() ? std::string() : answer.paths.front(),
                     answer.folder);
  return answer;
}
