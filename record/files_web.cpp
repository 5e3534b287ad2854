// SPDX-License-Identifier: MIT
// The record's files in a browser: each file is an entry of the page's local storage, which
// outlives a reload and a closed tab and is shared by the site's tabs. A storage that refuses
// (blocked, full) makes the call fail, as a disk would.
#include <emscripten.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "record/files.h"

namespace record::files {

namespace {

// clang-format off
// The entry's text in a new C string, which the caller frees; null when there is none, and
// `refused` set when the storage refused.
EM_JS(char*, storageGet, (const char* key, int* refused), {
  HEAP32[refused >> 2] = 0;
  try {
    const text = localStorage.getItem(UTF8ToString(key));
    if (text === null) return 0;
    const size = lengthBytesUTF8(text) + 1;
    const copy = _malloc(size);
    stringToUTF8(text, copy, size);
    return copy;
  } catch (e) {
    HEAP32[refused >> 2] = 1;
    return 0;
  }
});

EM_JS(int, storageSet, (const char* key, const char* text, int size), {
  try {
    localStorage.setItem(UTF8ToString(key), UTF8ToString(text, size));
    return 1;
  } catch (e) {
    return 0;
  }
});

EM_JS(int, storageRemove, (const char* key), {
  try {
    localStorage.removeItem(UTF8ToString(key));
    return 1;
  } catch (e) {
    return 0;
  }
});
// clang-format on

enum class Found { entry, missing, refused };

Found get(const std::string& key, std::string& text) {
  int refused = 0;
  char* copy = storageGet(key.c_str(), &refused);
  if (refused) return Found::refused;
  if (!copy) return Found::missing;
  text = copy;
  std::free(copy);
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
