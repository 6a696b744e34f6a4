#include "params/program.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "params/commandids/keys.h"
#include "params/commandids/program.h"
#include "params/commands.h"
#include "params/defaults.h"
#include "params/fields.h"
#include "params/record.h"
#include "platform/programdir.h"
#include "platform/regularfile.h"

void RecordedProgram::SetDefaults() {
  using namespace settings_defaults;
  ZEP_RECORDED_PROGRAM(ZEP_SET_DEFAULT, RecordedProgram)
}

bool RecordedProgram::Save(const std::string& path) const {
  return !WriteFileReplacing(path,
                             [this](std::FILE* f) { return std::fwrite(this, kSize, 1, f) == 1; });
}

bool RecordedProgram::Load(const std::string& path) {
  std::FILE* f = OpenRegularFile(path);
  if (!f) return true;
  // The format has no header, so its length is the one sign that a file is a program.
  // The bookkeeping fields are checked like those of the settings file, inside a record
  // that gives them their defaults.
  SettingsCopy read(DefaultSettings());
  RecordedProgram& program = BlockOf<RecordedProgram>(*read);
  const size_t n = std::fread(&program, 1, kSize, f);
  const bool longer = std::fgetc(f) != EOF;
  const bool failed = std::ferror(f) != 0 || n != kSize || longer;
  std::fclose(f);
  if (failed) return true;
  ValidateFields(*read, kOffset, kOffset + kSize);
  *this = program;
  return false;
}

bool IsF2F3Command(int id) {
  switch (CommandId(id)) {
    case cmd::F2ProgrammedOperation:
    case cmd::F3ProgrammedOperation:
    case cmd::ShiftF2:
    case cmd::CtrlF2:
    case cmd::ShiftF3:
    case cmd::CtrlF3:
      return true;
    default:
      return false;
  }
}

const StepSnapshotRange* StepSnapshotOf(int id) {
  const CommandDescriptor* d = CommandDescriptorOf(id);
  return d && d->snapshot.length > 0 ? &d->snapshot : nullptr;
}
