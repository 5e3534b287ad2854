// SPDX-License-Identifier: MIT
// The record kept between runs on a POSIX system: where the environment puts it, files in its
// place that are no record, saves killed at every step, and games ending at once.
#include "record/record.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/held_lock.h"
#include "support/temp_folder.h"

using record::recordText;

void PrintTo(const RecordResult& r, std::ostream* os) {
  *os << "{best " << r.best << (r.beaten ? ", beaten" : "") << (r.unreadable ? ", unreadable" : "")
      << (r.unsaved ? ", unsaved" : "") << "}";
}

namespace {

RecordResult best(int score) {
  RecordResult result;
  result.best = score;
  return result;
}

RecordResult beaten(int previous) {
  RecordResult result = best(previous);
  result.beaten = true;
  return result;
}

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

// A link at `path` to `target`; a case that cannot make it fails, and the test ends there: a
// case's set-up looks for that once it is done.
void makeLink(const std::string& target, const std::string& path) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

// What is at `path`: "none", "folder", "pipe", "link TARGET", or "file " and the text.
std::string describe(const std::string& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return "none";
  if (S_ISDIR(status.st_mode)) return "folder";
  if (S_ISFIFO(status.st_mode)) return "pipe";
  if (S_ISLNK(status.st_mode)) {
    char target[4096];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    return "link " + std::string(target, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return "file " + text.str();
}

std::string file(const std::string& text) {
  return "file " + text;
}

// A record folder, not made yet, in a temporary folder of its own.
struct Place {
  TempFolder temp;
  std::string folder = temp / "velmorintas";

  std::string at(const std::string& name) const { return folder + "/" + name; }
  void make() const { ::mkdir(folder.c_str(), 0755); }
  void put(const std::string& name, const std::string& text) const {
    make();
    writeFile(at(name), text);
  }
};

class Record : public ::testing::Test {
 protected:
  Place place;

  void SetUp() override { record::setRecordFolder(place.folder); }
  void TearDown() override { record::setRecordFolder(""); }
  std::string record() const { return describe(place.at("record")); }
};

// Saves in a child process; one that runs as root first becomes another user, for whom
// permissions count. None when that cannot be done: no such user, or `reach`, the folder that
// holds the record's place, closed to that user by a folder above it (a clone of the game in a
// home that only its owner may enter), where the save would tell only that it cannot read.
std::optional<RecordResult> saveAsAnotherUser(int score, const std::string& reach) {
  int pipe[2];
  if (::pipe(pipe) != 0) return std::nullopt;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe[0]);
    if (::geteuid() == 0) {
      const gid_t nobody = 65534;
      if (::setgroups(1, &nobody) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
        ::_exit(1);
      }
    }
    if (::access(reach.c_str(), X_OK) != 0) ::_exit(1);
    RecordResult result = saveRecord(score);
    ::_exit(::write(pipe[1], &result, sizeof result) == sizeof result ? 0 : 1);
  }
  ::close(pipe[1]);
  RecordResult result;
  bool whole = ::read(pipe[0], &result, sizeof result) == sizeof result;
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return result;
}

const std::string r15 = recordText(15);

}  // namespace

TEST(RecordFiles, WhatIsInTheRecordsPlaceAndWhatThePlayerIsTold) {
  const std::string longFile = r15 + std::string(100'000, ' ');
  const struct {
    const char* what;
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
         p.put("record", "hello\n");
         p.put("record.corrupt", "old\n");
       },
       5, unreadable(), file("hello\n"), file("old\n")},
      {"garbage with a link to nothing where it would be kept aside",
       [](auto& p) {
         p.put("record", "hello\n");
         makeLink("../elsewhere", p.at("record.corrupt"));
       },
       5, unreadable(), file("hello\n"), "link ../elsewhere"},
      {"garbage with a link to a file where it would be kept aside",
       [](auto& p) {
         p.put("record", "hello\n");
         writeFile(p.temp / "elsewhere", "keep\n");
         makeLink("../elsewhere", p.at("record.corrupt"));
       },
       5, unreadable(), file("hello\n"), "link ../elsewhere", "none", file("keep\n")},
      // What is no file at all: left alone, and nothing saved.
      {"a folder",
       [](auto& p) {
         p.make();
         ::mkdir(p.at("record").c_str(), 0755);
       },
       5, unreadable(), "folder"},
      {"a link to a record elsewhere",
       [](auto& p) {
         p.make();
         writeFile(p.temp / "elsewhere", r15);
         makeLink("../elsewhere", p.at("record"));
       },
       20, unreadable(), "link ../elsewhere", "none", "none", file(r15)},
      {"a link to nothing",
       [](auto& p) {
         p.make();
         makeLink("../elsewhere", p.at("record"));
       },
       5, unreadable(), "link ../elsewhere"},
      {"a pipe",
       [](auto& p) {
         p.make();
         ::mkfifo(p.at("record").c_str(), 0644);
       },
       5, unreadable(), "pipe"},
      {"a file where the folder should be", [](auto& p) { writeFile(p.folder, "x"); }, 5,
       unreadable(), "none"},
      // The files beside the record.
      {"a link in the lock file's place",
       [](auto& p) {
         p.put("record", r15);
         makeLink("../elsewhere", p.at("record.lock"));
       },
       20, unsaved(15), file(r15)},
      {"garbage with a link in the lock file's place: no lock, so nothing moved",
       [](auto& p) {
         p.put("record", "hello\n");
         makeLink("../elsewhere", p.at("record.lock"));
       },
       5, unreadable(), file("hello\n")},
      {"a link in the temporary file's place",
       [](auto& p) {
         p.put("record", r15);
         writeFile(p.temp / "elsewhere", "keep\n");
         makeLink("../elsewhere", p.at("record.new"));
       },
       20, beaten(15), file(recordText(20)), "none", "none", file("keep\n")},
      {"a temporary file left by a save cut short",
       [](auto& p) {
         p.put("record", r15);
         p.put("record.new", "velmorintas-record 1\n");
       },
       20, beaten(15), file(recordText(20))},
      {"a folder in the temporary file's place",
       [](auto& p) {
         p.put("record", r15);
         ::mkdir(p.at("record.new").c_str(), 0755);
       },
       20, unsaved(15), file(r15), "none", "folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Place place;
    c.setUp(place);
    if (HasFatalFailure()) return;  // a case not set up tells nothing
    record::setRecordFolder(place.folder);
    EXPECT_EQ(saveRecord(c.score), c.told);
    record::setRecordFolder("");
    EXPECT_EQ(describe(place.at("record")), c.record);
    EXPECT_EQ(describe(place.at("record.corrupt")), c.aside);
    EXPECT_EQ(describe(place.at("record.new")), c.temporary);
    EXPECT_EQ(describe(place.temp / "elsewhere"), c.elsewhere);
  }
}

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
         p.put("record", r15);
         ::chmod(p.at("record").c_str(), 0);
       },
       20, unreadable(), file(r15)},
      {"a read-only folder",
       [](auto& p) {
         p.put("record", r15);
         ::chmod(p.folder.c_str(), 0555);
       },
       20, unsaved(15), file(r15)},
      {"a read-only folder, nothing better to keep",
       [](auto& p) {
         p.put("record", r15);
         ::chmod(p.folder.c_str(), 0555);
       },
       12, best(15), file(r15)},
      {"a read-only home", [](auto& p) { ::chmod(p.temp.str().c_str(), 0555); }, 3, unsaved(0),
       "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Place place;
    ::chmod(place.temp.str().c_str(), 0755);
    c.setUp(place);
    record::setRecordFolder(place.folder);
    std::optional<RecordResult> told = saveAsAnotherUser(c.score, place.temp.str());
    record::setRecordFolder("");
    if (!told) {
      GTEST_SKIP() << "no other user to save as, or the temporary folder " << place.temp.str()
                   << " is closed to other users";
    }
    EXPECT_EQ(*told, c.told);
    EXPECT_EQ(describe(place.at("record")), c.record);
    EXPECT_EQ(describe(place.at("record.new")), "none");
  }
}

TEST(RecordFiles, FolderFromTheEnvironment) {
  TempFolder home;
  writeFile(home / "a-file", "");
  const struct {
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
  std::optional<std::string> state = saved("XDG_STATE_HOME");
  std::optional<std::string> homeValue = saved("HOME");
  for (const auto& c : cases) {
    set("XDG_STATE_HOME", c.state);
    set("HOME", c.home);
    EXPECT_EQ(record::recordFolderFromEnvironment(), c.folder)
        << "XDG_STATE_HOME " << c.state.value_or("unset") << ", HOME " << c.home.value_or("unset");
  }
  set("XDG_STATE_HOME", state);
  set("HOME", homeValue);
}

TEST_F(Record, FoldersMissingAreMadePrivate) {
  std::string state = place.temp / "state";
  record::setRecordFolder(state + "/deeper/velmorintas");
  EXPECT_EQ(saveRecord(4), beaten(0));
  EXPECT_EQ(describe(state + "/deeper/velmorintas/record"), file(recordText(4)));
  for (std::string made : {state, state + "/deeper", state + "/deeper/velmorintas"}) {
    struct stat status;
    ASSERT_EQ(::stat(made.c_str(), &status), 0) << made;
    EXPECT_EQ(status.st_mode & 0777, 0700u) << made;
  }
  EXPECT_EQ(record::recordPath(), state + "/deeper/velmorintas/record");
}

TEST_F(Record, RecordsFollowEachOtherAcrossGames) {
  const struct {
    int score;
    RecordResult told;
  } games[] = {{3, beaten(0)}, {2, best(3)}, {3, best(3)}, {9, beaten(3)}, {0, best(9)}};
  for (auto game : games) {
    EXPECT_EQ(saveRecord(game.score), game.told) << game.score;
  }
  EXPECT_EQ(record(), file(recordText(9)));
}

// A game that keeps nothing takes no lock, and leaves no lock file in the record's folder.
TEST(RecordFiles, NothingKeptLeavesNoLockFile) {
  const struct {
    const char* what;
    std::function<void(const Place&)> setUp;
    int score;
  } cases[] = {
      {"no record yet, nothing scored", [](auto&) {}, 0},
      {"a lower score", [](auto& p) { p.put("record", r15); }, 12},
      {"an equal score", [](auto& p) { p.put("record", r15); }, 15},
      {"a folder in the record's place",
       [](auto& p) {
         p.make();
         ::mkdir(p.at("record").c_str(), 0755);
       },
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Place place;
    c.setUp(place);
    record::setRecordFolder(place.folder);
    RecordResult result = saveRecord(c.score);
    record::setRecordFolder("");
    EXPECT_FALSE(result.beaten);
    EXPECT_EQ(describe(place.at("record.lock")), "none");
  }
}

// Watching a program's calls from outside by preloading a library of our own is Linux's way.
#ifdef __linux__

namespace {

// A save run as a program of its own, watched from outside: the calls it made on the record's
// folder, in order, and whether it was killed after the last of them.
struct WatchedSave {
  bool killed = false;
  int status = -1;
  std::vector<std::string> calls;

  bool made(const std::string& call) const {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  // Where `call` first comes among the calls; the number of calls when it never does.
  std::size_t first(const std::string& call) const {
    return static_cast<std::size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
  }
  std::size_t last(const std::string& call) const {
    auto found = std::find(calls.rbegin(), calls.rend(), call);
    return found == calls.rend() ? calls.size()
                                 : static_cast<std::size_t>(calls.rend() - found - 1);
  }
};

// Starts a save of `score` in `place` with the record's calls watched, killed after call
// `killAt` (counted from 1) unless it is 0, on a file system that refuses locks when asked, with
// the calls `failing` names made to fail (as RECORD_CALLS_FAIL has it); its pid.
pid_t startWatched(const Place& place, int score, int killAt = 0, bool locksRefused = false,
                   const std::string& failing = "") {
  std::string log = place.temp / "calls.log";
  std::remove(log.c_str());
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("LD_PRELOAD", VELMORINTAS_RECORD_CALLS, 1);
    ::setenv("RECORD_CALLS_FOLDER", place.folder.c_str(), 1);
    ::setenv("RECORD_CALLS_LOG", log.c_str(), 1);
    ::setenv("RECORD_CALLS_KILL_AT", std::to_string(killAt).c_str(), 1);
    if (locksRefused) ::setenv("RECORD_CALLS_NO_LOCKS", "1", 1);
    if (!failing.empty()) ::setenv("RECORD_CALLS_FAIL", failing.c_str(), 1);
    std::string saved = std::to_string(score);
    ::execl(VELMORINTAS_RECORD_SAVER, VELMORINTAS_RECORD_SAVER, place.folder.c_str(), saved.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

std::vector<std::string> callsMade(const Place& place) {
  std::vector<std::string> calls;
  std::ifstream log(place.temp / "calls.log");
  for (std::string line; std::getline(log, line);) calls.push_back(line);
  return calls;
}

// Waits for the save started by startWatched to end; how it ended and the calls it made.
WatchedSave finishWatched(const Place& place, pid_t pid) {
  WatchedSave save;
  int status = 0;
  ::waitpid(pid, &status, 0);
  save.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  save.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  save.calls = callsMade(place);
  return save;
}

WatchedSave saveWatched(const Place& place, int score, int killAt = 0, bool locksRefused = false,
                        const std::string& failing = "") {
  return finishWatched(place, startWatched(place, score, killAt, locksRefused, failing));
}

std::string listed(const std::vector<std::string>& calls) {
  std::string list;
  for (const std::string& call : calls) list += "\n  " + call;
  return list;
}

}  // namespace

// Killed after each call it makes on the record's folder, as a crash would stop it, a save
// leaves the old record or the new one, whole, and the next game's save clears what it left.
TEST(RecordKilled, AfterEveryCallTheOldRecordOrTheNewIsWhole) {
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
    bool cutAWrite = false;
    int at = 1;
    for (; at < 100; ++at) {
      Place place;
      if (start.before) place.put("record", *start.before);
      WatchedSave save = saveWatched(place, 9, at);
      if (!save.killed) {
        EXPECT_EQ(save.status, start.corrupt ? 2 : 0) << start.what;
        break;
      }
      ASSERT_FALSE(save.calls.empty());
      SCOPED_TRACE(std::string(start.what) + ", killed after call " + std::to_string(at) + ": " +
                   save.calls.back());
      cutAWrite = cutAWrite || save.calls.back().starts_with("write (cut short)");
      bool replaced = save.made("rename record.new record");
      bool movedAside = save.made("rename record record.corrupt");
      std::string old = start.before && !movedAside ? file(*start.before) : "none";
      EXPECT_EQ(describe(place.at("record")), replaced ? file(recordText(9)) : old);
      EXPECT_EQ(describe(place.at("record.corrupt")), movedAside ? file(*start.before) : "none");

      record::setRecordFolder(place.folder);
      RecordResult next = saveRecord(11);
      record::setRecordFolder("");
      EXPECT_TRUE(next.beaten);
      EXPECT_FALSE(next.unsaved);
      EXPECT_EQ(describe(place.at("record")), file(recordText(11)));
      EXPECT_EQ(describe(place.at("record.new")), "none");
      EXPECT_EQ(describe(place.at("record.corrupt")), start.corrupt ? file(*start.before) : "none");
    }
    EXPECT_LT(at, 100) << start.what << ": the save never ended";
    EXPECT_TRUE(cutAWrite) << start.what << ": no write of the new record was cut short";
  }
}

// Only a power cut shows what a kill cannot: the new record must be on the disk before it
// replaces the old, and the replacement on the disk before the save ends.
TEST(RecordKilled, TheNewRecordIsOnTheDiskBeforeItReplacesTheOld) {
  Place place;
  place.put("record", recordText(5));
  WatchedSave save = saveWatched(place, 9);
  ASSERT_EQ(save.status, 0);
  std::string calls;
  for (const std::string& call : save.calls) calls += "\n  " + call;
  SCOPED_TRACE("the calls:" + calls);
  std::size_t written = save.last("write record.new");
  std::size_t flushed = save.first("fsync record.new");
  std::size_t closed = save.first("close record.new");
  std::size_t renamed = save.first("rename record.new record");
  std::size_t folderFlushed = save.last("fsync .");
  ASSERT_LT(written, save.calls.size());
  EXPECT_LT(written, flushed);
  EXPECT_LT(flushed, closed);
  EXPECT_LT(closed, renamed);
  EXPECT_LT(renamed, save.calls.size());
  EXPECT_LT(renamed, folderFlushed);
  EXPECT_LT(folderFlushed, save.calls.size());
}

// A file that is no record moved aside is on the disk before the save ends, whether a new
// record follows it or not.
TEST(RecordCalls, AFileMovedAsideIsOnTheDiskBeforeTheSaveEnds) {
  for (int score : {0, 9}) {
    Place place;
    place.put("record", "hello\n");
    WatchedSave save = saveWatched(place, score);
    SCOPED_TRACE("score " + std::to_string(score) + ", the calls:" + listed(save.calls));
    EXPECT_EQ(save.status, 2);
    std::size_t moved = save.first("rename record record.corrupt");
    ASSERT_LT(moved, save.calls.size());
    EXPECT_LT(moved, save.last("fsync ."));
    EXPECT_LT(save.last("fsync ."), save.calls.size());
  }
}

// A file system that refuses locks (one without a lock service) ends the save at once, with no
// second try: the better score unsaved, and nothing moved or written without the lock.
TEST(RecordCalls, AFileSystemThatRefusesLocksEndsTheSaveAtOnce) {
  const struct {
    const char* what;
    std::string before;
    int score;
  } cases[] = {
      {"a better score", recordText(10), 22},
      {"a file that is no record", "hello\n", 5},
  };
  for (const auto& c : cases) {
    Place place;
    place.put("record", c.before);
    WatchedSave save = saveWatched(place, c.score, 0, true);
    SCOPED_TRACE(std::string(c.what) + ", the calls:" + listed(save.calls));
    EXPECT_EQ(save.status, 2) << "told it could not be saved";
    EXPECT_EQ(std::count(save.calls.begin(), save.calls.end(), "lock record.lock failed"), 1);
    EXPECT_EQ(describe(place.at("record")), file(c.before));
    EXPECT_EQ(describe(place.at("record.corrupt")), "none");
    EXPECT_EQ(describe(place.at("record.new")), "none");
  }
}

// A call that fails for another reason than the file missing (the disk's I/O error, a folder
// closed to the player, links in a loop) says nothing of what is there: nothing is taken for
// missing, so nothing is moved over what may be there, nor written over a record that could not
// be read. A call made to fail with "no such file" shows that the failure alone decides.
TEST(RecordCalls, AFailureOtherThanNoSuchFileIsNoMissingFile) {
  const struct {
    const char* call;  // the call that fails, and on which file
    int error;
    std::string before;  // the record file
    int score;
    int status;  // the save's: 0 beaten, 1 not, 2 unreadable or unsaved
    std::string record;
    std::string aside = "none";
    std::optional<std::string> asideBefore = std::nullopt;  // record.corrupt, none when missing
  } cases[] = {
      {"lstat record.corrupt", EIO, "hello\n", 5, 2, file("hello\n")},
      {"lstat record.corrupt", EIO, "hello\n", 5, 2, file("hello\n"), file("old\n"), "old\n"},
      {"lstat record.corrupt", EACCES, "hello\n", 5, 2, file("hello\n")},
      {"lstat record.corrupt", ELOOP, "hello\n", 5, 2, file("hello\n")},
      {"lstat record.corrupt", ENOENT, "hello\n", 5, 2, file(recordText(5)), file("hello\n")},
      {"open record", EIO, r15, 20, 2, file(r15)},
      {"open record", EACCES, r15, 20, 2, file(r15)},
      {"open record", ENOENT, r15, 20, 0, file(recordText(20))},
      {"rename record", EIO, "hello\n", 5, 2, file("hello\n")},
  };
  for (const auto& c : cases) {
    std::string failing = std::string(c.call) + " " + std::to_string(c.error);
    Place place;
    place.put("record", c.before);
    if (c.asideBefore) place.put("record.corrupt", *c.asideBefore);
    WatchedSave save = saveWatched(place, c.score, 0, false, failing);
    SCOPED_TRACE(failing + " (" + std::strerror(c.error) + "), the calls:" + listed(save.calls));
    ASSERT_TRUE(std::any_of(save.calls.begin(), save.calls.end(), [&](const std::string& call) {
      return call.starts_with(std::string(c.call) + " ") && call.ends_with(" failed");
    })) << "the call never made";
    EXPECT_EQ(save.status, c.status);
    EXPECT_EQ(describe(place.at("record")), c.record);
    EXPECT_EQ(describe(place.at("record.corrupt")), c.aside);
    EXPECT_EQ(describe(place.at("record.new")), "none");
  }
}

// Another game holding the lock may be writing the record: a save with something to write waits
// for it, and goes by the record as it reads it once it has the lock. The other game writes only
// once the save has been seen trying the lock and finding it taken.
TEST_F(Record, ASaveWaitsForTheLockBeforeReadingTheRecord) {
  place.put("record", recordText(10));
  HeldLock lock(place.folder);
  ASSERT_TRUE(lock.held());

  pid_t waiting = startWatched(place, 22);
  auto triedTheLock = [&] {
    std::vector<std::string> calls = callsMade(place);
    return std::find(calls.begin(), calls.end(), "lock record.lock failed") != calls.end();
  };
  bool ended = false;
  while (!triedTheLock() && !ended) {
    ended = ::waitpid(waiting, nullptr, WNOHANG) == waiting;
    ::poll(nullptr, 0, 5);
  }
  ASSERT_FALSE(ended) << "the save ended without waiting for the lock another held";
  // The other game writes its better score, then lets the lock go.
  writeFile(place.at("record"), recordText(30));
  lock.letGo();
  WatchedSave save = finishWatched(place, waiting);
  std::string calls;
  for (const std::string& call : save.calls) calls += "\n  " + call;
  SCOPED_TRACE("the calls:" + calls);
  // It may look at the record before, to know whether it has anything to write; the record it
  // goes by is the one read once it has the lock.
  EXPECT_LT(save.first("lock record.lock"), save.last("open record"));
  EXPECT_EQ(save.status, 1) << "22 is no record beside 30";
  EXPECT_EQ(record(), file(recordText(30)));
}

#endif

namespace {

// Runs a save of `score` in a child process that ends with status 0 when the score beat the
// record, 1 when it did not, 2 when the record could not be read or saved. Given a pipe, the
// save starts once the pipe is closed.
pid_t saveInChild(int score, const int* start = nullptr) {
  pid_t pid = ::fork();
  if (pid == 0) {
    char byte;
    if (start) {
      ::close(start[1]);
      if (::read(start[0], &byte, 1) < 0) ::_exit(3);
    }
    RecordResult result = saveRecord(score);
    ::_exit(result.unreadable || result.unsaved ? 2 : result.beaten ? 0 : 1);
  }
  return pid;
}

int exitStatus(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// As exitStatus; none when the process has not ended within `ms`, and it is then killed.
std::optional<int> exitStatusWithin(pid_t pid, int ms) {
  for (int waited = 0; waited < ms; waited += 10) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::poll(nullptr, 0, 10);
  }
  ::kill(pid, SIGKILL);
  exitStatus(pid);
  return std::nullopt;
}

}  // namespace

TEST_F(Record, TwoGamesEndingAtOnceKeepTheLarger) {
  for (int round = 1; round <= 40; ++round) {
    int low = 10 * round + 1;
    int high = 10 * round + 2;
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    // Which one starts first changes from round to round.
    int first = round % 2 ? low : high;
    int second = round % 2 ? high : low;
    pid_t firstPid = saveInChild(first, start);
    pid_t secondPid = saveInChild(second, start);
    ::close(start[0]);
    ::close(start[1]);  // both go at once
    int firstStatus = exitStatus(firstPid);
    int secondStatus = exitStatus(secondPid);
    int highStatus = first == high ? firstStatus : secondStatus;
    int lowStatus = first == high ? secondStatus : firstStatus;
    EXPECT_EQ(highStatus, 0) << "round " << round;
    EXPECT_TRUE(lowStatus == 0 || lowStatus == 1) << "round " << round << ": " << lowStatus;
    ASSERT_EQ(record(), file(recordText(high))) << "round " << round;
  }
}

// Another game holding the lock may be writing the record: a save with something to write waits
// for it, and goes by the record as it reads it once it has the lock. A game that never lets it go
// (stopped mid-save, say) is waited for a few seconds only: the save then ends, the better score
// unsaved, the record as it was.
TEST(RecordLock, ASaveWaitsForTheLockBeforeReadingTheRecordButNotForEver) {
  const struct {
    const char* what;
    int heldMs;  // how long the other game holds the lock before it writes and lets go
    bool letGo;
    int status;  // the save's, as saveInChild tells it
    std::string record;
  } cases[] = {
      {"the other game writes its better score, then lets the lock go", 300, true, 1,
       file(recordText(30))},
      {"a slow disk holds the other game's flush for seconds", 2500, true, 1, file(recordText(30))},
      {"the other game never lets the lock go", 300, false, 2, file(recordText(10))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Place place;
    place.put("record", recordText(10));
    record::setRecordFolder(place.folder);
    HeldLock lock(place.folder);
    ASSERT_TRUE(lock.held());

    pid_t waiting = saveInChild(22);
    record::setRecordFolder("");
    int status = 0;
    ::poll(nullptr, 0, c.heldMs);
    EXPECT_NE(::waitpid(waiting, &status, WNOHANG), waiting)
        << "the save went on while another held the lock";
    if (c.letGo) {
      writeFile(place.at("record"), recordText(30));
      lock.letGo();
    }
    // A few seconds' wait, with room to spare for a loaded machine.
    std::optional<int> ended = exitStatusWithin(waiting, 30'000);
    if (!c.letGo) lock.letGo();
    EXPECT_EQ(ended, c.status) << "22 beside 10 or 30; none when the save never ended";
    EXPECT_EQ(describe(place.at("record")), c.record);
  }
}
