/*
 * Wraps Windows file calls so that paths stay wide and offsets stay 64-bit. A caller can replace a
 * file whole by writing the new content with write_file_synced and then moving it over the old one
 * with replace_file.
 */
#include "engine/platform/files.h"

#include <windows.h>
#include <shlobj.h>
#include <sys/stat.h>

#include <cerrno>
#include <iterator>
#include <string>

#include "engine/platform/windows/utf16.h"

namespace orvex::platform {

std::optional<std::filesystem::path> user_data_root() {
  PWSTR raw = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &raw) != S_OK) {
    // The shell's buffer must be freed by the caller whether or not the call succeeded.
    CoTaskMemFree(raw);
    return std::nullopt;
  }
  std::filesystem::path out(raw);
  CoTaskMemFree(raw);
  return out;
}

std::optional<std::filesystem::path> executable_dir() {
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A result that fills the buffer means the path was cut off, so it is refused.
  if (n == 0 || n >= buffer.size()) return std::nullopt;
  buffer.resize(n);
  return std::filesystem::path(buffer).parent_path();
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  // The narrow fopen reads names in the ANSI code page.
  return _wfopen(path.c_str(), windows::widen(mode).c_str());
}

std::optional<OpenFileStatus> open_file_status(std::FILE* file) {
  struct _stat64 status {};
  if (_fstat64(_fileno(file), &status) != 0) return std::nullopt;
  return OpenFileStatus{static_cast<std::uint64_t>(status.st_size), (status.st_mode & _S_IFDIR) != 0};
}

int seek_file(std::FILE* file, std::int64_t offset, int whence) { return _fseeki64(file, offset, whence); }

std::int64_t tell_file(std::FILE* file) { return _ftelli64(file); }

// An existing file is emptied first, and no other process can open it while it is written. False
// can leave a partial file behind.
bool write_file_synced(const std::filesystem::path& path, std::string_view bytes) {
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (ok && left > 0) {
    // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB: 2.5 GiB takes
    // at least three writes.
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD written = 0;
    ok = WriteFile(h, p, chunk, &written, nullptr) && written > 0;
    p += written;
    left -= written;
  }
  if (ok && !FlushFileBuffers(h)) ok = false;
  if (!CloseHandle(h)) ok = false;
  return ok;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Write-through: the call returns once the new name is on disk.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace orvex::platform
