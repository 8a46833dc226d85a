// Extraction targets in memory, for tests of the archive walk: what was
// created, and what was committed with which time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/zip/ZipRead.h"

// Records extraction in memory. Create appends each path to created and returns a TFile that
// buffers its Writes. Only Commit copies that text into committed and the DOS date-time into times
// under the same path. A path found in created but not in committed is an entry that was opened
// and never finished. Each TFile refers back to its owner, so the owner must outlive it.
class TMemoryFiles final : public IZipTargetFiles {
 public:
  class TFile final : public IZipTargetFile {
   public:
    TFile(TMemoryFiles& owner, std::u16string path) : owner_(owner), path_(std::move(path)) {}
    bool Write(const uint8_t* data, size_t size) override {
      text_.append(reinterpret_cast<const char*>(data), size);
      return true;
    }
    bool Commit(uint32_t dosDateTime) override {
      owner_.committed[path_] = text_;
      owner_.times[path_] = dosDateTime;
      return true;
    }

   private:
    TMemoryFiles& owner_;
    std::u16string path_;
    std::string text_;
  };

  std::unique_ptr<IZipTargetFile> Create(const std::u16string& path) override {
    created.push_back(path);
    return std::make_unique<TFile>(*this, path);
  }

  std::vector<std::u16string> created;
  std::map<std::u16string, std::string> committed;
  std::map<std::u16string, uint32_t> times;
};
