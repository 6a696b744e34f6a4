// The file commands' binding table: every command src/fileio handles, with its handler
// and, where it differs from the descriptor's enable rule, its update handler.
#include "app/imageview.h"
#include "fileio/handlers.h"
#include "params/commandids/file.h"
#include "params/commandids/internal.h"
#include "params/commandids/keys.h"

// Each row pairs a command with its handler and an update handler; a null update handler leaves
// the command to its descriptor's rule. OnAddSlot, OnSubtractSlot, OnStoreSlot and OnRecallSlot
// each serve several numbered commands with one function, and every batch and sequence command
// stays enabled through OnUpdateAlways.
void RegisterFileCommands() {
  using V = CImageView;
  // Recall is always enabled: it gives the layer float data.
  static const CommandEntry rows[] = {
      {cmd::OpenImage, OnOpenImage, nullptr},
      {cmd::Refresh, OnRefresh, &V::OnUpdateFilePresent},
      // A float image without a bitmap (one the memory did not allow) can be saved too.
      {cmd::SaveImageAs, OnSaveImageAs,
       [](V& v, CommandState& s, int) {
         // The lambda takes the same arguments as the member update handlers of the other rows,
         // and enables Save Image As when the view holds either a bitmap or float data, giving
         // kNoPicture as the reason when it holds neither.
         s.Require(v.HasBitmap() || v.HasFloat(), why_not::kNoPicture);
       }},
      {cmd::MoveToRecycleBin, OnMoveToRecycleBin, &V::OnUpdateFilePresent},
      {cmd::NoFloatingPointBuffersOnRead, OnNoFloatBuffersOnRead, &V::OnUpdateNoFloatOnRead},
      {cmd::CommandLineOpen, OnCommandLineOpen, nullptr},
      {cmd::FileInformation, OnFileInformation, &V::OnUpdateNeedsBitmap},
      {cmd::DeleteAllScratchFiles, OnDeleteAllScratchFiles, nullptr},
      {cmd::AddZep1Fdib, OnAddSlot, &V::OnUpdateNeedsFloat},
      {cmd::AddZep2Fdib, OnAddSlot, &V::OnUpdateNeedsFloat},
      {cmd::SubtractZep1Fdib, OnSubtractSlot, &V::OnUpdateNeedsFloat},
      {cmd::SubtractZep2Fdib, OnSubtractSlot, &V::OnUpdateNeedsFloat},
      {cmd::StoreZep1Fdib, OnStoreSlot, &V::OnUpdateNeedsFloat},
      {cmd::StoreZep2Fdib, OnStoreSlot, &V::OnUpdateNeedsFloat},
      {cmd::StoreZep3Fdib, OnStoreSlot, &V::OnUpdateNeedsFloat},
      {cmd::StoreZep4Fdib, OnStoreSlot, &V::OnUpdateNeedsFloat},
      {cmd::StoreZep5Fdib, OnStoreSlot, &V::OnUpdateNeedsFloat},
      {cmd::StoreZep6Fdib, OnStoreSlot, &V::OnUpdateNeedsFloat},
      {cmd::StoreZep7Fdib, OnStoreSlot, &V::OnUpdateNeedsFloat},
      {cmd::StoreZep8Fdib, OnStoreSlot, &V::OnUpdateNeedsFloat},
      {cmd::StoreZep9Fdib, OnStoreSlot, &V::OnUpdateNeedsFloat},
      {cmd::RecallZep1Fdib, OnRecallSlot, &V::OnUpdateAlways},
      {cmd::RecallZep2Fdib, OnRecallSlot, &V::OnUpdateAlways},
      {cmd::RecallZep3Fdib, OnRecallSlot, &V::OnUpdateAlways},
      {cmd::RecallZep4Fdib, OnRecallSlot, &V::OnUpdateAlways},
      {cmd::RecallZep5Fdib, OnRecallSlot, &V::OnUpdateAlways},
      {cmd::RecallZep6Fdib, OnRecallSlot, &V::OnUpdateAlways},
      {cmd::RecallZep7Fdib, OnRecallSlot, &V::OnUpdateAlways},
      {cmd::RecallZep8Fdib, OnRecallSlot, &V::OnUpdateAlways},
      {cmd::RecallZep9Fdib, OnRecallSlot, &V::OnUpdateAlways},
      {cmd::BatchOperation, OnBatchOperation, &V::OnUpdateAlways},
      {cmd::SequentialLoad, OnSequentialLoad, &V::OnUpdateAlways},
      {cmd::NewSequence, OnSequentialLoadNew, &V::OnUpdateAlways},
      {cmd::SequenceBack, OnSequentialLoadBack, &V::OnUpdateAlways},
      {cmd::AnimateSequence, OnAnimateSequence, &V::OnUpdateAnimate},
  };
  // The rows are a static array, so whatever RegisterCommands keeps of them stays valid after this
  // function returns.
  CImageView::RegisterCommands(rows);
}
