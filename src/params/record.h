#pragma once
// The settings record handled whole, without its blocks: the live and default records, a
// copy of a record of its own, the reset, validation, the settings file and the list of
// blocks. Code that treats the record as one thing (F2/F3's snapshots, start-up and
// shut-down, the frame's reset, the script runner, the page rows that go through the
// member table) includes this rather than params/settings.h, which declares every block,
// so that a new member of a block does not rebuild it. Code that reads a block includes
// that block's header as well and reads it through LiveBlock or BlockOf (blockrows.h).
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "params/blockrows.h"
#include "params/recordoptions.h"

struct Settings;

// The record's size in bytes, which is also the settings file's (settings.h checks it).
inline constexpr uint32_t kSettingsSize = 19544;

// A default record, built once from zeroed memory. Restore Defaults copies members from
// it and validation falls back to it.
const Settings& DefaultSettings();

// A record of its own, on the heap (it is too large for a thread's stack several times
// over), a copy of the one it was made from.
class SettingsCopy {
 public:
  explicit SettingsCopy(const Settings& from);
  SettingsCopy(const SettingsCopy& other);
  SettingsCopy& operator=(const SettingsCopy& other);
  ~SettingsCopy();

  Settings& operator*() { return *record_; }
  const Settings& operator*() const { return *record_; }

 private:
  std::unique_ptr<Settings> record_;
};

// to = from, every byte.
void CopySettings(Settings& to, const Settings& from);

// The record's own member functions (settings.h), for code without the blocks.
// record.ResetToDefaults(): the default record, keeping the reserved word.
void ResetToDefaults(Settings& record);
// record.Validate(): every member outside its accepted values back to its default;
// returns how many were changed.
int Validate(Settings& record);
// record.Save(name) and record.Load(name): true when the file could not be written or
// read.
bool SaveSettings(const Settings& record, const std::string& name);
bool LoadSettings(Settings& record, const std::string& name);

// The header and tail members of a record (RecordOptions, whose LiveOptions() are the
// live record's).
RecordOptions OptionsOf(Settings& record);

// One parameter block of the record: what a program step snapshots and what a page's
// Restore All Defaults covers.
struct SettingsBlock {
  const char* name;
  uint32_t offset;
  uint32_t size;
};
// The nineteen blocks in record order.
std::span<const SettingsBlock> SettingsBlocks();

// The settings file's name in the program directory.
inline constexpr const char* kSettingsFileName = "zep.ini";

// Start-up: reads "zep.ini" over the record (a missing file leaves it as it is); when the
// version read is not 3.7 the record is reset to its defaults, keeping the reserved word
// read, and the file is rewritten at once.
void LoadSettingsAtStartUp(Settings& live);
// Shut-down: writes "zep.ini"; a failure is reported as "Problem writing file zep.ini" and
// the reason on the next line.
void SaveSettingsAtShutDown(const Settings& live);
