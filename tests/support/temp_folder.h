// SPDX-License-Identifier: MIT
// A folder of a test's own, for files it makes and the game's record.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

// A new empty folder under the system's temporary folder, removed with all it holds, whatever
// the test left in it and whatever permissions it took away.
class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    std::error_code error;
    do {
      path_ = std::filesystem::temp_directory_path() /
              ("velmorintas-test-" + std::to_string(random()) + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_, error));
  }
  ~TempFolder() {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto it = fs::recursive_directory_iterator(path_, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_directory(error) && !it->is_symlink(error)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
      }
    }
    fs::remove_all(path_, error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string str() const { return path_.string(); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};
