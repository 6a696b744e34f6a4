// The pages of saving and opening files, batch runs and animation, and the program steps.
#include "params/blockrows.h"
#include "params/pageids/file.h"
#include "params/pageids/misc.h"
#include "params/pages_build.h"
#include "platform/format.h"

namespace pages {

void AddFilePages(std::vector<Page>& pages) {
  pages.push_back(MakePage(page::kPng, {Int(1, "pngBitDepth", {"8", "16"}),
                                        Int(2, "pngCompressionLevel", Seq(9, 0, -1))}));
  pages.push_back(MakePage(
      page::kJpeg,
      {Int(1, "jpegQuality", {"100", "90", "80", "75", "70", "60", "50", "40", "30", "20"}),
       Pick(2, "jpegColorSpace")}));
  pages.push_back(MakePage(page::kFits, {Pick(1, "fitsBitDepth")}));
  pages.push_back(MakePage(
      page::kBatchOperations,
      {Flag(1, "overwriteInputFile").OrElse(0),
       [] {
         PageRow r = Text(2, "batchExtension", {"PNG", "JPG", "BMP", "FIT", "TIF", "GIF", "IFS"});
         r.otherText = "PNG";
         return r;
       }(),
       Text(3, "batchSuffix", {".Batch", ".0", ".1", ".2", ".3", ".4", ".5"}),
       Int(4, "maximumCharacters", {"10000", "50000", "100000"}),
       Int(6, "animationDelay", {"0", "2", "4", "16", "32", "64", "128", "256"}),
       Pick(7, "animationMode"), Flag(9, "destroyAlignmentTemplateAtEnd"),
       Flag(10, "destroyContrastTemplateAtEnd")}));
  pages.push_back(MakePage(page::kTiff, {Int(1, "tiffBitDepth", {"8", "16", "32"}),
                                         Note(2, "(32 bit is floating point)")}));
  pages.push_back(MakePage(page::kImageOpening, {Flag(1, "noFloatBuffersOnRead")}));
}

namespace {
// "%d.  %s": the step's number and the name of its slot, used or not.
std::string StepLabel(const Settings& record, int row, int first) {
  const int slot = first + row - 1;
  const Field& names = FieldNamed("stepNames");
  return Format("%d.  %.*s", slot + 1, static_cast<int>(ReadText(record, names, slot).size()),
                ReadText(record, names, slot).data());
}
Page StepsPage(PageId id, std::string (*labelOf)(const Settings&, int)) {
  Page p = MakePage(id, {});
  for (int row = 1; row <= 16; ++row) p.rows.push_back(Note(row, ""));
  p.labelOf = labelOf;
  return p;
}
}  // namespace

// The steps of the recorded program are only looked at here: the boxes stay empty,
// nothing is read back and Restore Defaults has nothing to restore.
void AddProgramPages(std::vector<Page>& pages) {
  pages.push_back(StepsPage(page::kSteps1To16,
                            [](const Settings& s, int row) { return StepLabel(s, row, 0); }));
  pages.push_back(StepsPage(page::kSteps17To32,
                            [](const Settings& s, int row) { return StepLabel(s, row, 16); }));
}

}  // namespace pages
