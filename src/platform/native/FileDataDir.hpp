#pragma once
#include <string>

#include "platform/DataDir.hpp"

namespace quorlani::native {

// A folder on disk. Writes go to a temporary file that is flushed and then renamed over the old one.
class FileDataDir : public DataDir {
 public:
  explicit FileDataDir(std::string folder);
  std::string Path() const override { return folder_; }
  ReadResult Read(const std::string& name) const override;
  bool WriteAtomic(const std::string& name, const std::string& data, std::string* error) override;
  bool Remove(const std::string& name) override;

 private:
  std::string folder_;
};

}  // namespace quorlani::native
