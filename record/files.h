// SPDX-License-Identifier: MIT
// What each system provides for keeping the record: its files, one call each. The save is
// written once over these (record.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace record::files {

// A descriptor or a handle; `none` for a file that could not be opened.
using File = std::intptr_t;
inline constexpr File none = -1;

std::string pathOf(const std::string& folder, const char* name);
// The folder the environment names for the record, by the system's conventions; empty when
// the environment names no usable folder.
std::string folderFromEnvironment();

// Makes the folder where it is missing, with every folder above it; whether it is there.
bool makeFolders(const std::string& folder);

enum class LockTry { taken, busy, failed };
// Opens the lock file, making it where it is missing; never follows a link.
File openLock(const std::string& path);
LockTry tryLock(File lock);

enum class Opened { file, missing, other };
// Opens a plain file to read, never following a link nor waiting on a pipe; `other` for
// anything else in its place, or a file that cannot be opened.
File openToRead(const std::string& path, Opened& opened);
// Reads at most `size` bytes: how many, 0 at the end, less than 0 on an error.
long readSome(File file, char* bytes, std::size_t size);

// Creates a new file to write; none when anything is in its place.
File createNew(const std::string& path);
// Writes at most `size` bytes: how many, 0 or less when nothing could be.
long writeSome(File file, const char* bytes, std::size_t size);
// Puts what was written on the disk.
bool flush(File file);
bool close(File file);

// Whether anything is at `path`, a link to nothing included.
bool exists(const std::string& path);
// Moves `from` to `to`, replacing what is there, as one step that a crash leaves done or not.
bool rename(const std::string& from, const std::string& to);
void remove(const std::string& path);
// Puts the folder's last renames on the disk, where the system needs telling.
void flushFolder(const std::string& folder);

}  // namespace record::files
