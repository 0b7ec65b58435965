// A payload far larger than the memory the updater may take, applied in a
// child process whose peak resident size is then checked.  Takes some
// seconds, so it runs only with RIVELO_LARGE_TESTS=1 (ctest label "large"):
//   RIVELO_LARGE_TESTS=1 ctest -L large
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "codecs/crc32.h"
#include "engine/file_fingerprint.h"
#include "tests/engine/engine_fixture.h"

namespace rivelo::testing {
namespace {

constexpr std::size_t kBigSize = std::size_t{320} << 20;
constexpr long kMemoryBoundKiB = 64 * 1024;

TEST_F(EngineTest, PayloadLargerThanTheMemoryBoundIsStreamed) {
  if (std::getenv("RIVELO_LARGE_TESTS") == nullptr) GTEST_SKIP() << "set RIVELO_LARGE_TESTS=1 to run";
  std::uint32_t big_crc = 0;
  std::string upd;
  {
    std::vector<std::uint8_t> big(kBigSize);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>("streamed "[i % 9] + (i >> 20) % 7);
    big_crc = Crc32(big.data(), big.size());
    Lh5EncoderOptions fast;
    fast.max_chain = 1;
    UpdateFileWriter w;
    w.SetEncoderOptions(fast)
        .AddContent("big.bin", {}, TFileFingerprint::Make(big_crc, big.size()), kDate, big)
        .AddContent("after.txt", {}, Fp("after"), kDate, Bytes("after"));
    upd = Upd(w);
  }

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      run.ApplyUpdateFile(upd);
    } catch (...) {
      std::_Exit(2);
    }
    std::_Exit(state.UpdateFailed ? 3 : 0);
  }
  int status = 0;
  struct rusage usage {};
  ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(GetFileFingerprint(system, T("big.bin")), TFileFingerprint::Make(big_crc, kBigSize));
  EXPECT_EQ(ReadFile(T("after.txt")), "after");
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LE(usage.ru_maxrss, kMemoryBoundKiB) << "peak resident size in KiB";
#endif
}

}  // namespace
}  // namespace rivelo::testing
