#include "tests/support/fault_injecting_file_system.h"

#include "platform/errors.h"

namespace rivelo::testing {
namespace {

// Forwards to the real stream; writes, time setting and syncs are counted by
// the file system that made it.
class FaultInjectingFileStream final : public FileStream {
 public:
  FaultInjectingFileStream(std::unique_ptr<FileStream> inner, FaultInjectingFileSystem& fs)
      : inner_(std::move(inner)), fs_(fs) {}

  std::size_t ReadUpTo(void* buffer, std::size_t count) override { return inner_->ReadUpTo(buffer, count); }
  void Write(const void* buffer, std::size_t count) override {
    if (fs_.ShouldFail(FsCall::kWrite)) throw EWriteError();
    inner_->Write(buffer, count);
  }
  void Seek(std::int64_t position) override { inner_->Seek(position); }
  std::int64_t Position() const override { return inner_->Position(); }
  std::int64_t Size() const override { return inner_->Size(); }
  bool SetDosFileTime(std::int32_t dos_date_time) override {
    if (fs_.ShouldFail(FsCall::kSetTime)) return false;
    return inner_->SetDosFileTime(dos_date_time);
  }
  void Sync() override {
    if (fs_.ShouldFail(FsCall::kSync)) throw EWriteError();
    inner_->Sync();
  }
  const std::string& Path() const override { return inner_->Path(); }

 private:
  std::unique_ptr<FileStream> inner_;
  FaultInjectingFileSystem& fs_;
};

}  // namespace

const char* FsCallName(FsCall call) {
  static const char* const names[] = {"open", "create", "write", "rename", "delete",
                                      "set-attributes", "temp-name", "set-time", "sync"};
  return names[static_cast<int>(call)];
}

bool FaultInjectingFileSystem::ShouldFail(FsCall kind) {
  const int i = static_cast<int>(kind);
  ++calls_[i];
  if (fail_at_[i] != 0 && calls_[i] == fail_at_[i]) {
    fired_ = true;
    return true;
  }
  return false;
}

std::unique_ptr<FileStream> FaultInjectingFileSystem::OpenRead(const std::string& path) {
  if (ShouldFail(FsCall::kOpen)) throw EFOpenError(path);
  return std::make_unique<FaultInjectingFileStream>(inner_.OpenRead(path), *this);
}

std::unique_ptr<FileStream> FaultInjectingFileSystem::Create(const std::string& path) {
  if (ShouldFail(FsCall::kCreate)) throw EFCreateError(path);
  return std::make_unique<FaultInjectingFileStream>(inner_.Create(path), *this);
}

bool FaultInjectingFileSystem::Rename(const std::string& from, const std::string& to) {
  if (ShouldFail(FsCall::kRename)) return false;
  return inner_.Rename(from, to);
}

bool FaultInjectingFileSystem::Delete(const std::string& path) {
  if (ShouldFail(FsCall::kDelete)) return false;
  return inner_.Delete(path);
}

bool FaultInjectingFileSystem::SetAttributes(const std::string& path, const FileAttributes& attributes) {
  if (ShouldFail(FsCall::kSetAttributes)) return false;
  return inner_.SetAttributes(path, attributes);
}

std::optional<std::string> FaultInjectingFileSystem::MakeTempFile(const std::string& folder,
                                                                  const std::string& prefix) {
  if (ShouldFail(FsCall::kTempName)) return std::nullopt;
  return inner_.MakeTempFile(folder, prefix);
}

}  // namespace rivelo::testing
