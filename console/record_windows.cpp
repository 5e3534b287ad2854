// SPDX-License-Identifier: MIT
// clang-format off
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// clang-format on

#include <cstdlib>

#include "console/record_files.h"

namespace console {

namespace {

// How long a save waits for another game's, as on POSIX systems.
constexpr int lockTries = 500;
// With lockTries at 500 there are at most 499 pauses of 10 ms, so a save gives up after about five
// seconds.
constexpr DWORD lockRetryMs = 10;

// The first call, with no buffer, only measures; the second fills a string of just that size. The
// length is passed explicitly, so no terminating null is counted. Empty text gives size 0 and an
// empty result.
std::wstring wide(const std::string& text) {
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
  return result;
}

std::string utf8(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                      nullptr, nullptr);
  return result;
}

bool isFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Takes C:\x, C:/x and \\server\x. C:x is refused, as it depends on the drive's current folder,
// and so is \x, which depends on the current drive.
bool absolute(const std::wstring& path) {
  bool drive = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
  return drive || path.starts_with(L"\\\\");
}

bool writeAll(HANDLE file, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    // Success with nothing written counts as failure, or the loop might never end.
    if (!WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) || written == 0) {
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

// Undoes the cast in lock(); the shared header holds the handle as an integer and so needs no
// windows.h.
HANDLE handleOf(std::intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

}  // namespace

std::string recordFolderFromEnvironment() {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (!local || !absolute(local)) return {};
  std::wstring base = local;
  while (base.size() > 3 && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
  if (!isFolder(base)) return {};
  return utf8(base) + "\\velmorintas";
}

std::string RecordFiles::pathOf(const std::string& folder, const char* name) {
  return folder + "\\" + name;
}

RecordFiles::~RecordFiles() {
  // Closing the lock file lets the lock go.
  if (lock_ != -1) CloseHandle(handleOf(lock_));
}

bool RecordFiles::lock() {
  std::wstring folder = wide(folder_);
  // The result is not checked because the call also fails when the folder is already there;
  // isFolder decides. Only the last level is made, so the parent must exist.
  CreateDirectoryW(folder.c_str(), nullptr);
  if (!isFolder(folder)) return false;
  // Sharing is wide open so that a second game can open the file too and wait its turn at
  // LockFileEx, instead of failing here.
  HANDLE file =
      CreateFileW(wide(path("record.lock")).c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  for (int tries = 1;; ++tries) {
    OVERLAPPED whole{};
    // The call returns at once when the range is taken, which keeps the wait bounded by lockTries.
    // Any failure is retried, whatever its cause.
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                   &whole)) {
      break;
    }
    if (tries == lockTries) {
      CloseHandle(file);
      return false;
    }
    Sleep(lockRetryMs);
  }
  // The handle stays open from here on, as the lock lasts only as long as it does; the destructor
  // closes it.
  lock_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

RecordRead RecordFiles::read(std::string& text) {
  // A link or junction is opened as itself, and then refused.
  HANDLE file = CreateFileW(wide(path("record")).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // saveRecord reads even when lock() failed, so the folder itself may be missing; that too
    // means no record yet.
    bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return missing ? RecordRead::missing : RecordRead::unreadable;
  }
  RecordRead found = RecordRead::unreadable;
  BY_HANDLE_FILE_INFORMATION info;
  DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  if (GetFileInformationByHandle(file, &info) && !(info.dwFileAttributes & notPlain) &&
      GetFileType(file) == FILE_TYPE_DISK) {
    // The longest valid record is 21 + 6 + 10 + 1 = 38 bytes. A file over 64 bytes fills all 65
    // here, and parseRecord then refuses it.
    char bytes[maxRecordBytes + 1];
    DWORD size = 0;
    DWORD n = 0;
    bool failed = false;
    while (size < sizeof bytes) {
      if (!ReadFile(file, bytes + size, static_cast<DWORD>(sizeof bytes - size), &n, nullptr)) {
        failed = true;
        break;
      }
      if (n == 0) break;
      size += n;
    }
    // After a failed read `text` is left as it was, so a partial read is never taken for a corrupt
    // record.
    if (!failed) {
      text.assign(bytes, size);
      found = RecordRead::read;
    }
  }
  CloseHandle(file);
  return found;
}

bool RecordFiles::keepAside() {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when record.corrupt is there.
  return MoveFileExW(wide(path("record")).c_str(), wide(path("record.corrupt")).c_str(),
                     MOVEFILE_WRITE_THROUGH) != 0;
}

bool RecordFiles::replace(const std::string& text) {
  std::wstring temp = wide(path("record.new"));
  // Only a save holding the lock writes this file: one found here was left by a save cut short.
  DeleteFileW(temp.c_str());
  // CREATE_NEW fails if the old file could not be deleted, and share mode 0 keeps others from
  // opening this one while it is written.
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  recordStepDone(RecordStep::tempCreated);
  // For "velmorintas-record 1\nscore 5\n" this is 21. Writing in two parts gives the hook a point
  // between the lines.
  std::size_t firstLine = text.find('\n') + 1;
  bool whole = writeAll(file, text.data(), firstLine);
  if (whole) {
    recordStepDone(RecordStep::headingWritten);
    whole = writeAll(file, text.data() + firstLine, text.size() - firstLine);
  }
  if (whole) recordStepDone(RecordStep::written);
  whole = whole && FlushFileBuffers(file);
  if (whole) recordStepDone(RecordStep::flushed);
  // CloseHandle comes first in the condition so that the file is closed even after a failed write;
  // an open handle would block the move and the delete below.
  whole = CloseHandle(file) && whole;
  if (whole) recordStepDone(RecordStep::closed);
  // Write-through: the move is on the disk when it returns.
  if (!whole || !MoveFileExW(temp.c_str(), wide(path("record")).c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temp.c_str());
    return false;
  }
  recordStepDone(RecordStep::renamed);
  // Reported straight after the rename, as there is no separate folder flush here.
  recordStepDone(RecordStep::folderFlushed);
  return true;
}

}  // namespace console
