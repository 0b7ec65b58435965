// What the run applies is what was checked: a file that others could change
// is read through a private copy that keeps the bytes that were hashed,
// whatever happens to the file afterwards; only a file nobody else can
// change is read directly, its bytes hashed beside the run.
#include "engine/signed_update_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "authoring/update_file_writer.h"
#include "engine/errors.h"
#include "platform/forwarding_file_system.h"
#include "tests/support/temp_dir.h"

namespace rivelo {
namespace {

using testing::TempDir;
using testing::WriteFile;

std::string ReadAll(Stream& stream) {
  std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
  stream.ReadExactly(bytes.data(), bytes.size());
  return bytes;
}

// An update file (any bytes will do here) signed by a fresh key.
struct SignedFixture {
  explicit SignedFixture(const std::string& bytes) : pair(minisign::GenerateKeyPair()), keys{pair.public_key} {
    Sign(bytes);
  }
  void Sign(const std::string& bytes) {
    WriteFile(path, bytes);
    minisign::Hasher hasher;
    hasher.Update(bytes.data(), bytes.size());
    WriteFile(SignaturePathOf(path),
              minisign::EncodeSignature(minisign::Sign(pair.secret_key, hasher.Final(), "t", "u")));
  }
  TempDir dir;
  const std::string path = dir / "u.upd";
  minisign::KeyPair pair;
  TrustedKeys keys;
};

TEST(SignedUpdateFileTest, RunReadsTheCheckedBytesNotTheFileChangedAfterTheCheck) {
  const std::string original(3 << 20, 'a');  // more than one piece of the copy
  SignedFixture signed_file(original);
#ifndef _WIN32
  // Writable by others: read through a private copy.
  ASSERT_EQ(::chmod(signed_file.path.c_str(), 0666), 0);
#endif
  FileSystem& fs = FileSystem::Default();

  const auto opened = OpenSignedUpdateFile(fs, signed_file.path, signed_file.keys);
  // Another process rewrites the file: on Windows the run's hold on it
  // refuses that; elsewhere it happens, to a file the run no longer reads.
  try {
    WriteFile(signed_file.path, std::string(3 << 20, 'b'));
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ReadAll(*opened.stream), original);
  if (opened.check) {
    EXPECT_NO_THROW(opened.check->Await());
  }
}

TEST(SignedUpdateFileTest, FileReadDirectlyIsRefusedOnceItsBytesAreHashed) {
  SignedFixture signed_file(std::string(9 << 20, 'a'));  // large enough to be hashed beside the run
  const std::string other(9 << 20, 'c');
  WriteFile(signed_file.path, other);  // no longer the signed bytes
#ifndef _WIN32
  ASSERT_EQ(::chmod(signed_file.path.c_str(), 0644), 0);
#endif
  FileSystem& fs = FileSystem::Default();
  SignedUpdateFile opened;
  try {
    opened = OpenSignedUpdateFile(fs, signed_file.path, signed_file.keys);
  } catch (const UpdateFileError& e) {
    // Copied and checked at once (a file system the program does not know).
    EXPECT_NE(e.Message().find("does not match the update file"), std::string::npos) << e.Message();
    return;
  }
  ASSERT_TRUE(opened.check);
  EXPECT_EQ(ReadAll(*opened.stream), other);  // the run may read meanwhile
  for (int i = 0; i < 2; ++i) {               // and every wait says so
    try {
      opened.check->Await();
      ADD_FAILURE() << "a changed file passed";
    } catch (const UpdateFileError& e) {
      EXPECT_NE(e.Message().find("does not match the update file"), std::string::npos) << e.Message();
    }
  }
}

// A signature names what it was made for in its trusted comment: the file
// name and the labels.  A signed file under another name (another slot of a
// series) or with other labels is refused, whichever way its bytes are read;
// a comment that names neither binds nothing.
TEST(SignedUpdateFileTest, SignatureIsBoundToTheFileNameAndLabelsItsCommentNames) {
  const std::string new_label = "2.0 %\tbeta";  // escaped in the comment
  UpdateFileWriter writer;
  writer.SetLabels("1.0", new_label);
  const std::vector<std::uint8_t> header = writer.Build();
  const std::string small(header.begin(), header.end());
  const std::string large = small + std::string(9 << 20, 'p');  // hashed beside the run where it is read directly
  const auto slot = [](const char* name, const std::string& old_label, const std::string& label) {
    return SignedSlot{name, true, old_label, label};
  };
  const std::string other_name = "is signed for the file name \"patch005.upd\", not \"patch002.upd\"";
  struct Case {
    const char* name;
    std::string comment;
    std::string refusal;  // empty: applied
  };
  const std::vector<Case> cases = {
      {"rivelo-tool's comment", SlotComment(7, slot("patch002.upd", "1.0", new_label)), ""},
      {"minisign's default comment", "timestamp:7\tfile:patch002.upd\thashed", ""},
      {"a comment that names nothing", "release 2", ""},
      {"renamed", SlotComment(7, slot("patch005.upd", "1.0", new_label)), other_name},
      {"minisign's comment, renamed", "timestamp:7\tfile:patch005.upd\thashed", other_name},
      {"other labels", SlotComment(7, slot("patch002.upd", "1.0", "3.0")),
       "is signed for the update from version \"1.0\" to \"3.0\", but its header says from version \"1.0\" to "
       "\"2.0 %25%09beta\""},
      {"one other label", "file:patch002.upd\tnew:2.0",
       "is signed for the update from version \"1.0\" to \"2.0\", but its header says"},
  };
  TempDir dir;
  const std::string path = dir / "patch002.upd";
  const minisign::KeyPair pair = minisign::GenerateKeyPair();
  const TrustedKeys keys{pair.public_key};
  for (const auto& c : cases) {
    for (const bool copied : {true, false}) {
      for (const std::string* bytes : {&small, &large}) {
        SCOPED_TRACE(std::string(c.name) + (copied ? ", copied" : ", read directly") +
                     (bytes == &large ? ", large" : ""));
        WriteFile(path, *bytes);
#ifndef _WIN32
        ASSERT_EQ(::chmod(path.c_str(), copied ? 0666 : 0644), 0);
#endif
        minisign::Hasher hasher;
        hasher.Update(bytes->data(), bytes->size());
        WriteFile(SignaturePathOf(path),
                  minisign::EncodeSignature(minisign::Sign(pair.secret_key, hasher.Final(), c.comment, "u")));
        std::string refusal;
        try {
          const auto opened = OpenSignedUpdateFile(FileSystem::Default(), path, keys);
          if (opened.check) opened.check->Await();
        } catch (const UpdateFileError& e) {
          refusal = e.Message();
        }
        if (c.refusal.empty()) {
          EXPECT_EQ(refusal, "");
        } else {
          EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
        }
      }
    }
  }
}

#ifndef _WIN32
// Which files are read directly: those on a local file system that nobody
// but the user and root can write, now or later.  Any other is copied.
TEST(SignedUpdateFileTest, OnlyAFileNobodyElseCanChangeIsReadWithoutACopy) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> prepare;  // on the signed file
    bool direct;
  };
  std::unique_ptr<int, void (*)(int*)> writer(nullptr, [](int* fd) {
    ::close(*fd);
    delete fd;
  });
  const std::vector<Case> cases = {
      {"writable by its owner alone", [](const std::string& p) { ASSERT_EQ(::chmod(p.c_str(), 0644), 0); }, true},
      {"writable by its group", [](const std::string& p) { ASSERT_EQ(::chmod(p.c_str(), 0664), 0); }, false},
      {"writable by anyone", [](const std::string& p) { ASSERT_EQ(::chmod(p.c_str(), 0646), 0); }, false},
      {"held open for writing", [&](const std::string& p) {
         ASSERT_EQ(::chmod(p.c_str(), 0644), 0);
         writer.reset(new int(::open(p.c_str(), O_WRONLY)));  // opened before the mode narrowed, say
         ASSERT_GE(*writer, 0);
       }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignedFixture signed_file(std::string(1000, 'x'));
    c.prepare(signed_file.path);
    // A temporary folder on a file system off the list (an overlay, say)
    // copies every file.
    const bool local = FileSystem::Default().OpenRead(signed_file.path)->WhoElseCanWrite() !=
                       OtherWriters::kUnlistedFileSystem;
    const auto opened = OpenSignedUpdateFile(FileSystem::Default(), signed_file.path, signed_file.keys);
    EXPECT_EQ(opened.stream->Path() == signed_file.path, c.direct && local);  // a copy has a path of its own
    EXPECT_EQ(ReadAll(*opened.stream), std::string(1000, 'x'));
    writer.reset();
  }

  // Another user's file (only root can give one away): its owner may make
  // it writable again at any time.
  if (::geteuid() == 0) {
    SignedFixture signed_file("y");
    ASSERT_EQ(::chown(signed_file.path.c_str(), 65534, 65534), 0);
    EXPECT_NE(OpenSignedUpdateFile(FileSystem::Default(), signed_file.path, signed_file.keys).stream->Path(),
              signed_file.path);
  }

  // A stream that cannot tell is copied too.
  struct StreamThatCannotTell : ForwardingFileStream {
    using ForwardingFileStream::ForwardingFileStream;
    OtherWriters WhoElseCanWrite() const override { return OtherWriters::kUnknown; }
  };
  struct FilesThatCannotTell : ForwardingFileSystem {
    using ForwardingFileSystem::ForwardingFileSystem;
    std::unique_ptr<FileStream> OpenRead(const std::string& path) override {
      return std::make_unique<StreamThatCannotTell>(target().OpenRead(path));
    }
  };
  SignedFixture signed_file("z");
  FilesThatCannotTell cannot_tell(FileSystem::Default());
  EXPECT_NE(OpenSignedUpdateFile(cannot_tell, signed_file.path, signed_file.keys).stream->Path(), signed_file.path);
}

// The open file is asked, not its name: a file system whose bytes may come
// from elsewhere (here procfs) is not one nobody else can change, a local
// one (tmpfs) is.
TEST(SignedUpdateFileTest, FileSystemsOutsideTheLocalListMayChangeUnderTheReader) {
  FileSystem& fs = FileSystem::Default();
  EXPECT_EQ(fs.OpenRead("/proc/self/status")->WhoElseCanWrite(), OtherWriters::kUnlistedFileSystem);
  if (testing::PathExists("/dev/shm")) {
    const std::string path = "/dev/shm/rivelo-signed-test-" + std::to_string(::getpid());
    WriteFile(path, "x");
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(fs.OpenRead(path)->WhoElseCanWrite(), OtherWriters::kNone);
    ::unlink(path.c_str());
  }
}
#endif

}  // namespace
}  // namespace rivelo
