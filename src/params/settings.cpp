/*
 * Holds the process's two records: a default one built once from zeros, and a live one copied from
 * it on first use. Each block of either record is reached by its type, through a member pointer
 * set per block. The record moves to and from the settings file as raw bytes: Load reads over a
 * heap copy and validates it before it replaces the record, and Save writes the bytes whole. At
 * start-up a record of another version is replaced by defaults and written back.
 */
#include "params/settings.h"

#include <bit>
#include <cstdio>
#include <memory>

#include "params/defaults.h"
#include "params/fields.h"
#include "platform/messages.h"
#include "platform/programdir.h"
#include "platform/regularfile.h"

// The blocks are set first and the header and tail last; ifs is brought back by its Reset rather
// than a SetDefaults.
Settings& Settings::SetDefaults() {
  file.SetDefaults();
  resize.SetDefaults();
  basic.SetDefaults();
  geometry.SetDefaults();
  blur.SetDefaults();
  layer.SetDefaults();
  mask.SetDefaults();
  view.SetDefaults();
  program.SetDefaults();
  barPattern.SetDefaults();
  ifs.Reset();
  print.SetDefaults();
  inpaint.SetDefaults();
  regularization.SetDefaults();
  gamma.SetDefaults();
  deconv.SetDefaults();
  periodic.SetDefaults();
  stack.SetDefaults();
  toneMap.SetDefaults();

  using namespace settings_defaults;
  ZEP_SETTINGS_HEADER(ZEP_SET_DEFAULT, Settings)
  ZEP_SETTINGS_TAIL(ZEP_SET_DEFAULT, Settings)
  return *this;
}

// Built once, on the first call, from a value-initialized record, so every byte SetDefaults leaves
// alone is zero here and in every record copied from it.
const Settings& DefaultSettings() {
  static const Settings defaults = [] {
    Settings s{};
    s.SetDefaults();
    return s;
  }();
  return defaults;
}

// A copy of the default record taken on the first call, so the static in DefaultSettings is always
// built before this one.
Settings& LiveSettings() {
  static Settings live = DefaultSettings();
  return live;
}

// Each block's member of the record. LiveBlock is made here for every block.
template <class Block>
constexpr Block Settings::*kLiveMember = nullptr;

template <class Block>
Block& BlockOf(Settings& record) {
  return record.*kLiveMember<Block>;
}

template <class Block>
const Block& BlockOf(const Settings& record) {
  return record.*kLiveMember<Block>;
}

template <class Block>
Block& LiveBlock() {
  return BlockOf<Block>(LiveSettings());
}

template <class Block>
const Block& DefaultBlock() {
  return BlockOf<Block>(DefaultSettings());
}

// Each use first specializes the member pointer for the block, which must come before any
// instantiation that reads it. It then instantiates the four functions explicitly, so other files
// can call them for that block without seeing their definitions.
#define ZEP_LIVE_BLOCK(Block, member)                                \
  template <>                                                        \
  constexpr Block Settings::*kLiveMember<Block> = &Settings::member; \
  template Block& BlockOf<Block>(Settings&);                         \
  template const Block& BlockOf<Block>(const Settings&);             \
  template Block& LiveBlock<Block>();                                \
  template const Block& DefaultBlock<Block>();
ZEP_LIVE_BLOCK(FileParams, file)
ZEP_LIVE_BLOCK(ResizeParams, resize)
ZEP_LIVE_BLOCK(BasicParams, basic)
ZEP_LIVE_BLOCK(GeometryParams, geometry)
ZEP_LIVE_BLOCK(BlurParams, blur)
ZEP_LIVE_BLOCK(LayerParams, layer)
ZEP_LIVE_BLOCK(MaskParams, mask)
ZEP_LIVE_BLOCK(ViewParams, view)
ZEP_LIVE_BLOCK(RecordedProgram, program)
ZEP_LIVE_BLOCK(BarPatternParams, barPattern)
ZEP_LIVE_BLOCK(IfsParams, ifs)
ZEP_LIVE_BLOCK(PrintParams, print)
ZEP_LIVE_BLOCK(InpaintParams, inpaint)
ZEP_LIVE_BLOCK(RegularizationParams, regularization)
ZEP_LIVE_BLOCK(GammaParams, gamma)
ZEP_LIVE_BLOCK(DeconvParams, deconv)
ZEP_LIVE_BLOCK(PeriodicParams, periodic)
ZEP_LIVE_BLOCK(StackParams, stack)
ZEP_LIVE_BLOCK(ToneMapParams, toneMap)
#undef ZEP_LIVE_BLOCK

bool LiveConditional() { return LiveSettings().conditional != 0; }

// SetDefaults over the live record itself, not ResetToDefaults: the reserved word becomes 0, and
// bytes without a default keep their live values instead of the default record's zeros.
void SetLiveDefaults() { LiveSettings().SetDefaults(); }

// The initializer lists the header members and then the tail members in the macros' order, so
// RecordOptions must declare its members in that same order.
RecordOptions OptionsOf(Settings& record) {
#define ZEP_BIND_OPTION(B, type, member, ...) B.member,
  return RecordOptions{ZEP_SETTINGS_HEADER(ZEP_BIND_OPTION, record)
                           ZEP_SETTINGS_TAIL(ZEP_BIND_OPTION, record)};
#undef ZEP_BIND_OPTION
}

RecordOptions& LiveOptions() {
  static RecordOptions options = OptionsOf(LiveSettings());
  return options;
}

// The record is held on the heap. Assignment copies into the record already allocated instead of
// allocating a new one.
SettingsCopy::SettingsCopy(const Settings& from) : record_(std::make_unique<Settings>(from)) {}
SettingsCopy::SettingsCopy(const SettingsCopy& other) : SettingsCopy(*other) {}
SettingsCopy& SettingsCopy::operator=(const SettingsCopy& other) {
  *record_ = *other;
  return *this;
}
// Defaulted here, where Settings is complete, as deleting through the unique_ptr requires.
SettingsCopy::~SettingsCopy() = default;

// Free forms of the members with the same results: Save and Load still return true on failure.
void CopySettings(Settings& to, const Settings& from) { to = from; }
void ResetToDefaults(Settings& record) { record.ResetToDefaults(); }
int Validate(Settings& record) { return record.Validate(); }
bool SaveSettings(const Settings& record, const std::string& name) { return record.Save(name); }
bool LoadSettings(Settings& record, const std::string& name) { return record.Load(name); }

// The whole record is overwritten, so the reserved word is saved first and put back after.
void Settings::ResetToDefaults() {
  const uint32_t keep = reserved;
  *this = DefaultSettings();
  reserved = keep;
}

bool Settings::HasCurrentVersion() const {
  return std::bit_cast<uint32_t>(version) == std::bit_cast<uint32_t>(kVersion);
}

int Settings::Validate() { return ValidateFields(*this, 0, kSize); }

// The negation turns WriteFileReplacing's success into false. The writer succeeds only when fwrite
// stores all kSize bytes as one item, so the file layout is the in-memory layout.
bool Settings::Save(const std::string& name) const {
  return !WriteFileReplacing(ProgramPath(name),
                             [this](std::FILE* f) { return std::fwrite(this, kSize, 1, f) == 1; });
}

bool Settings::Load(const std::string& name) {
  // A pipe or a device in its place is no settings file: never waited on, never read.
  std::FILE* f = OpenRegularFile(ProgramPath(name).string());
  if (!f) return true;
  // Read over a copy, so that a read error leaves the record as it was; a short file
  // still replaces only the bytes it has.
  auto read = std::make_unique<Settings>(*this);
  // The byte count is not checked: a 100-byte file replaces the copy's first 100 bytes, and the
  // rest keep the record's values.
  std::fread(read.get(), 1, kSize, f);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return true;
  // The count of corrected values is unused; validation runs before any byte reaches the record.
  read->Validate();
  *this = *read;
  return false;
}

std::span<const SettingsBlock> SettingsBlocks() {
  static constexpr SettingsBlock kBlocks[] = {
      {"FileParams", FileParams::kOffset, FileParams::kSize},
      {"ResizeParams", ResizeParams::kOffset, ResizeParams::kSize},
      {"BasicParams", BasicParams::kOffset, BasicParams::kSize},
      {"GeometryParams", GeometryParams::kOffset, GeometryParams::kSize},
      {"BlurParams", BlurParams::kOffset, BlurParams::kSize},
      {"LayerParams", LayerParams::kOffset, LayerParams::kSize},
      {"MaskParams", MaskParams::kOffset, MaskParams::kSize},
      {"ViewParams", ViewParams::kOffset, ViewParams::kSize},
      {"RecordedProgram", RecordedProgram::kOffset, RecordedProgram::kSize},
      {"BarPatternParams", BarPatternParams::kOffset, BarPatternParams::kSize},
      {"IfsParams", IfsParams::kOffset, IfsParams::kSize},
      {"PrintParams", PrintParams::kOffset, PrintParams::kSize},
      {"InpaintParams", InpaintParams::kOffset, InpaintParams::kSize},
      {"RegularizationParams", RegularizationParams::kOffset, RegularizationParams::kSize},
      {"GammaParams", GammaParams::kOffset, GammaParams::kSize},
      {"DeconvParams", DeconvParams::kOffset, DeconvParams::kSize},
      {"PeriodicParams", PeriodicParams::kOffset, PeriodicParams::kSize},
      {"StackParams", StackParams::kOffset, StackParams::kSize},
      {"ToneMapParams", ToneMapParams::kOffset, ToneMapParams::kSize},
  };
  return kBlocks;
}

// Load's result is ignored, so with no file the record keeps what it held. A version mismatch is
// then replaced by defaults and written out at once.
void LoadSettingsAtStartUp(Settings& live) {
  // A missing or unreadable file leaves the defaults, without a message.
  live.Load(kSettingsFileName);
  if (!live.HasCurrentVersion()) {
    live.ResetToDefaults();
    live.Save(kSettingsFileName);
  }
}

void SaveSettingsAtShutDown(const Settings& live) {
  // One message says that the file was not written and why, a refused target too.
  const RefusalInWriteReason oneMessage;
  // Save returns true on failure, so the message appears only when the file was not written.
  if (live.Save(kSettingsFileName)) ShowMessage(WithWriteReason("Problem writing file zep.ini"));
}
