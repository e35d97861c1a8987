#pragma once
#include <string>

namespace quorlani {

// The app's private persistent data directory.
class DataDir {
 public:
  enum class Status { Ok, Missing, Error };
  struct ReadResult {
    Status status = Status::Missing;
    std::string data;
    std::string error;
  };
  virtual ~DataDir() = default;
  // The directory as a path; files are addressed as Path() + "/" + name.
  virtual std::string Path() const = 0;
  virtual ReadResult Read(const std::string& name) const = 0;
  // Replaces the file as a whole: a reader sees the old content or the new, never a mix.
  virtual bool WriteAtomic(const std::string& name, const std::string& data, std::string* error = nullptr) = 0;
  virtual bool Remove(const std::string& name) = 0;
};

}  // namespace quorlani
