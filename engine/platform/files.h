#pragma once
// File-system calls the standard library lacks: per-user folders, the
// executable's folder, and writes that survive a crash. Any thread.

#include <filesystem>
#include <optional>
#include <string_view>

namespace orvex::platform {

// The per-user roaming data root: %APPDATA% on Windows; $XDG_DATA_HOME, else
// ~/.local/share elsewhere. Nothing when it cannot be determined.
std::optional<std::filesystem::path> user_data_root();

// The folder that holds the running executable, when it can be determined.
std::optional<std::filesystem::path> executable_dir();

// Writes bytes to the file (created or truncated) and flushes them to disk.
bool write_file_synced(const std::filesystem::path& path, std::string_view bytes);

// Renames from over to in one step, then flushes the folder entry.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace orvex::platform
