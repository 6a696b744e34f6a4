// libFuzzer targets for the program's own binary files: noise profiles, .mat planes, the
// kernel table, program files and the settings file. Built as fuzz_noiseprofile, fuzz_mat,
// fuzz_kernels, fuzz_program or fuzz_settings. Besides surviving any bytes, each reader
// keeps its promises: a refused file changes nothing, an accepted one is taken as it stands
// (or with its bad fields put back to their defaults).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "fuzz_input.h"
#include "platform/errors.h"

#if defined(FUZZ_NOISEPROFILE)
#include "ops/filters/noiseprofile.h"
#elif defined(FUZZ_MAT) || defined(FUZZ_KERNELS)
#include "numeric/core/matrix.h"
#include "numeric/core/matrixfile.h"
#include "numeric/resample/kernelfile.h"
#include "numeric/resample/presharpen.h"
#elif defined(FUZZ_PROGRAM)
#include "app/flags.h"
#include "app/imageview.h"
#include "params/commandids/program.h"
#include "params/commands.h"
#include "params/fields.h"
#include "params/settings.h"
#include "platform/ui.h"
#elif defined(FUZZ_SETTINGS)
#include <filesystem>

#include "params/settings.h"
#include "platform/programdir.h"
#endif

namespace {

[[maybe_unused]] bool SameBytes(const void* a, const void* b, size_t size) {
  return std::memcmp(a, b, size) == 0;
}

#if defined(FUZZ_NOISEPROFILE)
void Fuzz(const uint8_t* data, size_t size) {
  const fuzz::InputFile input(fuzz::ProcessFile("input.profile"), data, size);
  if (!input.written()) return;
  const std::string& path = input.path();
  NoiseProfile profile;
  profile.levels = 3;
  profile.code = 0x17;
  profile.factors[1][2] = 0.5f;
  const NoiseProfile before = profile;
  try {
    profile.Load(path);
  } catch (const TextException&) {
    fuzz::Require(SameBytes(&profile, &before, sizeof profile));
    return;
  }
  // A profile is taken byte for byte, and only a sound one.
  fuzz::Require(size == NoiseProfile::kFileBytes && SameBytes(&profile, data, size));
  fuzz::Require(profile.levels >= 1 && profile.levels <= NoiseProfile::kMaxLevels);
  for (const auto& channel : profile.factors) {
    for (const float factor : channel) fuzz::Require(std::isfinite(factor));
  }
  for (const uint32_t mode : profile.modes) fuzz::Require(mode <= 2);
}

#elif defined(FUZZ_MAT)
// A plane of the file's shape is refilled where it stands, one of another shape replaced
// only once the file is read whole: the two roads of the reader, taken as the header says.
void Fuzz(const uint8_t* data, size_t size) {
  const fuzz::InputFile input(fuzz::ProcessFile("input.mat"), data, size);
  if (!input.written()) return;
  const std::string& path = input.path();
  matrix plane(2, 2);
  for (int i = 0; i < 4; ++i) plane.x[i] = float(i + 1);
  const matrix before = plane;
  bool refused = false;
  try {
    readfile(plane, path);
  } catch (const TextException&) {
    refused = true;
  } catch (const std::bad_alloc&) {
    refused = true;
  }
  if (refused) {
    fuzz::Require(plane.nx == 2 && plane.ny == 2 &&
                  SameBytes(plane.x, before.x, 4 * sizeof(float)));
    return;
  }
  int32_t header[3];
  fuzz::Require(size >= sizeof header);
  std::memcpy(header, data, sizeof header);
  fuzz::Require(plane.nx == header[0] && plane.ny == header[1] && plane.n == header[2]);
  fuzz::Require(int64_t(plane.nx) * plane.ny == plane.n);
  fuzz::Require(size == sizeof header + sizeof(float) * size_t(plane.n));
  fuzz::Require(plane.n == 0 || SameBytes(plane.x, data + sizeof header, size - sizeof header));
}

#elif defined(FUZZ_KERNELS)
void Fuzz(const uint8_t* data, size_t size) {
  const fuzz::InputFile input(fuzz::ProcessFile("Kernels"), data, size);
  if (!input.written()) return;
  const std::string& path = input.path();
  matrix table(3, 2);
  const std::string problem = ReadKernelTable(table, path);
  if (!problem.empty()) {
    fuzz::Require(table.n == 0 &&
                  problem == "File, \"Kernels\" (included in zep.zip), is damaged.");
    return;
  }
  fuzz::Require(table.nx == 21 * 21 && table.ny >= kKernelRows);
  fuzz::Require(size == 12 + sizeof(float) * size_t(table.n));
  fuzz::Require(SameBytes(table.x, data + 12, size - 12));
  for (int i = 0; i < table.n; ++i) fuzz::Require(std::isfinite(table.x[i]));
  // Every model at every scale the enlargements ask for is a 21 x 21 kernel of the table.
  matrix kernel;
  for (int model = 0; model <= 4; ++model) {
    for (int scale = 2; scale <= 9; ++scale) {
      LoadKernel(kernel, table, model, scale);
      fuzz::Require(kernel.nx == 21 && kernel.ny == 21);
    }
  }
}

#elif defined(FUZZ_PROGRAM)
// Answers the open dialog with the input file and keeps the last message; every other
// question is cancelled.
class FileAnswerUi : public Ui {
 public:
  std::string path;
  std::string message;
  DialogResult MessageBox(std::string_view text, std::string_view, MessageStyle) override {
    message = text;
    return DialogResult::Ok;
  }
  void SetPaneText(int, std::string_view) override {}
  void ShowProgressPane() override {}
  void DrawProgress(int) override {}
  DialogResult ShowPropertiesDialog(Dialog2&) override { return DialogResult::Cancel; }
  DialogResult ShowPrompt(Dialog1&) override { return DialogResult::Cancel; }
  FileDialogAnswer OpenFileDialog(const FileDialogRequest&) override {
    FileDialogAnswer answer;
    answer.ok = true;
    answer.path = path;
    return answer;
  }
};

// Each step of a loaded program puts its settings snapshot into the record as a played
// step does (the road every command takes before it runs), checked like a file read: only
// the bytes of the step's command change, and they pass validation as they stand.
void ReplaySnapshots(CImageView& view, Settings& live) {
  CommandFlags& flags = Flags();
  for (int k = 0; k < live.program.stepCount; ++k) {
    const int id = live.program.stepIds[k];
    auto before = std::make_unique<Settings>(live);
    {
      FlagScope playing(flags.Playing, true);
      FlagScope forward(flags.F2Active, live.program.stepIsF3[k] == 0);
      FlagScope inverse(flags.F3Active, live.program.stepIsF3[k] != 0);
      const int32_t step = flags.PlayStep;
      flags.PlayStep = k;
      view.PrepareOperation(id);
      flags.PlayStep = step;
    }
    const CommandDescriptor* d = CommandDescriptorOf(id);
    const uint32_t begin = d ? d->snapshot.blockOffset + d->snapshot.begin : 0;
    const uint32_t end = d ? begin + d->snapshot.length : 0;
    const auto* was = reinterpret_cast<const uint8_t*>(before.get());
    const auto* now = reinterpret_cast<const uint8_t*>(&live);
    fuzz::Require(SameBytes(was, now, begin) &&
                  SameBytes(was + end, now + end, sizeof(Settings) - end));
    auto checked = std::make_unique<Settings>(live);
    fuzz::Require(ValidateFields(*checked, begin, end) == 0 &&
                  SameBytes(checked.get(), &live, sizeof(Settings)));
  }
}

// Both readers: Load Program, which takes a program whole or refuses it, and the record's
// own reader, which puts bad fields back to their defaults.
void Fuzz(const uint8_t* data, size_t size) {
  static FileAnswerUi ui;
  static Ui* previous = SetUi(&ui);
  (void)previous;
  static CImageView view;
  const fuzz::InputFile input(fuzz::ProcessFile("input.ZEP"), data, size);
  if (!input.written()) return;
  ui.path = input.path();

  Settings& live = LiveSettings();
  live = DefaultSettings();
  live.autoQuery = 0;
  const RecordedProgram before = live.program;
  ui.message.clear();
  view.Dispatch(cmd::LoadProgram);
  if (ui.message.rfind("Problem Reading File!\n", 0) == 0) {
    fuzz::Require(SameBytes(&live.program, &before, sizeof before));
  } else {
    fuzz::Require(ui.message.empty() && size == RecordedProgram::kSize &&
                  SameBytes(&live.program, data, size));
    ReplaySnapshots(view, live);
  }

  auto record = std::make_unique<Settings>(DefaultSettings());
  if (record->program.Load(ui.path)) {
    fuzz::Require(SameBytes(record.get(), &DefaultSettings(), sizeof(Settings)));
  } else {
    fuzz::Require(size == RecordedProgram::kSize && record->Validate() == 0);
  }
}

#elif defined(FUZZ_SETTINGS)
// The road of a start: the settings file of the program directory read over the defaults,
// reset and rewritten when it is of another version. What it leaves is sound, and a second
// start reads back the same record.
void Fuzz(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    if (!InitProgramDirectory(fuzz::ProcessFile("home"))) return false;
    // The directory goes with the process, as it would at a shut-down.
    std::atexit([] {
      const std::filesystem::path home = ProgramDirectory();
      ShutDownProgramDirectory();
      std::error_code ignored;
      std::filesystem::remove_all(home, ignored);
    });
    return true;
  }();
  if (!ready) return;
  const fuzz::InputFile input(ProgramPath(kSettingsFileName).string(), data, size);
  if (!input.written()) return;
  auto first = std::make_unique<Settings>(DefaultSettings());
  LoadSettingsAtStartUp(*first);
  fuzz::Require(first->HasCurrentVersion());
  auto checked = std::make_unique<Settings>(*first);
  fuzz::Require(checked->Validate() == 0 &&
                SameBytes(checked.get(), first.get(), sizeof(Settings)));
  auto second = std::make_unique<Settings>(DefaultSettings());
  LoadSettingsAtStartUp(*second);
  fuzz::Require(SameBytes(second.get(), first.get(), sizeof(Settings)));
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::UseSmallMachine();
  Fuzz(data, size);
  return 0;
}
