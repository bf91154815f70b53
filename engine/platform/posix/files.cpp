/*
 * Implements the file helpers on POSIX calls: folder lookup, durable writing and replacing, and
 * stdio access with large offsets. Failures come back as empty results, false or the C return
 * value, with no exception for a failed system call.
 */
#include "engine/platform/files.h"

#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvex::platform {

std::optional<std::filesystem::path> user_data_root() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Relative values are invalid by the XDG rules and are ignored.
  if (xdg && *xdg && xdg[0] == '/') return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".local" / "share";
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
    return std::filesystem::path(pw->pw_dir) / ".local" / "share";
  return std::nullopt;
}

std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  // The link names the running program's file. The error_code overload turns an unreadable link,
  // as on a system without /proc, into an empty result.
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
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      // A signal arrived before anything was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // After a failed write there is nothing worth syncing, so fsync is skipped.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  return ok;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // rename swaps the name atomically: others see the old file or the new one. Both paths must be
  // on the same file system.
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  // Make the rename itself durable; a failure here does not undo the save.
  auto dir = to.parent_path();
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return true;
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  // POSIX paths are plain bytes, so fopen takes them unconverted.
  return std::fopen(path.c_str(), mode);
}

std::optional<OpenFileStatus> open_file_status(std::FILE* file) {
  struct stat status {};
  // fstat queries the open descriptor, so the answer holds even if the path has since been
  // renamed.
  if (::fstat(::fileno(file), &status) != 0) return std::nullopt;
  return OpenFileStatus{static_cast<std::uint64_t>(status.st_size), S_ISDIR(status.st_mode)};
}

int seek_file(std::FILE* file, std::int64_t offset, int whence) {
  return ::fseeko(file, static_cast<off_t>(offset), whence);
}

// A failure comes through as -1.
std::int64_t tell_file(std::FILE* file) { return static_cast<std::int64_t>(::ftello(file)); }

}  // namespace orvex::platform
