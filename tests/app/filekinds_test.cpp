// Each kind of file keeps its own place in the file dialogs: whatever dialog ran before, a
// dialog accepted as it stands never writes over a file of another kind, and a file that a
// load refused is not offered again as the window's file of that kind.
#include <filesystem>
#include <string>
#include <vector>

#include "app/fake_host.h"
#include "app/imageview.h"
#include "ops/filters/noise.h"
#include "params/commandids/blur.h"
#include "params/commandids/file.h"
#include "params/commandids/program.h"
#include "platform/ui.h"
#include "support/zep_test.h"

namespace fs = std::filesystem;

namespace {
// The commands whose dialogs offer each kind through the Ui. The print file chooser belongs
// to the desktop adapter alone: what it offers is the kind's OfferedPath.
struct KindDialogs {
  DocumentKind kind;
  std::vector<int> saves, opens;
  bool adapterChooser = false;
};

const KindDialogs kDialogs[] = {
    {DocumentKind::Picture, {int(cmd::SaveImageAs)}, {int(cmd::OpenImage)}},
    {DocumentKind::Program, {int(cmd::SaveProgram)}, {int(cmd::LoadProgram)}},
    {DocumentKind::NoiseProfile, {int(cmd::SaveNoiseProfile)}, {int(cmd::LoadNoiseProfile)}},
    {DocumentKind::PrintFile, {}, {}, true},
};

const KindDialogs* DialogsOf(DocumentKind kind) {
  for (const KindDialogs& d : kDialogs) {
    if (d.kind == kind) return &d;
  }
  return nullptr;
}

FileDialogAnswer Typed(const std::string& path) { return {true, path, 1, true}; }

class FileKindsTest : public ZepTest {
 protected:
  void SetUp() override {
    ZepTest::SetUp();
    SetAutoQuery(false);
    v.currentLayer().dim(4, 3, 0x17);
    for (int c = 0; c < 3; ++c) v.currentLayer().plane[c].fill(40.0f * float(c + 1));
    v.currentBitmap() = DisplayBitmap(4, 3);
    // A profile that its own load takes back.
    NoiseProfile& profile = ProfileOf(v);
    profile.levels = 2;
    profile.code = v.currentLayer().code;
  }
  // The file name a dialog offered last.
  std::string LastOfferedName() const {
    return fs::path(ui.fileDialogs.back().initialPath).filename().string();
  }
  FakeHost host;
  CImageView v{&host};
};
}  // namespace

TEST_F(FileKindsTest, EveryOtherKindsDialogAcceptedAsOfferedLeavesTheSavedPicture) {
  const std::string picture = (home / "x.png").string();
  ui.ExpectSaveDialog(Typed(picture));
  v.Dispatch(cmd::SaveImageAs);
  ui.ExpectOpenDialog(Typed(picture));  // opened again: both picture dialogs last held it
  v.Dispatch(cmd::OpenImage);
  const std::string bytes = ReadBytes(picture);
  ASSERT_FALSE(bytes.empty());
  for (const FileDialogKind& row : FileDialogKinds()) {
    SCOPED_TRACE(row.name);
    const KindDialogs* dialogs = DialogsOf(row.kind);
    ASSERT_NE(dialogs, nullptr) << "a kind of file with no dialog known to this test";
    if (row.kind == DocumentKind::Picture) continue;
    if (dialogs->adapterChooser) {
      EXPECT_NE(fs::path(OfferedPath(row.kind, "")).filename(), "x.png");
    }
    for (const int id : dialogs->saves) {
      ui.ExpectSaveDialogAsOffered();
      v.Dispatch(id);
      EXPECT_NE(LastOfferedName(), "x.png");
    }
    for (const int id : dialogs->opens) {
      ui.ExpectOpenDialogAsOffered();
      v.Dispatch(id);
      EXPECT_NE(LastOfferedName(), "x.png");
    }
    EXPECT_EQ(ReadBytes(picture), bytes);
  }
  // The picture dialogs themselves still offer the picture.
  ui.ExpectSaveDialogAsOffered();
  v.Dispatch(cmd::SaveImageAs);
  EXPECT_EQ(ui.fileDialogs.back().initialPath, picture);
}

TEST_F(FileKindsTest, AFileALoadRefusedIsNotOfferedByTheNextSave) {
  struct Case {
    DocumentKind kind;
    const char* refusal;  // how the message of the refused load starts
  };
  const Case cases[] = {{DocumentKind::Program, "Problem Reading File!"},
                        {DocumentKind::NoiseProfile, "x.png is not a noise profile"}};
  const std::string picture = (home / "x.png").string();
  ui.ExpectSaveDialog(Typed(picture));
  v.Dispatch(cmd::SaveImageAs);
  const std::string bytes = ReadBytes(picture);
  for (const Case& c : cases) {
    const KindDialogs& dialogs = *DialogsOf(c.kind);
    SCOPED_TRACE(dialogs.saves.front());
    // The picture picked by mistake in the load dialog is refused ...
    ui.ExpectOpenDialog(Typed(picture));
    ui.ExpectMessageStartingWith(c.refusal);
    v.Dispatch(dialogs.opens.front());
    // ... and the save that follows offers no name: Enter writes nothing.
    ui.ExpectSaveDialogAsOffered();
    v.Dispatch(dialogs.saves.front());
    EXPECT_EQ(ui.fileDialogs.back().initialPath, home.string() + "/");
    EXPECT_EQ(ReadBytes(picture), bytes);
    // A file of the kind, saved and loaded, is the one offered from then on.
    const std::string own = (home / ("own" + std::to_string(int(c.kind)))).string();
    ui.ExpectSaveDialog(Typed(own));
    v.Dispatch(dialogs.saves.front());
    ui.ExpectOpenDialogAsOffered();
    v.Dispatch(dialogs.opens.front());
    EXPECT_EQ(ui.fileDialogs.back().initialPath, own);
    ui.ExpectOpenDialog(Typed(picture));
    ui.ExpectMessageStartingWith(c.refusal);
    v.Dispatch(dialogs.opens.front());
    ui.ExpectSaveDialogAsOffered();
    v.Dispatch(dialogs.saves.front());
    EXPECT_EQ(ui.fileDialogs.back().initialPath, own);
    EXPECT_EQ(ReadBytes(picture), bytes);
  }
}

TEST_F(FileKindsTest, EachKindStartsInItsOwnFolderAndOffersTheWindowsNameFirst) {
  const fs::path pictures = home / "pictures", programs = home / "programs";
  fs::create_directories(pictures);
  fs::create_directories(programs);
  RememberFileDialog(DocumentKind::Picture, true, (pictures / "a.png").string(), "");
  RememberFileDialog(DocumentKind::Program, false, "", programs.string());  // left there, cancelled
  struct Case {
    DocumentKind kind;
    std::string initial, offered;
  };
  const Case cases[] = {
      // None named: the picture dialogs keep their last file, the others offer no name.
      {DocumentKind::Picture, "", (pictures / "a.png").string()},
      {DocumentKind::Program, "", programs.string() + "/"},
      // A kind never used offers what its window names, as it stands.
      {DocumentKind::NoiseProfile, "", ""},
      {DocumentKind::PrintFile, "", ""},
      {DocumentKind::NoiseProfile, "n.PRFL", "n.PRFL"},
      // A bare name goes into the kind's folder; a path into an existing folder stays.
      {DocumentKind::Program, "p.ZEP", (programs / "p.ZEP").string()},
      {DocumentKind::Picture, (home / "b.png").string(), (home / "b.png").string()},
      // A path whose folder has gone: its name in the kind's folder.
      {DocumentKind::Picture, (home / "gone" / "c.png").string(), (pictures / "c.png").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.initial);
    EXPECT_EQ(OfferedPath(c.kind, c.initial), c.offered);
  }
}
