#pragma once
// File-system calls the standard library lacks or spells per OS: per-user
// folders, the executable's folder, opening files by their full Unicode
// name, 64-bit seeks, and writes that survive a crash. Any thread.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

namespace orvex::platform {

// The per-user roaming data root: the roaming application-data folder on
// Windows; $XDG_DATA_HOME, else ~/.local/share elsewhere. Nothing when it
// cannot be determined.
std::optional<std::filesystem::path> user_data_root();

// The folder that holds the running executable, when it can be determined.
std::optional<std::filesystem::path> executable_dir();

// std::fopen for a path of any characters (mode as fopen's: "rb", "wb").
// Null with errno set on failure.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// What an open file is: its size in bytes, and whether it is a folder.
struct OpenFileStatus {
  std::uint64_t size = 0;
  bool is_directory = false;
};
// Null result with errno set when the OS cannot tell.
std::optional<OpenFileStatus> open_file_status(std::FILE* file);

// fseek/ftell with 64-bit offsets. Seek returns 0 on success.
int seek_file(std::FILE* file, std::int64_t offset, int whence);
std::int64_t tell_file(std::FILE* file);

// Writes bytes to the file (created or truncated) and flushes them to disk.
bool write_file_synced(const std::filesystem::path& path, std::string_view bytes);

// Renames from over to in one step, then makes the new name durable.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace orvex::platform
