/*
 * Tests the program directory module on the fixture's `home` folder, which the fixture has already
 * initialised. InitProgramDirectory sets up the program directory and a scratch folder of this
 * process, and ShutDownProgramDirectory removes that folder. Start-up clears stale scratch
 * folders: each carries a marker file holding a tag, a pid and that process's start time from
 * /proc, and only a marked folder whose process is gone, or whose pid now belongs to a process
 * started at another time, is removed. WriteFileReplacing and WritePathReplacing write through a
 * temporary file beside the target. They are checked for keeping the old file, its mode and its
 * links on failure, and for the cause they leave in LastWriteReason.
 */
#include "platform/programdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "support/zep_test.h"

namespace fs = std::filesystem;
using ProgramDirTest = ZepTest;

// ProgramDirectory equals `home` because the fixture initialised it there; the scratch folder is
// one level below it, and ScratchPath and ProgramPath join the name onto their folders.
TEST_F(ProgramDirTest, ScratchFilesLiveInThisProcesssFolder) {
  EXPECT_EQ(ProgramDirectory(), home);
  EXPECT_EQ(ScratchDirectory().parent_path(), home);
  EXPECT_EQ(ScratchPath("temp1.mat"), ScratchDirectory() / "temp1.mat");
  EXPECT_EQ(ProgramPath("zep.ini"), home / "zep.ini");
}

namespace {
// A scratch folder as a process of the program leaves it.
void MakeOurs(const fs::path& folder, long pid, unsigned long long start) {
  // The marker holds "zep-scratch <pid> <start>", the layout TheScratchFolderCarriesItsMarker
  // reads back.
  fs::create_directories(folder);
  std::ofstream(folder / kScratchMarker) << "zep-scratch " << pid << ' ' << start << '\n';
  // A file inside, so the test shows that start-up removes a folder that is not empty.
  std::ofstream(folder / "temp0.mat") << "x";
}

// Returns 0 when the process has no /proc entry: getline leaves the line empty, rfind gives npos,
// npos + 1 wraps to 0, and every read then fails.
unsigned long long StartTimeOf(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The command name in parentheses may hold spaces or ')', so fields are counted from after the
  // last ')'.
  std::istringstream rest(line.substr(line.rfind(')') + 1));
  std::string field;
  // The first token after the ')' is field 3. Nineteen reads skip fields 3 to 21, so the next read
  // is field 22, the start time in clock ticks since boot.
  for (int n = 3; n < 22; ++n) rest >> field;
  unsigned long long start = 0;
  rest >> start;
  return start;
}
}  // namespace

TEST_F(ProgramDirTest, StartRemovesOnlyOurScratchOfProcessesThatAreGone) {
  // pid 2^22+1 is above the kernel's maximum, so no process can have it.
  const fs::path dead = home / "scratch-4194305";
  // A start time of 77 is never checked: no process has this pid, so the folder counts as gone.
  MakeOurs(dead, 4194305, 77);
  // The parent is running while the test runs, and its recorded start time matches, so its folder
  // counts as live.
  const long parent = static_cast<long>(getppid());
  const fs::path alive = home / ("scratch-" + std::to_string(parent));
  MakeOurs(alive, parent, StartTimeOf(parent));
  // The parent's pid, but recorded by a process that started at another time.
  const fs::path reused = home / ("scratch-" + std::to_string(parent) + "-1");
  // Same pid, start time off by one: start-up treats it as another process that has ended, even
  // though the pid is alive.
  MakeOurs(reused, parent, StartTimeOf(parent) + 1);
  // Without our marker, whatever the name says.
  const fs::path foreign = home / "scratch-123";
  const fs::path notes = home / "scratch-notes";
  // Neither folder has a marker, so the "scratch-" name alone does not get them removed.
  for (const auto& d : {foreign, notes}) {
    fs::create_directories(d);
    std::ofstream(d / "temp0.mat") << "x";
  }
  const fs::path otherMarker = home / "scratch-4194306";
  fs::create_directories(otherMarker);
  // The marker is there, but its tag is not "zep-scratch", so the folder is kept.
  std::ofstream(otherMarker / kScratchMarker) << "someone 4194306 5\n";
  // A plain file in the program directory, not a scratch folder, must come through start-up.
  std::ofstream(home / "ZEP1.FDIB") << "slot";

  ASSERT_TRUE(InitProgramDirectory(home));
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_FALSE(fs::exists(reused));
  EXPECT_TRUE(fs::exists(alive / "temp0.mat"));
  EXPECT_TRUE(fs::exists(foreign / "temp0.mat"));
  EXPECT_TRUE(fs::exists(notes / "temp0.mat"));
  EXPECT_TRUE(fs::exists(otherMarker / kScratchMarker));
  EXPECT_TRUE(fs::exists(home / "ZEP1.FDIB"));
  // Our own folder survives our own start-up.
  EXPECT_TRUE(fs::is_directory(ScratchDirectory()));
}

TEST_F(ProgramDirTest, TheScratchFolderCarriesItsMarker) {
  std::ifstream in(ScratchDirectory() / kScratchMarker);
  std::string tag;
  long pid = 0;
  unsigned long long start = 0;
  // All three fields must parse; a short or garbled marker fails here, not in the comparisons
  // below.
  ASSERT_TRUE(in >> tag >> pid >> start);
  EXPECT_EQ(tag, "zep-scratch");
  EXPECT_EQ(pid, static_cast<long>(getpid()));
  EXPECT_EQ(start, StartTimeOf(getpid()));
  // Rules out the case where StartTimeOf returned 0 on both sides and the equality above held by
  // accident.
  EXPECT_NE(start, 0u);

  // A foreign folder that has our name is left alone; we take another name.
  ShutDownProgramDirectory();
  // The name this process would use for its scratch folder, taken by a folder with no marker.
  const fs::path taken = home / ("scratch-" + std::to_string(getpid()));
  fs::create_directories(taken);
  std::ofstream(taken / "theirs") << "x";
  // Start-up still succeeds: it picks another name instead of reusing or deleting the foreign
  // folder.
  ASSERT_TRUE(InitProgramDirectory(home));
  EXPECT_NE(ScratchDirectory(), taken);
  EXPECT_TRUE(fs::exists(ScratchDirectory() / kScratchMarker));
  ShutDownProgramDirectory();
  EXPECT_TRUE(fs::exists(taken / "theirs"));
  // Leaves the directory initialised again, as the test found it.
  ASSERT_TRUE(InitProgramDirectory(home));
}

TEST_F(ProgramDirTest, ShutDownRemovesTheScratchFolderWhole) {
  const fs::path scratch = ScratchDirectory();
  std::ofstream(ScratchPath("a.mat")) << "x";
  std::ofstream(ProgramPath("ZEP3.FDIB")) << "slot";
  ShutDownProgramDirectory();
  EXPECT_FALSE(fs::exists(scratch));
  EXPECT_TRUE(fs::exists(home / "ZEP3.FDIB"));
  // With no scratch folder after shutdown, ScratchPath returns the name alone.
  EXPECT_EQ(ScratchPath("a.mat"), fs::path("a.mat"));
}

TEST_F(ProgramDirTest, ReplacingWriteKeepsTheOldFileOnFailure) {
  const fs::path target = home / "settings.bin";
  std::ofstream(target) << "old";
  // The writer writes "half" but returns false, so the replacement is abandoned and the target
  // keeps "old".
  EXPECT_FALSE(WriteFileReplacing(target, [](std::FILE* f) {
    std::fputs("half", f);
    return false;
  }));
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_TRUE(WriteFileReplacing(target, [](std::FILE* f) { return std::fputs("new", f) >= 0; }));
  EXPECT_EQ(ReadBytes(target), "new");
  // No temporary file is left beside it.
  int files = 0;
  // Only regular files are counted, so the scratch folder does not count; any temporary left
  // behind would make this 2.
  for (const auto& e : fs::directory_iterator(home)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
}

namespace {
bool WriteText(const fs::path& target, const std::string& text) {
  // True only if fputs succeeded and WriteFileReplacing then completed the replacement.
  return WriteFileReplacing(target, [&](std::FILE* f) { return std::fputs(text.c_str(), f) >= 0; });
}

mode_t ModeOf(const fs::path& path) {
  struct stat st;
  stat(path.c_str(), &st);
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
  return st.st_mode & 07777;
}

// Every entry of the folder (links included), by name.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Sorted, so comparisons do not depend on the order the directory lists its entries in.
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

TEST_F(ProgramDirTest, ReplacingKeepsThePermissionsAndNewFilesFollowTheUmask) {
  const fs::path dir = home / "files";
  fs::create_directories(dir);
  // 0604 gives others more than the group, a mode no umask would produce, so the exact bits must
  // be copied from the old file.
  for (mode_t mode : {0600, 0640, 0755, 0604}) {
    const fs::path target = dir / "kept.png";
    std::ofstream(target) << "old";
    chmod(target.c_str(), mode);
    ASSERT_TRUE(WriteText(target, "new")) << std::oct << mode;
    EXPECT_EQ(ReadBytes(target), "new");
    EXPECT_EQ(ModeOf(target), mode) << std::oct << mode;
    fs::remove(target);
  }
  // With umask 027 a new file made with 0666 gets 0666 & ~027 = 0640, which both APIs must
  // produce.
  const mode_t saved = umask(027);
  EXPECT_TRUE(WriteText(dir / "fresh.png", "x"));
  EXPECT_TRUE(WritePathReplacing(dir / "fresh.tif", [](const fs::path& temp) {
    return static_cast<bool>(std::ofstream(temp) << "x");
  }));
  // Restored before the checks, so the rest of the process runs with its usual umask.
  umask(saved);
  EXPECT_EQ(ModeOf(dir / "fresh.png"), 0640u);
  EXPECT_EQ(ModeOf(dir / "fresh.tif"), 0640u);
  // No temporary file from either write remains in the folder.
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"fresh.png", "fresh.tif"}));
}

// Held to the mode bits, so this holds when the tests run as root too.
TEST_F(ProgramDirTest, AWriteProtectedFileIsNotReplaced) {
  const fs::path dir = home / "files";
  fs::create_directories(dir);
  const fs::path target = dir / "keep.png";
  // None of these modes has the owner's write bit; 0464 gives the group write access but must
  // still be refused.
  for (mode_t mode : {0444, 0400, 0000, 0464}) {
    std::ofstream(target) << "old";
    chmod(target.c_str(), mode);
    const std::string message = target.string() + " is write-protected; it was not replaced.";
    // One message for each of the two refused calls below.
    ui.ExpectMessage(message).ExpectMessage(message);
    EXPECT_FALSE(WriteText(target, "new")) << std::oct << mode;
    EXPECT_FALSE(WritePathReplacing(target, [](const fs::path&) { return true; }));
    // Readable again, since mode 0000 would stop ReadBytes for a user who is not root.
    chmod(target.c_str(), 0600);
    EXPECT_EQ(ReadBytes(target), "old") << std::oct << mode;
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"keep.png"});
    fs::remove(target);
  }
}

TEST_F(ProgramDirTest, APipeOrAFolderOfTheTargetsNameIsNotReplaced) {
  const fs::path dir = home / "files";
  fs::create_directories(dir);
  const fs::path target = dir / "zep.ini";
  for (bool pipe : {true, false}) {
    if (pipe) {
      // The pipe is never opened, so no open can block waiting for a writer.
      ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
    } else {
      ASSERT_TRUE(fs::create_directory(target));
    }
    // Only WriteText is called in each pass, so one message is expected.
    ui.ExpectMessage(target.string() + " is not a regular file; it was not replaced.");
    EXPECT_FALSE(WriteText(target, "new")) << pipe;
    // The pipe or folder is left exactly as it was, not replaced by a regular file.
    EXPECT_EQ(fs::is_fifo(target), pipe);
    EXPECT_EQ(fs::is_directory(target), !pipe);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"zep.ini"});
    fs::remove(target);
  }
}

TEST_F(ProgramDirTest, ALinkIsFollowedAndStaysALink) {
  fs::create_directories(home / "a");
  fs::create_directories(home / "b");
  const fs::path real = home / "b" / "picture.png";
  std::ofstream(real) << "old";
  chmod(real.c_str(), 0640);
  const fs::path link = home / "a" / "link.png";
  const fs::path chained = home / "a" / "chained.png";
  // A relative target resolves against the link's own folder, a, giving b/picture.png.
  fs::create_symlink("../b/picture.png", link);  // relative to the link's folder
  fs::create_symlink(link, chained);
  // Written through two links: chained leads to link, which leads to the real file.
  ASSERT_TRUE(WriteText(chained, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_symlink(chained));
  EXPECT_EQ(ReadBytes(real), "new");
  // The real file keeps its 0640 mode, and the links stay links instead of being replaced by
  // regular files.
  EXPECT_EQ(ModeOf(real), 0640u);
  EXPECT_EQ(Entries(home / "b"), std::vector<std::string>{"picture.png"});
  EXPECT_EQ(Entries(home / "a"), (std::vector<std::string>{"chained.png", "link.png"}));

  // A link to a file not there yet creates it.
  const fs::path dangling = home / "a" / "later.png";
  fs::create_symlink("../b/later.png", dangling);
  // The link's target does not exist yet; the write creates it at the link's destination and the
  // link stays.
  ASSERT_TRUE(WriteText(dangling, "made"));
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(ReadBytes(home / "b" / "later.png"), "made");

  // A loop of links ends nowhere: nothing is written.
  fs::create_symlink("loop2", home / "a" / "loop1");
  fs::create_symlink("loop1", home / "a" / "loop2");
  // Resolving the loop fails, so the write fails and the link stays untouched.
  EXPECT_FALSE(WriteText(home / "a" / "loop1", "x"));
  EXPECT_TRUE(fs::is_symlink(home / "a" / "loop1"));
}

TEST_F(ProgramDirTest, NamesOfTheLongestLengthCanBeWritten) {
  const fs::path dir = home / "files";
  fs::create_directories(dir);
  // Full name lengths, ".png" included: 255 gives 251 'n's plus ".png", at Linux's usual limit for
  // one name.
  for (size_t length : {241u, 250u, 255u}) {
    const fs::path target = dir / (std::string(length - 4, 'n') + ".png");
    ASSERT_TRUE(WriteText(target, "first")) << length;
    // The second write replaces an existing file of that length, so the temporary name must fit
    // too; it does, being 11 characters whatever the target's name is.
    ASSERT_TRUE(WriteText(target, "second")) << length;
    EXPECT_EQ(ReadBytes(target), "second");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{target.filename().string()});
    fs::remove(target);
  }
}

TEST_F(ProgramDirTest, NoTemporaryFileStaysWhenAWriterFailsOrThrows) {
  const fs::path dir = home / "files";
  fs::create_directories(dir);
  const fs::path target = dir / "t.fit";
  std::ofstream(target) << "old";
  // A writer that fills the temporary file and then reports failure.
  EXPECT_FALSE(WritePathReplacing(target, [](const fs::path& temp) {
    std::ofstream(temp) << "half";
    return false;
  }));
  // An exception from the writer reaches the caller unchanged, and no temporary file stays behind.
  EXPECT_THROW(WriteFileReplacing(target,
                                  [](std::FILE* f) -> bool {
                                    std::fputs("half", f);
                                    throw std::runtime_error("writer");
                                  }),
               std::runtime_error);
  EXPECT_THROW(WritePathReplacing(target,
                                  [](const fs::path& temp) -> bool {
                                    std::ofstream(temp) << "half";
                                    throw std::runtime_error("writer");
                                  }),
               std::runtime_error);
  EXPECT_EQ(ReadBytes(target), "old");
  // After all three failures, only the original file is left.
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"t.fit"});
  // The temporary file is short and lies beside the target.
  fs::path seen;
  EXPECT_TRUE(WritePathReplacing(target, [&](const fs::path& temp) {
    seen = temp;
    return static_cast<bool>(std::ofstream(temp) << "new");
  }));
  EXPECT_EQ(seen.parent_path(), dir);
  // ".zep-" plus six more characters: a hidden name of fixed length, whatever the target's name
  // is.
  EXPECT_EQ(seen.filename().string().size(), 11u);
  EXPECT_EQ(seen.filename().string().rfind(".zep-", 0), 0u);
}

TEST_F(ProgramDirTest, AFailedWriteNamesItsCause) {
  const fs::path target = home / "kept.png";
  std::ofstream(target) << "old";
  // The writer's own failing call gives the cause, also when only the flush finds it.
  const struct {
    const char* what;
    std::function<bool(std::FILE*)> writer;
    std::string reason;
  } cases[] = {{"a failing call",
                [](std::FILE*) {
                  // The writer leaves ENOSPC in errno as a failing call would, and the reason text
                  // is the system's message for it.
                  errno = ENOSPC;
                  return false;
                },
                "No space left on device"},
               {"a writer that gives up", [](std::FILE*) { return false; }, ""}};
  for (const auto& c : cases) {
    EXPECT_FALSE(WriteFileReplacing(target, c.writer)) << c.what;
    EXPECT_EQ(LastWriteReason(), c.reason) << c.what;
    // WithWriteReason adds the reason on a line of its own, or returns the message unchanged when
    // there is no reason.
    EXPECT_EQ(WithWriteReason("Problem!"), c.reason.empty() ? "Problem!" : "Problem!\n" + c.reason);
    EXPECT_EQ(ReadBytes(target), "old");
  }
  // The folder does not exist, so the cause is ENOENT's text.
  EXPECT_FALSE(WriteText(home / "no-folder" / "a.png", "x"));
  EXPECT_EQ(LastWriteReason(), "No such file or directory");
  fs::create_symlink("loop2", home / "loop1");
  fs::create_symlink("loop1", home / "loop2");
  EXPECT_FALSE(WriteText(home / "loop1", "x"));
  // A loop of links gives ELOOP's text.
  EXPECT_EQ(LastWriteReason(), "Too many levels of symbolic links");
  // A success leaves no reason behind.
  EXPECT_TRUE(WriteText(target, "new"));
  // A success clears the reason left by the failures before it.
  EXPECT_EQ(LastWriteReason(), "");
  // Only the target, the two links and the scratch folder remain: no failed write left a temporary
  // file.
  EXPECT_EQ(Entries(home), (std::vector<std::string>{"kept.png", "loop1", "loop2",
                                                     ScratchDirectory().filename().string()}));
}

TEST_F(ProgramDirTest, WithoutItsFoldersTheProgramRunsAndScratchWritesAreRefused) {
  ShutDownProgramDirectory();
  // A file where the scratch folder would go: it cannot be made, for root too.
  const fs::path blocker = home / ("scratch-" + std::to_string(getpid()));
  std::ofstream(blocker) << "mine";
  // Initialisation reports failure but still sets the program directory.
  EXPECT_FALSE(InitProgramDirectory(home));
  EXPECT_EQ(StartUpProblem(), "Cannot create the scratch folder in " + home.string() +
                                  "\nFile exists\nCommands that need scratch files cannot run.");
  EXPECT_EQ(ProgramDirectory(), home);
  // The program directory's own files still work; scratch files are refused with the cause.
  EXPECT_TRUE(WriteText(ProgramPath("ZEP1.FDIB"), "slot"));
  EXPECT_FALSE(WriteText(ScratchPath("t.mat"), "x"));
  // Scratch writes are refused, and the reason carries the error from start-up.
  EXPECT_EQ(LastWriteReason(), "No scratch folder could be made at start-up (File exists)");
  // Paths outside the scratch folder are not refused.
  EXPECT_EQ(ScratchRefusal(ProgramPath("ZEP1.FDIB")), "");
  ShutDownProgramDirectory();
  // Shutdown leaves the blocking file alone and clears the start-up problem.
  EXPECT_EQ(ReadBytes(blocker), "mine");
  EXPECT_EQ(StartUpProblem(), "");

  // A program directory that cannot be made: below a file.
  EXPECT_FALSE(InitProgramDirectory(blocker / "zep"));
  EXPECT_EQ(StartUpProblem(), "Cannot create the program directory " + (blocker / "zep").string() +
                                  "\nNot a directory\nSettings, scratch slots and scratch files "
                                  "cannot be kept.");
  EXPECT_FALSE(WriteText(ScratchPath("t.mat"), "x"));
  EXPECT_EQ(LastWriteReason(), "No scratch folder could be made at start-up (Not a directory)");
  ShutDownProgramDirectory();
  fs::remove(blocker);
  // Initialises again so the test ends with a working directory.
  ASSERT_TRUE(InitProgramDirectory(home));
  EXPECT_EQ(StartUpProblem(), "");
}

TEST(DefaultProgramDirectoryTest, FollowsTheEnvironment) {
  const char* saved[3] = {std::getenv("ZEP_HOME"), std::getenv("XDG_DATA_HOME"),
                          std::getenv("HOME")};
  // Copies are kept because the strings getenv returned may change once setenv runs.
  const std::string keep[3] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "",
                               saved[2] ? saved[2] : ""};
  setenv("ZEP_HOME", "/z/home", 1);
  setenv("XDG_DATA_HOME", "/x/data", 1);
  setenv("HOME", "/h", 1);
  EXPECT_EQ(DefaultProgramDirectory(), fs::path("/z/home"));
  unsetenv("ZEP_HOME");
  // Without ZEP_HOME, the path is XDG_DATA_HOME joined with "zep"; without both, HOME joined with
  // ".local/share/zep".
  EXPECT_EQ(DefaultProgramDirectory(), fs::path("/x/data/zep"));
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(DefaultProgramDirectory(), fs::path("/h/.local/share/zep"));
  const char* names[3] = {"ZEP_HOME", "XDG_DATA_HOME", "HOME"};
  // Each variable is restored, or unset if it was not set before.
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) {
      setenv(names[i], keep[i].c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}
