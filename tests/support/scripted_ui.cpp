/*
 * Stands in for the process Ui in tests, answering each message box and dialog from a queue of
 * expectations filled beforehand and failing the test on any mismatch. Every call takes the
 * queue's front through Next, which checks that the call is of the expected kind, and then answers
 * with the stored result, script or file answer. Messages, pane writes, file dialog requests and
 * printed documents are recorded in public members so that tests can inspect them afterwards.
 * Print jobs write into printed by index.
 */
#include "support/scripted_ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {
// Marker texts held in Expected::text for dialogs, where a message would hold its own text; Next
// compares them with the caller's marker.
constexpr const char* kProperties = "<properties dialog>";
constexpr const char* kPrompt = "<prompt dialog>";
constexpr const char* kOpen = "<open dialog>";
constexpr const char* kSave = "<save dialog>";
constexpr const char* kOpenFiles = "<open dialog for several files>";
constexpr const char* kPageSetup = "<page setup dialog>";

// Records into the document at index in the Ui's list (the list may grow meanwhile).
class RecordingJob : public PrintJob {
 public:
  RecordingJob(ScriptedUi& ui, size_t index) : ui_(ui), index_(index) {}
  // A job dropped before EndDocument or Abort is recorded as aborted, so printed always shows how
  // each document finished.
  ~RecordingJob() override {
    if (!doc().ended && !doc().aborted) Abort();
  }
  bool StartPage() override {
    doc().pageStarted = !ui_.pageStartFails;
    return doc().pageStarted;
  }
  void DrawBitmap(const BitmapView& b, int x, int y, int width, int height, bool smooth) override {
    EXPECT_TRUE(doc().pageStarted && !doc().pageEnded) << "drawing outside a page";
    // Rows hold 3 bytes a pixel, padded up to a multiple of 4: width 5 gives 15, and (15 + 3) & ~3
    // is 16 bytes a row.
    const size_t stride = (size_t(b.width) * 3 + 3) & ~size_t(3);
    doc().drawn.push_back({x, y, width, height, smooth, b.width, b.height,
                           std::vector<uint8_t>(b.bits, b.bits + stride * size_t(b.height))});
  }
  void EndPage() override { doc().pageEnded = true; }
  void EndDocument() override { doc().ended = true; }
  void Abort() override { doc().aborted = true; }

 private:
  // Looked up on each call because a later StartPrintDocument can reallocate printed, which would
  // leave a stored reference dangling.
  ScriptedUi::PrintedDocument& doc() { return ui_.printed[index_]; }
  ScriptedUi& ui_;
  size_t index_;
};
}  // namespace

// SetUi hands back the Ui it replaces, which the destructor puts back.
ScriptedUi::ScriptedUi() { previous_ = SetUi(this); }

ScriptedUi::~ScriptedUi() {
  VerifyAllAnswered();
  SetUi(previous_);
}

ScriptedUi::Expected ScriptedUi::Expect(const std::string& text, bool prefix, DialogResult answer) {
  Expected e;
  e.text = text;
  e.prefix = prefix;
  e.answer = answer;
  return e;
}

ScriptedUi& ScriptedUi::ExpectMessage(const std::string& text, DialogResult answer) {
  expected_.push_back(Expect(text, false, answer));
  return *this;
}

ScriptedUi& ScriptedUi::ExpectMessageStartingWith(const std::string& prefix, DialogResult answer) {
  expected_.push_back(Expect(prefix, true, answer));
  return *this;
}

ScriptedUi& ScriptedUi::ExpectProperties(PropertiesScript script) {
  expected_.push_back(Expect(kProperties));
  expected_.back().properties = std::move(script);
  return *this;
}

ScriptedUi& ScriptedUi::ExpectPrompt(PromptScript script) {
  expected_.push_back(Expect(kPrompt));
  expected_.back().prompt = std::move(script);
  return *this;
}

ScriptedUi& ScriptedUi::ExpectPageSetup(PageSetupScript script) {
  expected_.push_back(Expect(kPageSetup));
  expected_.back().pageSetup = std::move(script);
  return *this;
}

ScriptedUi& ScriptedUi::ExpectOpenDialog(FileDialogAnswer answer) {
  expected_.push_back(Expect(kOpen));
  expected_.back().file = std::move(answer);
  return *this;
}

ScriptedUi& ScriptedUi::ExpectSaveDialog(FileDialogAnswer answer) {
  expected_.push_back(Expect(kSave));
  expected_.back().file = std::move(answer);
  return *this;
}

ScriptedUi& ScriptedUi::ExpectOpenFilesDialog(FileListAnswer answer) {
  expected_.push_back(Expect(kOpenFiles));
  expected_.back().files = std::move(answer);
  return *this;
}

ScriptedUi& ScriptedUi::ExpectOpenDialogAsOffered() {
  expected_.push_back(Expect(kOpen));
  expected_.back().asOffered = true;
  return *this;
}

ScriptedUi& ScriptedUi::ExpectSaveDialogAsOffered() {
  expected_.push_back(Expect(kSave));
  expected_.back().asOffered = true;
  return *this;
}

// The request is recorded before the check, so an unexpected dialog still shows up in fileDialogs;
// it is then answered with an empty answer.
FileListAnswer ScriptedUi::OpenFilesDialog(const FileDialogRequest& request) {
  fileDialogs.push_back(request);
  Expected e;
  if (!Next(kOpenFiles, e, true)) return {};
  return e.files;
}

FileDialogAnswer ScriptedUi::FileDialog(const char* what, const FileDialogRequest& request) {
  fileDialogs.push_back(request);
  Expected e;
  if (!Next(what, e, true)) return {};
  // Mimics pressing Enter: an initial path of "out/" or "" has no name and is cancelled, while
  // "out/a.tif" is accepted with its filter index raised to at least 1.
  if (e.asOffered) {
    const std::string& offered = request.initialPath;
    if (offered.empty() || offered.back() == '/') return {};  // no name to accept
    return {true, offered, std::max(request.filterIndex, 1), HasExtension(offered)};
  }
  return e.file;
}

FileDialogAnswer ScriptedUi::OpenFileDialog(const FileDialogRequest& request) {
  return FileDialog(kOpen, request);
}

FileDialogAnswer ScriptedUi::SaveFileDialog(const FileDialogRequest& request) {
  return FileDialog(kSave, request);
}

std::optional<std::string> ScriptedUi::MoveToTrash(const std::string& path) {
  // Without a trashFolder, or when the rename fails, nullopt means there is no trash and the file
  // stays where it was.
  if (trashFolder.empty()) return std::nullopt;
  std::error_code ec;
  const std::filesystem::path from(path);
  const std::filesystem::path to = std::filesystem::path(trashFolder) / from.filename();
  std::filesystem::rename(from, to, ec);
  if (ec) return std::nullopt;
  return to.string();
}

void ScriptedUi::VerifyAllAnswered() {
  // Every leftover is reported before the queue is cleared, so the destructor, which runs after
  // TearDown's call, does not report them a second time.
  for (const Expected& e : expected_) ADD_FAILURE() << "expected message never shown: " << e.text;
  expected_.clear();
}

bool ScriptedUi::Next(const char* what, Expected& e, bool dialog) {
  if (expected_.empty()) {
    ADD_FAILURE() << "unexpected " << (dialog ? "dialog" : "message") << ": " << what;
    return false;
  }
  e = std::move(expected_.front());
  expected_.pop_front();
  // An entry is a dialog when it holds a script or one of the file dialog markers; anything else
  // is a message.
  const bool isDialog = e.properties || e.prompt || e.pageSetup || e.text == kOpen ||
                        e.text == kSave || e.text == kOpenFiles;
  // A dialog must match the caller's marker exactly; a message only has to meet a message here,
  // and MessageBox compares its text.
  if (isDialog != dialog || (dialog && e.text != what)) {
    ADD_FAILURE() << "expected " << e.text << " but got " << what;
    return false;
  }
  return true;
}

DialogResult ScriptedUi::MessageBox(std::string_view text, std::string_view caption,
                                    MessageStyle style) {
  messages.push_back({std::string(text), std::string(caption), style});
  Expected e;
  // The box is recorded before the check, so unexpected messages appear in messages too; a failed
  // check answers Cancel.
  if (!Next(messages.back().text.c_str(), e, false)) return DialogResult::Cancel;
  if (e.prefix) {
    // substr stops at the end of the text, so a text shorter than the prefix compares unequal and
    // fails.
    EXPECT_EQ(text.substr(0, e.text.size()), e.text) << "message text differs";
  } else {
    EXPECT_EQ(text, e.text) << "message text differs";
  }
  return e.answer;
}

DialogResult ScriptedUi::ShowPropertiesDialog(Dialog2& dialog) {
  Expected e;
  if (!Next(kProperties, e, true)) return DialogResult::Cancel;
  return e.properties(dialog);
}

DialogResult ScriptedUi::ShowPrompt(Dialog1& dialog) {
  Expected e;
  if (!Next(kPrompt, e, true)) return DialogResult::Cancel;
  return e.prompt(dialog);
}

DialogResult ScriptedUi::ShowPageSetup(PageSetup& page, const PageSample& sample) {
  Expected e;
  if (!Next(kPageSetup, e, true)) return DialogResult::Cancel;
  return e.pageSetup(page, sample);
}

std::unique_ptr<PrintJob> ScriptedUi::StartPrintDocument(const PageSetup& page,
                                                         std::string_view name) {
  if (printerStartFails) return nullptr;
  // The document is added before its job is made, so the job's index is the last position in
  // printed.
  printed.push_back({std::string(name), page, false, false, false, false, {}});
  return std::make_unique<RecordingJob>(*this, printed.size() - 1);
}

void ScriptedUi::SetPaneText(int pane, std::string_view text) {
  if (pane < 0) {
    ADD_FAILURE() << "pane index " << pane;
    return;
  }
  // Grows paneText for any non-negative pane beyond the six it starts with, so that a write never
  // goes out of range.
  if (static_cast<size_t>(pane) >= paneText.size()) paneText.resize(static_cast<size_t>(pane) + 1);
  paneText[static_cast<size_t>(pane)] = std::string(text);
  paneHistory.emplace_back(pane, std::string(text));
}
