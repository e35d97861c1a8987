/*
 * Keeps named records as files in one folder. Reading tells a missing file from one that cannot be
 * read, and writing replaces a file whole, so a reader finds the old contents or the new, not a
 * part.
 */
#include "platform/native/FileDataDir.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorlani::native {
namespace fs = std::filesystem;

FileDataDir::FileDataDir(std::string folder) : folder_(std::move(folder)) {
  std::error_code ec;
  // A failure is not reported here; it shows later, when WriteAtomic cannot open its file.
  fs::create_directories(folder_, ec);
}

DataDir::ReadResult FileDataDir::Read(const std::string& name) const {
  const fs::path p = fs::path(folder_) / name;
  std::error_code ec;
  if (!fs::exists(p, ec)) return {Status::Missing, {}, {}};
  std::ifstream in(p, std::ios::binary);
  if (!in) return {Status::Error, {}, std::strerror(errno)};
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return {Status::Error, {}, "read failed"};
  return {Status::Ok, ss.str(), {}};
}

bool FileDataDir::WriteAtomic(const std::string& name, const std::string& data, std::string* error) {
  auto fail = [&](const char* what) {
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    return false;
  };
  const std::string target = (fs::path(folder_) / name).string();
  // The temporary file sits beside the target because rename works only within one file system.
  const std::string temp = target + ".tmp";
  // O_TRUNC discards what an interrupted write may have left under this name.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail("open");
  std::size_t done = 0;
  while (done < data.size()) {
    // write may take fewer bytes than asked, so done moves on by what it took and the loop sends
    // the rest.
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      ::unlink(temp.c_str());
      return fail("write");
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a power cut could leave the new name on
  // incomplete contents.
  if (::fsync(fd) != 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail("fsync");
  }
  ::close(fd);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return fail("rename");
  }
  // Make the rename itself durable.
  const int dirfd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new contents are already in place, so failing to open the folder does not fail the write.
  if (dirfd >= 0) {
    ::fsync(dirfd);
    ::close(dirfd);
  }
  return true;
}

bool FileDataDir::Remove(const std::string& name) {
  std::error_code ec;
  // Also false when there was no such file.
  return fs::remove(fs::path(folder_) / name, ec);
}

}  // namespace quorlani::native
