/*
 * Finds per-user and program folders and performs durable writes, with one implementation for
 * Windows and one for other systems, chosen at compile time. To replace a file without exposing a
 * half-written one, a caller can write the new content under another name with write_file_synced
 * and, if that succeeds, move it over the target with replace_file.
 */
#include "engine/platform/files.h"

#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#endif

namespace orvex::platform {

#ifdef _WIN32

std::optional<std::filesystem::path> user_data_root() {
  PWSTR raw = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw) != S_OK) {
    // The shell requires this buffer to be freed even when the call fails; freeing null does
    // nothing.
    CoTaskMemFree(raw);
    return std::nullopt;
  }
  std::filesystem::path out(raw);
  CoTaskMemFree(raw);
  return out;
}

std::optional<std::filesystem::path> executable_dir() {
  wchar_t buffer[32768];
  DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
  // Zero means failure. A path that does not fit is cut and reported as the full buffer size, so
  // that result is refused as well.
  if (n == 0 || n >= std::size(buffer)) return std::nullopt;
  return std::filesystem::path(std::wstring(buffer, n)).parent_path();
}

bool write_file_synced(const std::filesystem::path& path, std::string_view bytes) {
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // Success needs every byte accepted and then flushed to disk; the handle is closed either way.
  bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size() && FlushFileBuffers(h);
  CloseHandle(h);
  return ok;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Write-through makes the call return only after the move has reached the disk.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

#else

std::optional<std::filesystem::path> user_data_root() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Relative values are invalid by the XDG rules and are ignored.
  if (xdg && *xdg && xdg[0] == '/') return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".local" / "share";
  // The account database is the fallback when HOME is unset or empty.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
    return std::filesystem::path(pw->pw_dir) / ".local" / "share";
  return std::nullopt;
}

std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

bool write_file_synced(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = bytes.data();
  size_t left = bytes.size();
  bool ok = true;
  while (left > 0) {
    // write may accept only part of the data: if 4096 of 10000 bytes go through, the loop
    // continues with the remaining 5904.
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  // The descriptor is closed even after a failed write, and an error from close also counts as
  // failure.
  if (::close(fd) != 0) ok = false;
  return ok;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  // Make the rename itself durable; a failure here does not undo the save.
  auto dir = to.parent_path();
  // A bare name such as "save.dat" has no parent, so the current folder is synced.
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return true;
}

#endif

}  // namespace orvex::platform
