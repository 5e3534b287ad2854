// SPDX-License-Identifier: MIT
// The record's files on Windows: open, lock, write, flush and rename.
#include <cstdlib>

#include "base/windows_api.h"
#include "record/files.h"

namespace record::files {

namespace {

std::wstring wide(const std::string& text) {
  // The first call, given no buffer, only returns the length needed; the second fills a string of
  // that size. The length is passed explicitly, so no closing null is counted.
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
  return result;
}

std::string utf8(const std::wstring& text) {
  // Measured first and then converted, as in wide(): the byte count can differ from the count of
  // wide characters.
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                      nullptr, nullptr);
  return result;
}

bool isFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  // The failure value has all its bits set, so without the first test a missing path would pass
  // for a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool absolute(const std::wstring& path) {
  // The slash after the colon matters: "C:\x" is absolute, while "C:x" depends on the drive's
  // current folder and is refused.
  bool drive = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
  return drive || path.starts_with(L"\\\\");
}

HANDLE handle(File file) {
  return reinterpret_cast<HANDLE>(file);
}

File file(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? none : reinterpret_cast<File>(handle);
}

}  // namespace

std::string pathOf(const std::string& folder, const char* name) {
  return folder + "\\" + name;
}

std::string folderFromEnvironment() {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (!local || !absolute(local)) return {};
  // Trailing slashes go, but three characters stay: "C:\" cut to "C:" would mean the drive's
  // current folder.
  std::wstring base = local;
  while (base.size() > 3 && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
  // The base must exist already, since makeFolders() makes just the last folder of the path.
  if (!isFolder(base)) return {};
  return utf8(base) + "\\velmorintas";
}

// Only the game's own folder is made: %LOCALAPPDATA% is there on every Windows.
bool makeFolders(const std::string& folder) {
  std::wstring path = wide(folder);
  // The result is ignored because the call also fails when the folder is there already; the check
  // below decides.
  CreateDirectoryW(path.c_str(), nullptr);
  return isFolder(path);
}

File openLock(const std::string& path) {
  // Everything is shared so that several games can have the lock file open at once; it is
  // tryLock() that keeps them apart.
  return file(CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                          nullptr));
}

LockTry tryLock(File lock) {
  // Zeroed, it starts the lock at offset 0, and the two MAXDWORD halves of the length cover the
  // whole file, even an empty one.
  OVERLAPPED whole{};
  if (LockFileEx(handle(lock), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                 MAXDWORD, &whole)) {
    return LockTry::taken;
  }
  // Every refusal is waited out: the system names a lock held elsewhere in more than one way.
  return LockTry::busy;
}

// A link or junction is opened as itself, and then refused.
File openToRead(const std::string& path, Opened& opened) {
  // Write sharing is left out, so the open fails while another handle is writing to the file.
  HANDLE read =
      CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (read == INVALID_HANDLE_VALUE) {
    // Read at once, before another system call can replace it. A missing folder counts as a
    // missing file; other errors, such as denied access, give `other`.
    DWORD error = GetLastError();
    bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    opened = missing ? Opened::missing : Opened::other;
    return none;
  }
  BY_HANDLE_FILE_INFORMATION info;
  DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  // The open handle is asked, not the path, so the answer is about the very file that will be
  // read. The attributes are looked at only once the first call has filled them in.
  if (!GetFileInformationByHandle(read, &info) || (info.dwFileAttributes & notPlain) ||
      GetFileType(read) != FILE_TYPE_DISK) {
    // The caller gets `none` and could not close the handle, so it is closed here.
    CloseHandle(read);
    opened = Opened::other;
    return none;
  }
  opened = Opened::file;
  return file(read);
}

long readSome(File file, char* bytes, std::size_t size) {
  DWORD n = 0;
  // At the end of the file the call succeeds with n at 0, which keeps the end apart from an error.
  if (!ReadFile(handle(file), bytes, static_cast<DWORD>(size), &n, nullptr)) return -1;
  return static_cast<long>(n);
}

File createNew(const std::string& path) {
  // CREATE_NEW fails when the name is taken. Nothing is shared, so the file must be closed before
  // rename() can move it.
  return file(CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
}

long writeSome(File file, const char* bytes, std::size_t size) {
  DWORD written = 0;
  if (!WriteFile(handle(file), bytes, static_cast<DWORD>(size), &written, nullptr)) return -1;
  // This may be less than `size`, so the caller has to go by the count returned.
  return static_cast<long>(written);
}

bool flush(File file) {
  // The system wants a handle with write access here; one from openToRead() would fail.
  return FlushFileBuffers(handle(file)) != 0;
}

bool close(File file) {
  // Closing the lock file's handle also gives up its lock.
  return CloseHandle(handle(file)) != 0;
}

bool exists(const std::string& path) {
  if (GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  // Only the two not-found errors mean that nothing is there; a path that cannot be looked at
  // counts as taken.
  DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// Written through: the move is on the disk when it returns.
bool rename(const std::string& from, const std::string& to) {
  return MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void remove(const std::string& path) {
  // The result is dropped, so the caller does not learn whether a file was removed.
  DeleteFileW(wide(path).c_str());
}

// A move written through is on the disk already: there is nothing more to tell the system.
void flushFolder(const std::string&) {}

}  // namespace record::files
