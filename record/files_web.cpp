// SPDX-License-Identifier: MIT
// The record's files in a browser: each file is an entry of the page's local storage, which
// outlives a reload and a closed tab and is shared by the site's tabs. The game runs in a worker,
// which has no local storage: each call asks the page (web/page.js) and waits for its answer, as
// a call to a disk would. A storage that refuses (blocked, full) makes the call fail, as a disk
// would.
#include <emscripten.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "record/files.h"

namespace record::files {

namespace {

// clang-format off
// The entry's size in bytes, its text kept for storageTake; -1 when there is none, -2 when the
// storage refused.
EM_ASYNC_JS(int, storageGet, (const char* key), {
  const answer = await Module.storage.ask({op: "get", key: UTF8ToString(key)});
  if (answer.refused) return -2;
  if (answer.text === null) return -1;
  Module.storage.text = answer.text;
  return lengthBytesUTF8(answer.text);
});

// Copies the text storageGet kept, `size` bytes and a null, into `buffer`.
EM_JS(void, storageTake, (char* buffer, int size), {
  stringToUTF8(Module.storage.text, buffer, size + 1);
  Module.storage.text = null;
});

EM_ASYNC_JS(int, storageSet, (const char* key, const char* text, int size), {
  const answer = await Module.storage.ask(
      {op: "set", key: UTF8ToString(key), text: UTF8ToString(text, size)});
  return answer.refused ? 0 : 1;
});

EM_ASYNC_JS(int, storageRemove, (const char* key), {
  const answer = await Module.storage.ask({op: "remove", key: UTF8ToString(key)});
  return answer.refused ? 0 : 1;
});
// clang-format on

enum class Found { entry, missing, refused };

Found get(const std::string& key, std::string& text) {
  int size = storageGet(key.c_str());
  if (size == -2) return Found::refused;
  if (size < 0) return Found::missing;
  std::vector<char> copy(static_cast<std::size_t>(size) + 1);
  storageTake(copy.data(), size);
  text.assign(copy.data(), static_cast<std::size_t>(size));
  return Found::entry;
}

bool set(const std::string& key, const std::string& text) {
  return storageSet(key.c_str(), text.data(), static_cast<int>(text.size())) != 0;
}

// An open file: an entry read whole, or the text written so far, stored on flush and close.
struct OpenFile {
  std::string key;
  std::string text;
  std::size_t read = 0;
  bool writing = false;
  bool stored = true;
};

std::vector<OpenFile*> openFiles;

File add(OpenFile* file) {
  openFiles.push_back(file);
  return static_cast<File>(openFiles.size() - 1);
}

OpenFile* find(File file) {
  if (file < 0 || static_cast<std::size_t>(file) >= openFiles.size()) return nullptr;
  return openFiles[static_cast<std::size_t>(file)];
}

}  // namespace

std::string pathOf(const std::string& folder, const char* name) {
  return folder + "/" + name;
}

// The entries' names start with the game's name, whatever else the site keeps.
std::string folderFromEnvironment() {
  return "velmorintas";
}

bool makeFolders(const std::string&) {
  return true;
}

// A page's tabs cannot wait on one another without giving up the game's wait: every save takes
// the lock at once, and reads the record just before writing it.
File openLock(const std::string& path) {
  return add(new OpenFile{.key = path});
}

LockTry tryLock(File) {
  return LockTry::taken;
}

File openToRead(const std::string& path, Opened& opened) {
  std::string text;
  switch (get(path, text)) {
    case Found::missing: opened = Opened::missing; return none;
    case Found::refused: opened = Opened::other; return none;
    case Found::entry: break;
  }
  opened = Opened::file;
  return add(new OpenFile{.key = path, .text = text});
}

long readSome(File file, char* bytes, std::size_t size) {
  OpenFile* open = find(file);
  if (!open || open->writing) return -1;
  std::size_t n = std::min(size, open->text.size() - open->read);
  std::memcpy(bytes, open->text.data() + open->read, n);
  open->read += n;
  return static_cast<long>(n);
}

File createNew(const std::string& path) {
  if (exists(path)) return none;
  return add(new OpenFile{.key = path, .writing = true, .stored = false});
}

long writeSome(File file, const char* bytes, std::size_t size) {
  OpenFile* open = find(file);
  if (!open || !open->writing) return -1;
  open->text.append(bytes, size);
  open->stored = false;
  return static_cast<long>(size);
}

bool flush(File file) {
  OpenFile* open = find(file);
  if (!open) return false;
  if (!open->stored) open->stored = set(open->key, open->text);
  return open->stored;
}

bool close(File file) {
  OpenFile* open = find(file);
  if (!open) return false;
  bool stored = flush(file);
  openFiles[static_cast<std::size_t>(file)] = nullptr;
  delete open;
  while (!openFiles.empty() && !openFiles.back()) openFiles.pop_back();
  return stored;
}

// An entry the storage will not say about counts as there, as a file that cannot be looked at.
bool exists(const std::string& path) {
  std::string text;
  return get(path, text) != Found::missing;
}

bool rename(const std::string& from, const std::string& to) {
  std::string text;
  if (get(from, text) != Found::entry || !set(to, text)) return false;
  storageRemove(from.c_str());
  return true;
}

void remove(const std::string& path) {
  storageRemove(path.c_str());
}

// The storage keeps each entry once it is set.
void flushFolder(const std::string&) {}

}  // namespace record::files
