// The binding table of the IFS codec's two Resize menu commands and its .IFS file row.
#include "app/imageview.h"
#include "ops/ifs/handlers.h"
#include "ops/ifs/ifs.h"
#include "params/commandids/resize.h"

namespace ops::ifs {
namespace {
void OnUpdateReopenIfs(CImageView&, CommandState& s, int) {
  s.Require(IfsReopenable(), "No IFS codes have been made to reopen");
}
}  // namespace

void Bind() {
  static const CommandEntry rows[] = {
      // Coding and reopening (commands.cpp)
      {cmd::IteratedFunctionSystems, OnIteratedFunctionSystems, nullptr},
      {cmd::ReopenIfs, OnReopenIfs, OnUpdateReopenIfs},
  };
  CImageView::RegisterCommands(rows);
  RegisterIfsFormat();
}
}  // namespace ops::ifs
