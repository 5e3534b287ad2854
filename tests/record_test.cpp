// SPDX-License-Identifier: MIT
// The record kept between runs on a POSIX system: where the environment puts it, files in its
// place that are no record, saves killed at every step, and games ending at once.
#include "console/record.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "console/console.h"
#include "temp_folder.h"

using console::RecordStep;
using console::recordText;

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RecordResult, outside the unnamed one below. A failed comparison then prints, say, "{best 15,
// unsaved}" instead of raw bytes.
void PrintTo(const RecordResult& r, std::ostream* os) {
  *os << "{best " << r.best << (r.beaten ? ", beaten" : "") << (r.unreadable ? ", unreadable" : "")
      << (r.unsaved ? ", unsaved" : "") << "}";
}

namespace {

// The result expected when the record stands: only `best` is set, the flags keep their defaults.
RecordResult best(int score) {
  RecordResult result;
  result.best = score;
  return result;
}

// Takes the record as it was before the save, not the new score: 16 saved over 15 is expected as
// beaten(15).
RecordResult beaten(int previous) {
  RecordResult result = best(previous);
  result.beaten = true;
  return result;
}

// A better score that could not be stored: `best` is still the old record and `beaten` is left
// alone, so 20 against 15 is unsaved(15).
RecordResult unsaved(int previous) {
  RecordResult result = best(previous);
  result.unsaved = true;
  return result;
}

// Told that the record could not be read; saved anew when the file was moved aside.
RecordResult unreadable(bool savedAnew = false) {
  RecordResult result;
  result.unreadable = true;
  result.beaten = savedAnew;
  return result;
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and the
// next step sees all of it. Binary mode keeps the bytes as given.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A link at `path` to `target`; a case that cannot make it fails.
void makeLink(const std::string& target, const std::string& path) {
  // ASSERT_EQ returns from this helper only; the calling case runs on, with the test marked as
  // failed.
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

// What is at `path`: "none", "folder", "pipe", "link TARGET", or "file " and the text.
std::string describe(const std::string& path) {
  struct stat status;
  // lstat looks at the link itself. With stat, a link to nothing would be described as "none" and
  // a link to a record as a plain file.
  if (::lstat(path.c_str(), &status) != 0) return "none";
  if (S_ISDIR(status.st_mode)) return "folder";
  // Pipes have to be sorted out before the file is opened below, since opening one for reading
  // waits for a writer.
  if (S_ISFIFO(status.st_mode)) return "pipe";
  if (S_ISLNK(status.st_mode)) {
    char target[4096];
    // readlink adds no terminating NUL, so the string is built from the returned length; a
    // failure's -1 becomes an empty target.
    ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    return "link " + std::string(target, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return "file " + text.str();
}

// The text describe() gives for a regular file, for use as an expected value.
std::string file(const std::string& text) {
  return "file " + text;
}

// A record folder, not made yet, in a temporary folder of its own.
struct Place {
  TempFolder temp;
  // Initialised from `temp`, so it has to be declared after it.
  std::string folder = temp / "velmorintas";

  std::string at(const std::string& name) const { return folder + "/" + name; }
  // The result is ignored on purpose: put() calls this every time, and a folder that exists
  // already is fine.
  void make() const { ::mkdir(folder.c_str(), 0755); }
  void put(const std::string& name, const std::string& text) const {
    make();
    writeFile(at(name), text);
  }
};

// Points the save code at a fresh place for the test. The folder itself is not made here, so a
// test that puts nothing in it also has the save create it.
class Record : public ::testing::Test {
 protected:
  Place place;

  void SetUp() override { console::setRecordFolder(place.folder); }
  // The folder and the step hook belong to the whole process and outlive the fixture; left set,
  // they would reach into the tests that run next.
  void TearDown() override {
    console::setRecordFolder("");
    console::setRecordStepHook(nullptr);
  }
  std::string record() const { return describe(place.at("record")); }
};

// Saves in a child process; one that runs as root first becomes another user, for whom
// permissions count. None when that cannot be done.
std::optional<RecordResult> saveAsAnotherUser(int score) {
  // Carries the child's RecordResult back as raw bytes, which works because a forked child shares
  // the parent's layout of the type.
  int pipe[2];
  if (::pipe(pipe) != 0) return std::nullopt;
  pid_t pid = ::fork();
  // The child leaves through _exit on every path, so it neither returns into the test runner nor
  // runs the destructors of objects it shares with the parent, such as the temporary folder's.
  if (pid == 0) {
    ::close(pipe[0]);
    if (::geteuid() == 0) {
      // The order matters: changing the groups takes root's privileges, and setuid gives those up,
      // so it comes last.
      const gid_t nobody = 65534;
      if (::setgroups(1, &nobody) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
        ::_exit(1);
      }
    }
    RecordResult result = saveRecord(score);
    ::_exit(::write(pipe[1], &result, sizeof result) == sizeof result ? 0 : 1);
  }
  ::close(pipe[1]);
  // The parent has closed its own writing end by now. Otherwise a child that exits without writing
  // would leave the read below waiting instead of seeing the end of the pipe.
  RecordResult result;
  bool whole = ::read(pipe[0], &result, sizeof result) == sizeof result;
  ::close(pipe[0]);
  // The child is reaped even when its result did not arrive whole, so no zombie is left behind.
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return result;
}

// The record many rows start from; their scores lie around it: 12 below, 15 equal, 16 and 20
// above.
const std::string r15 = recordText(15);

}  // namespace

// Each row prepares a place, saves one score, and compares both the result told and what is left
// on disk. The defaults of "none" mean that a row also fails when a file turns up that it did not
// mention.
TEST(RecordFiles, WhatIsInTheRecordsPlaceAndWhatThePlayerIsTold) {
  // Starts with a valid record, so code that looked only at the beginning would read 15 from it.
  const std::string longFile = r15 + std::string(100'000, ' ');
  const struct {
    const char* what;
    // Runs before the save and gets the row's own Place, whose folder does not exist until the row
    // makes it.
    std::function<void(const Place&)> setUp;
    int score;
    RecordResult told;
    std::string record;              // what the record's place holds afterwards
    std::string aside = "none";      // and record.corrupt's
    std::string temporary = "none";  // and record.new's
    std::string elsewhere = "none";  // and a file beside the folder
  } cases[] = {
      {"no record yet", [](auto&) {}, 7, beaten(0), file(recordText(7))},
      {"no record yet, nothing scored", [](auto&) {}, 0, best(0), "none"},
      {"a lower score", [](auto& p) { p.put("record", r15); }, 12, best(15), file(r15)},
      {"an equal score", [](auto& p) { p.put("record", r15); }, 15, best(15), file(r15)},
      {"a higher score", [](auto& p) { p.put("record", r15); }, 16, beaten(15),
       file(recordText(16))},
      {"the largest record there can be", [](auto& p) { p.put("record", recordText(INT_MAX)); }, 5,
       best(INT_MAX), file(recordText(INT_MAX))},
      // Files that are no record: moved aside, and the record starts again.
      {"an empty file", [](auto& p) { p.put("record", ""); }, 5, unreadable(true),
       file(recordText(5)), file("")},
      {"garbage", [](auto& p) { p.put("record", "hello\n"); }, 5, unreadable(true),
       file(recordText(5)), file("hello\n")},
      {"a negative score", [](auto& p) { p.put("record", "velmorintas-record 1\nscore -3\n"); }, 5,
       unreadable(true), file(recordText(5)), file("velmorintas-record 1\nscore -3\n")},
      {"a score beyond int",
       [](auto& p) { p.put("record", "velmorintas-record 1\nscore 2147483648\n"); }, 5,
       unreadable(true), file(recordText(5)), file("velmorintas-record 1\nscore 2147483648\n")},
      {"trailing garbage", [](auto& p) { p.put("record", r15 + "x"); }, 5, unreadable(true),
       file(recordText(5)), file(r15 + "x")},
      {"another program's file", [](auto& p) { p.put("record", "\x89PNG\r\n\x1a\n"); }, 5,
       unreadable(true), file(recordText(5)), file("\x89PNG\r\n\x1a\n")},
      {"a file longer than any record", [&](auto& p) { p.put("record", longFile); }, 5,
       unreadable(true), file(recordText(5)), file(longFile)},
      {"garbage, nothing scored", [](auto& p) { p.put("record", "hello\n"); }, 0, unreadable(),
       "none", file("hello\n")},
      {"garbage with earlier garbage aside",
       [](auto& p) {
         // With record.corrupt already taken, the new garbage stays where it is and the older one
         // is not overwritten. There is then no free place for the record, so 5 is not saved.
         p.put("record", "hello\n");
         p.put("record.corrupt", "old\n");
       },
       5, unreadable(), file("hello\n"), file("old\n")},
      // What is no file at all: left alone, and nothing saved.
      {"a folder",
       [](auto& p) {
         // The folder has to exist before something can be made inside it; put() would do this
         // itself, mkdir does not.
         p.make();
         ::mkdir(p.at("record").c_str(), 0755);
       },
       5, unreadable(), "folder"},
      {"a link to a record elsewhere",
       [](auto& p) {
         // A link's target is resolved from the folder that holds the link, so "../elsewhere" is
         // the file beside the record folder. 20 would beat the 15 in it, so following the link
         // would show up as a changed file.
         p.make();
         writeFile(p.temp / "elsewhere", r15);
         makeLink("../elsewhere", p.at("record"));
       },
       20, unreadable(), "link ../elsewhere", "none", "none", file(r15)},
      {"a link to nothing",
       [](auto& p) {
         // Writing through this link would create the file beside the folder; the row's default
         // for `elsewhere` checks that none appears.
         p.make();
         makeLink("../elsewhere", p.at("record"));
       },
       5, unreadable(), "link ../elsewhere"},
      {"a pipe",
       [](auto& p) {
         // A plain blocking open for reading would wait here for a writer, so the row also shows
         // that the save comes back.
         p.make();
         ::mkfifo(p.at("record").c_str(), 0644);
       },
       5, unreadable(), "pipe"},
      {"a file where the folder should be", [](auto& p) { writeFile(p.folder, "x"); }, 5,
       unreadable(), "none"},
      // The files beside the record.
      {"a link in the lock file's place",
       [](auto& p) {
         // The record can be read but 20 is not stored without the lock. Nothing may appear at the
         // link's target either.
         p.put("record", r15);
         makeLink("../elsewhere", p.at("record.lock"));
       },
       20, unsaved(15), file(r15)},
      {"a link in the temporary file's place",
       [](auto& p) {
         // Here the save succeeds: the link gives way to a real temporary file, and the text it
         // pointed to stays "keep\n".
         p.put("record", r15);
         writeFile(p.temp / "elsewhere", "keep\n");
         makeLink("../elsewhere", p.at("record.new"));
       },
       20, beaten(15), file(recordText(20)), "none", "none", file("keep\n")},
      {"a temporary file left by a save cut short",
       [](auto& p) {
         // Only the heading was written before the cut. The leftover must neither block the next
         // save nor remain after it.
         p.put("record", r15);
         p.put("record.new", "velmorintas-record 1\n");
       },
       20, beaten(15), file(recordText(20))},
      {"a folder in the temporary file's place",
       [](auto& p) {
         // Unlike a leftover file or a link, a folder is not cleared away, so the save gives up
         // and the old record stays.
         p.put("record", r15);
         ::mkdir(p.at("record.new").c_str(), 0755);
       },
       20, unsaved(15), file(r15), "none", "folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new Place for each row, so nothing carries over from the row before.
    Place place;
    c.setUp(place);
    console::setRecordFolder(place.folder);
    EXPECT_EQ(saveRecord(c.score), c.told);
    console::setRecordFolder("");
    EXPECT_EQ(describe(place.at("record")), c.record);
    EXPECT_EQ(describe(place.at("record.corrupt")), c.aside);
    EXPECT_EQ(describe(place.at("record.new")), c.temporary);
    // Looks beside the record folder, where a save that followed a link would have left its mark.
    EXPECT_EQ(describe(place.temp / "elsewhere"), c.elsewhere);
  }
}

// Permission bits do not hold root back, so these saves go through saveAsAnotherUser(), while the
// set-up and the checks stay in this process.
TEST(RecordFiles, WhatPermissionsForbid) {
  const struct {
    const char* what;
    std::function<void(const Place&)> setUp;
    int score;
    RecordResult told;
    std::string record;
  } cases[] = {
      {"a record no one may read",
       [](auto& p) {
         // The text has to be written first, as the mode set next takes away the right to open the
         // file.
         p.put("record", r15);
         ::chmod(p.at("record").c_str(), 0);
       },
       20, unreadable(), file(r15)},
      {"a read-only folder",
       [](auto& p) {
         // 0555 allows listing and entering the folder but not creating files in it: the 15 can be
         // read, the 20 cannot be stored.
         p.put("record", r15);
         ::chmod(p.folder.c_str(), 0555);
       },
       20, unsaved(15), file(r15)},
      {"a read-only folder, nothing better to keep",
       [](auto& p) {
         // The same folder as in the row above, but 12 does not beat 15. There is nothing to
         // store, so the player is told best(15) and not that saving failed.
         p.put("record", r15);
         ::chmod(p.folder.c_str(), 0555);
       },
       12, best(15), file(r15)},
      {"a read-only home", [](auto& p) { ::chmod(p.temp.str().c_str(), 0555); }, 3, unsaved(0),
       "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The temporary folder is opened to 0755 so that another user can pass through it. This has to
    // come before setUp, because the read-only home row sets the same folder to 0555.
    Place place;
    ::chmod(place.temp.str().c_str(), 0755);
    c.setUp(place);
    console::setRecordFolder(place.folder);
    // The child inherits the folder set above through the fork, so clearing it here afterwards
    // does not affect the save.
    std::optional<RecordResult> told = saveAsAnotherUser(c.score);
    console::setRecordFolder("");
    // Skips the rest of the test, not just this row.
    if (!told) GTEST_SKIP() << "no other user to save as";
    EXPECT_EQ(*told, c.told);
    EXPECT_EQ(describe(place.at("record")), c.record);
    EXPECT_EQ(describe(place.at("record.new")), "none");
  }
}

// An absolute XDG_STATE_HOME wins; otherwise HOME is used, provided it is absolute and an existing
// folder. Extra slashes at the end are dropped: "/var/state//" gives "/var/state/velmorintas", and
// "/" gives "/velmorintas" with a single slash.
TEST(RecordFiles, FolderFromTheEnvironment) {
  TempFolder home;
  // An absolute path that exists but is no folder, for the row that sets HOME to it.
  writeFile(home / "a-file", "");
  const struct {
    // nullopt removes the variable from the environment, which is a different case from setting it
    // to an empty value.
    std::optional<std::string> state;
    std::optional<std::string> home;
    std::string folder;
  } cases[] = {
      {"/var/state", home.str(), "/var/state/velmorintas"},
      {"/var/state//", home.str(), "/var/state/velmorintas"},
      {"/", home.str(), "/velmorintas"},
      {"var/state", home.str(), home / ".local/state/velmorintas"},  // relative: ignored
      {"", home.str(), home / ".local/state/velmorintas"},
      {std::nullopt, home.str(), home / ".local/state/velmorintas"},
      {std::nullopt, home.str() + "/", home / ".local/state/velmorintas"},
      {std::nullopt, std::nullopt, ""},
      {std::nullopt, "", ""},
      {std::nullopt, "relative/home", ""},
      {std::nullopt, home / "missing", ""},
      {std::nullopt, home / "a-file", ""},
      {"relative", home / "missing", ""},
  };
  // Copies the value, because the pointer from getenv may no longer hold once setenv changes the
  // variable.
  auto saved = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  auto set = [](const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  };
  // The environment is shared by the whole process, so both values are put back after the loop.
  // The loop uses EXPECT, not ASSERT, so that a mismatch still reaches that point.
  std::optional<std::string> state = saved("XDG_STATE_HOME");
  std::optional<std::string> homeValue = saved("HOME");
  for (const auto& c : cases) {
    set("XDG_STATE_HOME", c.state);
    set("HOME", c.home);
    EXPECT_EQ(console::recordFolderFromEnvironment(), c.folder)
        << "XDG_STATE_HOME " << c.state.value_or("unset") << ", HOME " << c.home.value_or("unset");
  }
  set("XDG_STATE_HOME", state);
  set("HOME", homeValue);
}

TEST_F(Record, FoldersMissingAreMadePrivate) {
  // Not created here, so the save has three levels to make: state, deeper and velmorintas.
  std::string state = place.temp / "state";
  console::setRecordFolder(state + "/deeper/velmorintas");
  EXPECT_EQ(saveRecord(4), beaten(0));
  EXPECT_EQ(describe(state + "/deeper/velmorintas/record"), file(recordText(4)));
  // Every level made has to be private, not only the innermost.
  for (std::string made : {state, state + "/deeper", state + "/deeper/velmorintas"}) {
    struct stat status;
    ASSERT_EQ(::stat(made.c_str(), &status), 0) << made;
    // The mask drops the file type bits that st_mode also holds, leaving the permissions.
    EXPECT_EQ(status.st_mode & 0777, 0700u) << made;
  }
  EXPECT_EQ(console::recordPath(), state + "/deeper/velmorintas/record");
}

TEST_F(Record, RecordsFollowEachOtherAcrossGames) {
  const struct {
    int score;
    // `best` is the record before the game: 3 beats 0, 2 falls short, a second 3 only equals it, 9
    // beats 3, and 0 leaves the 9.
    RecordResult told;
  } games[] = {{3, beaten(0)}, {2, best(3)}, {3, best(3)}, {9, beaten(3)}, {0, best(9)}};
  for (auto game : games) {
    EXPECT_EQ(saveRecord(game.score), game.told) << game.score;
  }
  EXPECT_EQ(record(), file(recordText(9)));
}

namespace {

// Global because the hook is given nothing but the step. It is set in the child after the fork, so
// the parent's copy does not change.
RecordStep killAt;

void killAtStep(RecordStep step) {
  // SIGKILL cannot be caught, so no destructor or clean-up runs. What was already written stays
  // with the system, so this stands for a killed process, not for a power cut.
  if (step == killAt) ::raise(SIGKILL);
}

// Saves `score` in a child process that is killed when the save reaches `step`; true when it
// was.
bool saveKilledAt(RecordStep step, int score) {
  pid_t pid = ::fork();
  if (pid == 0) {
    killAt = step;
    // Installed in the child only; the parent's later save of 11 runs without it.
    console::setRecordStepHook(killAtStep);
    saveRecord(score);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // False when the child reached _exit, which means the save finished without passing `step`.
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// In the order a save passes them. The test below compares steps with < and >=, so the enumerators
// have to keep this order, and a new step is tested only once it is listed here.
const RecordStep allSteps[] = {
    RecordStep::locked,        RecordStep::read,           RecordStep::keptAside,
    RecordStep::tempCreated,   RecordStep::headingWritten, RecordStep::written,
    RecordStep::flushed,       RecordStep::closed,         RecordStep::renamed,
    RecordStep::folderFlushed,
};

}  // namespace

// Kills a save of 9 at each step from each start, checks what is on disk, then saves 11 over it to
// see that the next game recovers.
TEST(RecordKilled, AtEveryStepTheOldRecordOrTheNewIsWhole) {
  const struct {
    const char* what;
    std::optional<std::string> before;  // the record file, none when missing
    bool corrupt;
  } starts[] = {
      {"no record", std::nullopt, false},
      {"a record", recordText(5), false},
      {"a corrupt record", "velmorintas-record 1\nscore 5", true},
  };
  for (const auto& start : starts) {
    for (RecordStep step : allSteps) {
      SCOPED_TRACE(std::string(start.what) + ", killed at step " +
                   std::to_string(static_cast<int>(step)));
      Place place;
      // With no record to put, the folder is missing too, and the killed save has to make it
      // first.
      if (start.before) place.put("record", *start.before);
      console::setRecordFolder(place.folder);
      bool killed = saveKilledAt(step, 9);
      // Only a corrupt record is moved aside; without that step the save ends whole.
      EXPECT_EQ(killed, step != RecordStep::keptAside || start.corrupt);

      // What the record's place holds if the kill comes before the rename; a corrupt start is
      // worked out below.
      std::string old = start.before && !start.corrupt ? file(*start.before) : "none";
      std::string aside = "none";
      if (start.corrupt) {
        // Garbage stays in place for a kill at `locked` or `read`. From `keptAside` on it is in
        // record.corrupt and the record's place is empty: killed at `tempCreated`, the record is
        // "none".
        bool moved = step >= RecordStep::keptAside;
        old = moved ? "none" : file(*start.before);
        aside = moved ? file(*start.before) : "none";
      }
      // The rename is the turning point: before it the old state is expected, from it on the new
      // record of 9. A save that was not killed also ends with 9.
      EXPECT_EQ(describe(place.at("record")),
                killed && step < RecordStep::renamed ? old : file(recordText(9)));
      EXPECT_EQ(describe(place.at("record.corrupt")), aside);

      // The next game finds the lock free, and clears what the killed save left.
      RecordResult next = saveRecord(11);
      // 11 beats whatever is there: nothing, 5 or 9. `best` and `unreadable` are not compared
      // because they depend on how far the killed save got.
      EXPECT_TRUE(next.beaten);
      EXPECT_FALSE(next.unsaved);
      EXPECT_EQ(describe(place.at("record")), file(recordText(11)));
      EXPECT_EQ(describe(place.at("record.new")), "none");
      // The garbage ends up aside whichever save moved it, the killed one or this one.
      EXPECT_EQ(describe(place.at("record.corrupt")), start.corrupt ? file(*start.before) : "none");
      console::setRecordFolder("");
    }
  }
}

namespace {

// Runs a save of `score` in a child process that ends with status 0 when the score beat the
// record, 1 when it did not, 2 when the record could not be read or saved. Given a pipe, the
// save starts once the pipe is closed.
pid_t saveInChild(int score, const int* start = nullptr) {
  // Returns at once in the parent, which can then start a second save and must collect each child
  // with exitStatus().
  pid_t pid = ::fork();
  if (pid == 0) {
    char byte;
    // The read below returns only when no process holds the writing end, so the child has to close
    // its inherited copy or it would wait for itself. The end of the pipe reads as 0, which is the
    // signal to go; only an error gives status 3.
    if (start) {
      ::close(start[1]);
      if (::read(start[0], &byte, 1) < 0) ::_exit(3);
    }
    RecordResult result = saveRecord(score);
    ::_exit(result.unreadable || result.unsaved ? 2 : result.beaten ? 0 : 1);
  }
  return pid;
}

// Waits for the child and reaps it. A child that was killed gives -1, which matches none of the
// statuses the tests accept.
int exitStatus(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Global because the hook takes no data of its own, and opened before the fork so that both
// processes share them. This one runs from the save to the test, `resume` from the test to the
// save.
int pausedSignal[2];
int resume[2];

// Tells the test that the save has read the record, and waits for its word to go on.
void pauseAfterReading(RecordStep step) {
  // The hook is called at other steps as well; pausing at this one stops the save between reading
  // the old record and writing the new.
  if (step != RecordStep::read) return;
  char byte = 0;
  // The byte's value means nothing, only its arrival does. The results are stored just to quiet
  // warnings about ignoring them.
  [[maybe_unused]] ssize_t n = ::write(pausedSignal[1], &byte, 1);
  n = ::read(resume[0], &byte, 1);
}

}  // namespace

TEST_F(Record, TwoGamesEndingAtOnceKeepTheLarger) {
  // How the two saves interleave is up to the scheduler, so one round proves little.
  for (int round = 1; round <= 40; ++round) {
    // Both scores beat the round before: round 1 saves 11 and 12, round 2 saves 21 and 22. So the
    // higher one beats the record in either order, while the lower one does so only if it gets in
    // first.
    int low = 10 * round + 1;
    int high = 10 * round + 2;
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    // Which one starts first changes from round to round.
    int first = round % 2 ? low : high;
    // Odd rounds fork the lower score first (11, then 12), even rounds the higher (22, then 21).
    int second = round % 2 ? high : low;
    pid_t firstPid = saveInChild(first, start);
    pid_t secondPid = saveInChild(second, start);
    ::close(start[0]);
    ::close(start[1]);  // both go at once
    int firstStatus = exitStatus(firstPid);
    int secondStatus = exitStatus(secondPid);
    // Maps the statuses from starting order back to scores.
    int highStatus = first == high ? firstStatus : secondStatus;
    int lowStatus = first == high ? secondStatus : firstStatus;
    EXPECT_EQ(highStatus, 0) << "round " << round;
    // Coming second to the lock is no error: 2 would mean that the save gave up instead of
    // waiting.
    EXPECT_TRUE(lowStatus == 0 || lowStatus == 1) << "round " << round << ": " << lowStatus;
    // Stops the test on a mismatch, since the next round counts on this record being in place.
    ASSERT_EQ(record(), file(recordText(high))) << "round " << round;
  }
}

TEST_F(Record, ASaveWaitsForTheOneThatHasReadTheRecord) {
  place.put("record", recordText(10));
  ASSERT_EQ(::pipe(pausedSignal), 0);
  ASSERT_EQ(::pipe(resume), 0);
  // Set only around the first fork: that child keeps its inherited copy of the hook, and the
  // second save runs without a pause.
  console::setRecordStepHook(pauseAfterReading);
  pid_t first = saveInChild(21);
  console::setRecordStepHook(nullptr);
  char byte;
  // Blocks until the first save has read the 10, so the second one is sure to start after that.
  ASSERT_EQ(::read(pausedSignal[0], &byte, 1), 1);

  // Had the second save not waited for the lock, it would have read 10 and written 22 by now,
  // and the first, going on, would write 21 over it.
  pid_t second = saveInChild(22);
  int status = 0;
  ::poll(nullptr, 0, 300);
  // After 300 ms, WNOHANG gives 0 for a child still running and its pid for one that has ended,
  // which is then reaped as well.
  bool secondEndedEarly = ::waitpid(second, &status, WNOHANG) == second;
  EXPECT_FALSE(secondEndedEarly) << "the second save went on while the first held the lock";
  // Lets the first save go on: it stores 21 over 10 and frees the lock for the second.
  ASSERT_EQ(::write(resume[1], &byte, 1), 1);
  EXPECT_EQ(exitStatus(first), 0);
  // A child already reaped above cannot be waited for again.
  if (!secondEndedEarly) {
    EXPECT_EQ(exitStatus(second), 0);
  }
  // 22 was saved after 21, so neither save undid the other.
  EXPECT_EQ(record(), file(recordText(22)));
  for (int fd : {pausedSignal[0], pausedSignal[1], resume[0], resume[1]}) ::close(fd);
}
