// A run by root judges its target's path before it opens the folder: every
// folder and link on the way must be root's and in a folder nobody else may
// write (a sticky one will do for root's own entries); the target itself may
// be a service user's.  Each case builds real folders and links inside a
// fresh root-owned folder (0700, under the sticky /tmp), gives some of them
// to `nobody` and opens some to others, then judges one path.
#include "platform/path_safety.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace rivelo {
namespace {

using testing::TempDir;

// One thing to make inside the case's folder: a folder (`link` empty) or a
// symbolic link to `link` ("@" at its start stands for the case's folder),
// with its mode (folders only) and its owner.
struct Made {
  const char* path;
  unsigned mode;
  bool nobodys;
  const char* link = "";
};

struct Case {
  const char* what;
  std::vector<Made> made;
  const char* judged;     // the path judged, inside the case's folder
  const char* component;  // the component named, inside it; empty: the path is safe
  const char* reason;     // a piece of the reason
};

class PathSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders to another user";
    const passwd* entry = ::getpwnam("nobody");
    if (entry == nullptr) GTEST_SKIP() << "no user nobody";
    nobody_ = entry->pw_uid;
    char real[PATH_MAX];
    ASSERT_NE(::realpath(dir_.path().c_str(), real), nullptr);
    root_ = std::string(real) + "/";
  }

  void Make(const Made& made) {
    const std::string path = root_ + made.path;
    std::string link = made.link;
    if (!link.empty() && link[0] == '@') link = root_ + link.substr(1);
    if (link.empty()) {
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
      ASSERT_EQ(::chmod(path.c_str(), made.mode), 0) << path;
    } else {
      ASSERT_EQ(::symlink(link.c_str(), path.c_str()), 0) << path;
    }
    if (made.nobodys) {
      ASSERT_EQ(::lchown(path.c_str(), nobody_, nobody_), 0) << path;
    }
  }

  TempDir dir_;
  std::string root_;
  uid_t nobody_ = 0;
};

TEST_F(PathSafetyTest, EachComponentOnTheWayIsJudged) {
  const std::vector<Case> cases = {
      {"a target owned by its service user, in root's folders", {{"srv", 0755, false}, {"srv/app", 0755, true}},
       "srv/app", "", ""},
      {"a target in a folder that another user owns", {{"home", 0755, false}, {"home/nobody", 0755, true},
                                                       {"home/nobody/app", 0755, false}},
       "home/nobody/app", "home/nobody/app", "home/nobody belongs to user nobody, who could swap"},
      {"a folder above the target that another user owns", {{"opt", 0755, true}, {"opt/a", 0755, false},
                                                            {"opt/a/app", 0755, false}},
       "opt/a/app", "opt/a", "opt belongs to user nobody"},
      {"a target in a folder its group may write", {{"shared", 0775, false}, {"shared/app", 0755, false}},
       "shared/app", "shared/app", "is writable by group"},
      {"a target in a folder every user may write", {{"open", 0777, false}, {"open/app", 0755, false}},
       "open/app", "open/app", "is writable by every user"},
      {"root's target in a sticky folder", {{"tmp", 01777, false}, {"tmp/app", 0755, false}}, "tmp/app", "", ""},
      {"another user's target in a sticky folder", {{"tmp", 01777, false}, {"tmp/app", 0755, true}}, "tmp/app",
       "tmp/app", "belongs to user nobody, who may rename it"},
      {"a sticky folder that another user owns", {{"tmp", 01777, true}, {"tmp/app", 0755, false}}, "tmp/app",
       "tmp/app", "tmp belongs to user nobody"},
      {"root's link to a safe folder", {{"real", 0755, false}, {"real/app", 0755, false},
                                        {"link", 0, false, "@real/app"}},
       "link", "", ""},
      {"a relative link, then .. and .", {{"real", 0755, false}, {"real/app", 0755, false},
                                          {"real/up", 0, false, "../real/./app"}},
       "real/up/", "", ""},
      {"another user's link to a safe folder", {{"real", 0755, false}, {"real/app", 0755, false},
                                                {"link", 0, true, "@real/app"}},
       "link", "link", "the symbolic link"},
      {"root's link into another user's folder", {{"home", 0755, true}, {"home/app", 0755, false},
                                                  {"link", 0, false, "@home/app"}},
       "link", "home/app", "home belongs to user nobody"},
      {"a link on the way, into a folder others may write", {{"open", 0777, false}, {"open/lib", 0755, false},
                                                            {"open/lib/app", 0755, false},
                                                            {"via", 0, false, "open/lib"}},
       "via/app", "open/lib", "is writable by every user"},
      {"going back out of a folder others may write", {{"open", 0777, false}, {"app", 0755, false}}, "open/../app",
       "", ""},
      {"a missing target that others could create", {{"open", 0777, false}}, "open/app", "open/app",
       "does not exist"},
      {"a missing target nobody else can create", {{"srv", 0755, false}}, "srv/app", "", ""},
      {"links that lead to each other", {{"a", 0, false, "b"}, {"b", 0, false, "a"}}, "a", "a",
       "more than 40 symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    char real[PATH_MAX];
    ASSERT_NE(::realpath(dir.path().c_str(), real), nullptr);
    root_ = std::string(real) + "/";
    for (const Made& made : c.made) Make(made);
    const PathSafety got = JudgePathSafety(root_ + c.judged);
    if (*c.component == '\0') {
      EXPECT_TRUE(got.safe) << got.reason;
      continue;
    }
    EXPECT_FALSE(got.safe);
    EXPECT_EQ(got.component, root_ + c.component);
    EXPECT_NE(got.reason.find(c.reason), std::string::npos) << got.reason;
    // The reason names the component, so that the message says which one.
    EXPECT_NE(got.reason.find(got.component), std::string::npos) << got.reason;
  }
}

// What the run is given as a relative path is judged from the current
// folder's real place, which is judged with it.
TEST_F(PathSafetyTest, ARelativePathIsJudgedFromTheCurrentFolder) {
  Make({"home", 0755, true});
  Make({"home/app", 0755, false});
  char before[PATH_MAX];
  ASSERT_NE(::getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(::chdir((root_ + "home").c_str()), 0);
  const PathSafety got = JudgePathSafety("app/");
  const PathSafety here = JudgePathSafety(".");
  ASSERT_EQ(::chdir(before), 0);
  EXPECT_FALSE(got.safe);
  EXPECT_EQ(got.component, root_ + "home/app");
  // The current folder itself is nobody's: the target, allowed.
  EXPECT_TRUE(here.safe) << here.reason;
}

}  // namespace
}  // namespace rivelo
