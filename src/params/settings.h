#pragma once
// `Settings`: the one record that holds every parameter of every operation, the option
// toggles of its header and tail, the operation list and the recorded program. The
// settings file "zep.ini" in the program directory is nothing but its 19,544 bytes.
//
// The record is a plain aggregate: `Settings{}` is all zeros, and a default record is
// built from zeros by SetDefaults, so no byte of a written file is ever left to chance.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "params/blocks.h"
#include "params/program.h"
#include "params/record.h"
#include "params/recordoptions.h"

struct Settings {
  static constexpr uint32_t kOffset = 0;
  static constexpr uint32_t kSize = kSettingsSize;
  static constexpr int kOperationSlots = RecordOptions::kOperationSlots;
  // Files of another version are replaced by defaults at start-up.
  static constexpr float kVersion = 3.7f;

  ZEP_SETTINGS_HEADER(ZEP_DECLARE_MEMBER, Settings)

  FileParams file;                      // 124
  ResizeParams resize;                  // 688
  BasicParams basic;                    // 1152
  GeometryParams geometry;              // 1360
  BlurParams blur;                      // 1412
  LayerParams layer;                    // 1648
  MaskParams mask;                      // 1720
  ViewParams view;                      // 1768
  RecordedProgram program;              // 1784
  BarPatternParams barPattern;          // 18464
  IfsParams ifs;                        // 18492
  PrintParams print;                    // 18640
  InpaintParams inpaint;                // 18652
  RegularizationParams regularization;  // 18704
  GammaParams gamma;                    // 18752
  DeconvParams deconv;                  // 18764
  PeriodicParams periodic;              // 19132
  StackParams stack;                    // 19280
  ToneMapParams toneMap;                // 19460

  ZEP_SETTINGS_TAIL(ZEP_DECLARE_MEMBER, Settings)

  // Sets every member that has a default: each block's routine in record order, then
  // the header and tail (the reserved word to 0). Bytes without a default (snapshots,
  // padding) keep what they held. Returns the record.
  Settings& SetDefaults();

  // The reset of the live record: the default record, but the reserved word keeps its
  // current value.
  void ResetToDefaults();

  // Whether the version word is exactly 3.7, bit for bit (a NaN never is).
  bool HasCurrentVersion() const;

  // Puts every member whose value lies outside its accepted values back to its default
  // (see fields.h). Returns how many values were changed.
  int Validate();

  // Writes the record to the program directory's file name through a temporary file;
  // the previous file survives a failed write. Returns true when it could not be
  // written.
  bool Save(const std::string& name) const;
  // Reads up to the record's size from the program directory's file name over the
  // record, then validates it; a shorter file changes only the bytes it has. Returns
  // true, changing nothing, when the file cannot be read.
  bool Load(const std::string& name);
};

static_assert(sizeof(Settings) == Settings::kSize);
// A program step holds a copy of the resize block (program.h gives its size without it).
static_assert(sizeof(StepParams) == ResizeParams::kSize);
static_assert(std::is_trivially_copyable_v<Settings> && std::is_standard_layout_v<Settings>);
ZEP_SETTINGS_HEADER(ZEP_RECORD_OFFSET, Settings)
static_assert(offsetof(Settings, file) == FileParams::kOffset);
static_assert(offsetof(Settings, resize) == ResizeParams::kOffset);
static_assert(offsetof(Settings, basic) == BasicParams::kOffset);
static_assert(offsetof(Settings, geometry) == GeometryParams::kOffset);
static_assert(offsetof(Settings, blur) == BlurParams::kOffset);
static_assert(offsetof(Settings, layer) == LayerParams::kOffset);
static_assert(offsetof(Settings, mask) == MaskParams::kOffset);
static_assert(offsetof(Settings, view) == ViewParams::kOffset);
static_assert(offsetof(Settings, program) == RecordedProgram::kOffset);
static_assert(offsetof(Settings, barPattern) == BarPatternParams::kOffset);
static_assert(offsetof(Settings, ifs) == IfsParams::kOffset);
static_assert(offsetof(Settings, print) == PrintParams::kOffset);
static_assert(offsetof(Settings, inpaint) == InpaintParams::kOffset);
static_assert(offsetof(Settings, regularization) == RegularizationParams::kOffset);
static_assert(offsetof(Settings, gamma) == GammaParams::kOffset);
static_assert(offsetof(Settings, deconv) == DeconvParams::kOffset);
static_assert(offsetof(Settings, periodic) == PeriodicParams::kOffset);
static_assert(offsetof(Settings, stack) == StackParams::kOffset);
static_assert(offsetof(Settings, toneMap) == ToneMapParams::kOffset);
ZEP_SETTINGS_TAIL(ZEP_RECORD_OFFSET, Settings)

// DefaultSettings(), SettingsCopy, the list of blocks and the settings file at start-up
// and shut-down are declared in record.h, for code that handles the record without its
// blocks.
