// The main window's rules and the folder picker's talk with its browser,
// apart from any toolkit: the same tests run on Linux and, under Wine, on
// Windows, where paths have drives and chosen paths are used in lower case.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "ui/path_dialog_model.h"
#include "ui/update_form.h"

namespace rivelo {
namespace {

// A path written with "/" in this system's spelling.
std::string P(std::string path) {
  for (char& c : path) {
    if (c == '/') c = kSeparator;
  }
  return path;
}

// The user hive holds at most the one value the window reads.
class OneValueRegistry final : public Registry {
 public:
  std::optional<std::string> value;
  bool wrong_type = false;

  bool OpenKey(RegistryRoot, const std::string&, bool) override { return true; }
  std::optional<std::string> ReadString(RegistryRoot root, const std::string& key, const std::string& name) override {
    EXPECT_EQ(root, RegistryRoot::kCurrentUser);
    EXPECT_EQ(key, "Software\\Marnesk QV");
    EXPECT_EQ(name, "ProgrammPfad");
    if (wrong_type) throw RegistryError("Invalid data type for 'ProgrammPfad'");
    return value;
  }
  void WriteString(RegistryRoot, const std::string&, const std::string&, const std::string&) override {
    ADD_FAILURE() << "the window never writes the registry";
  }
};

// Records what the window asks of the engine; can try to start a second
// run from inside the first, as a click processed during a run would.
class RecordingActions final : public UpdateActions {
 public:
  std::vector<std::string> targets;
  std::vector<std::string> applied;
  UpdateForm* reenter = nullptr;
  bool running_seen = false;

  void SetTargetFolder(const std::string& folder) override { targets.push_back(folder); }
  void ApplyUpdateFile(const std::string& path) override {
    applied.push_back(path);
    if (reenter != nullptr) {
      running_seen = reenter->Running();
      reenter->ApplyChosenFile();
      reenter->ApplyArgument({"other.upd"});
    }
  }
};

TEST(UpdateForm, FolderFromTheUserHive) {
  struct Case {
    std::optional<std::string> value;
    std::string folder;
  } cases[] = {
      {std::nullopt, ""},
      {"", ""},
      {P("/opt/Quorvel Suite/"), P("/opt/Quorvel Suite")},
      {P("/opt/Quorvel Suite"), P("/opt")},
      {P("/opt/Quorvel Suite/quorvel.exe"), P("/opt/Quorvel Suite")},
      {P("/quorvel.exe"), P("/")},
      {"quorvel.exe", ""},
#ifdef _WIN32
      {"C:\\quorvel.exe", "C:\\"},
      {"C:quorvel.exe", "C:"},
      {"D:\\Programme\\Quorvel\\", "D:\\Programme\\Quorvel"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(no value)"));
    OneValueRegistry registry;
    registry.value = c.value;
    RecordingActions actions;
    UpdateForm form(registry, FileSystem::Default(), actions);
    EXPECT_EQ(form.Label1(), " ");
    form.FormCreate();
    EXPECT_EQ(form.ProgramFolder(), c.folder);
    EXPECT_EQ(form.Label1(), c.folder);  // shown as read, not in lower case
    EXPECT_FALSE(form.ApplyEnabled());   // the rule waits for a chooser
    form.FileChosen(P("/u/p.upd"));
    EXPECT_EQ(form.ApplyEnabled(), !c.folder.empty());
  }
}

TEST(UpdateForm, ValueOfAnotherTypeRaisesTheRegistryError) {
  OneValueRegistry registry;
  registry.wrong_type = true;
  RecordingActions actions;
  UpdateForm form(registry, FileSystem::Default(), actions);
  EXPECT_THROW(form.FormCreate(), RegistryError);
}

TEST(UpdateForm, ChoosingCancellingAndApplying) {
  OneValueRegistry registry;
  RecordingActions actions;
  UpdateForm form(registry, FileSystem::Default(), actions);
  form.FormCreate();
  const std::string folder = P("/Produkte/Quorvel Suite");
  const std::string update = P("/Neue Updates/Patch Zwei.UPD");
  // Where names ignore case, the chosen paths are shown and used in lower
  // case; elsewhere exactly as chosen.
  const std::string shown_folder = kCaseInsensitiveNames ? P("/produkte/quorvel suite") : folder;
  const std::string shown_update = kCaseInsensitiveNames ? P("/neue updates/patch zwei.upd") : update;

  // Nothing applies while the button is disabled.
  form.ApplyChosenFile();
  EXPECT_TRUE(actions.applied.empty());

  // A file alone leaves the button disabled; the folder then enables it.
  form.FileChosen(update);
  EXPECT_EQ(form.Label2(), shown_update);
  EXPECT_FALSE(form.ApplyEnabled());
  form.FolderChosen(folder);
  EXPECT_EQ(form.ProgramFolder(), folder);  // kept as chosen ...
  EXPECT_EQ(form.Label1(), shown_folder);   // ... and shown in the window's form
  EXPECT_TRUE(form.ApplyEnabled());

  // A cancelled chooser changes nothing.
  form.ApplyEnablingRule();
  EXPECT_EQ(form.Label1(), shown_folder);
  EXPECT_EQ(form.Label2(), shown_update);
  EXPECT_TRUE(form.ApplyEnabled());

  // The run: the target is the folder in the window's form, the file is the
  // label's text; no second run starts inside it.
  actions.reenter = &form;
  form.ApplyChosenFile();
  EXPECT_TRUE(actions.running_seen);
  EXPECT_FALSE(form.Running());
  EXPECT_EQ(actions.targets, std::vector<std::string>{shown_folder});
  EXPECT_EQ(actions.applied, std::vector<std::string>{shown_update});
}

TEST(UpdateForm, SingleArgumentIsAppliedToTheFolderAsItStands) {
  OneValueRegistry registry;
  registry.value = P("/opt/quorvel/quorvel.exe");
  RecordingActions actions;
  UpdateForm form(registry, FileSystem::Default(), actions);
  form.FormCreate();
  EXPECT_FALSE(form.ApplyArgument({}));
  EXPECT_FALSE(form.ApplyArgument({""}));
  EXPECT_TRUE(actions.applied.empty());
  EXPECT_TRUE(form.ApplyArgument({"Patch.UPD"}));
  EXPECT_EQ(actions.applied, std::vector<std::string>{"Patch.UPD"});  // as given
  EXPECT_TRUE(actions.targets.empty());  // the start-up folder stays the target
}

// ---------------------------------------------------------------- folder picker

// A picker whose "browser" records what reaches it.
class RecordingPicker final : public PathDialogModel<RecordingPicker> {
 public:
  std::vector<std::string> sent;
  bool open = false;

  void Open() {
    BeginExecute();
    open = true;
  }
  void Callback(Message message, const std::string& selected = "") { BrowseCallback(message, selected); }
  using PathDialogModel<RecordingPicker>::Message;

 private:
  bool BrowserOpen() const override { return open; }
  void SendStatusText(const std::string& text) override { sent.push_back("status " + text); }
  void SendSelection(const std::string& path) override { sent.push_back("select " + path); }
  void SendEnableOk(bool enable) override { sent.push_back(enable ? "ok on" : "ok off"); }
};

TEST(PathDialogModel, SettingsGoOutAtTheFirstCallbackOfEachExecuteBeforeOnInit) {
  RecordingPicker picker;
  picker.SetPathName("/q");
  picker.SetStatusText("Bitte wählen");
  picker.SetEnableOk(true);
  EXPECT_TRUE(picker.sent.empty());  // no browser: only stored
  picker.OnInit = [&](RecordingPicker&) { picker.sent.push_back("OnInit"); };

  picker.Open();
  picker.Callback(RecordingPicker::Message::kInitialized);
  picker.Callback(RecordingPicker::Message::kOther);
  EXPECT_EQ(picker.sent, (std::vector<std::string>{"select /q", "status Bitte wählen", "ok on", "OnInit"}));

  // While open, a setter reaches the browser at once.
  picker.sent.clear();
  picker.SetEnableOk(false);
  EXPECT_EQ(picker.sent, std::vector<std::string>{"ok off"});

  // The next Execute sends them again, whatever its first message; empty
  // settings are not sent, the OK state always is.
  picker.sent.clear();
  picker.SetStatusText("");
  picker.SetPathName("");
  picker.sent.clear();
  picker.Open();
  picker.Callback(RecordingPicker::Message::kSelChanged, "/x");
  EXPECT_EQ(picker.sent, std::vector<std::string>{"ok off"});
  EXPECT_EQ(picker.PathName(), "");  // no OnSelChanged: the selection is not taken
}

TEST(PathDialogModel, SelectionChangesAreTakenOnlyForTheEvent) {
  RecordingPicker picker;
  std::vector<std::string> seen;
  picker.OnSelChanged = [&](RecordingPicker& sender) { seen.push_back(sender.PathName()); };
  picker.Open();
  picker.Callback(RecordingPicker::Message::kSelChanged, "/a");
  picker.Callback(RecordingPicker::Message::kSelChanged, "");  // an item with no path
  EXPECT_EQ(seen, (std::vector<std::string>{"/a", ""}));
}

TEST(PathDialogModel, BrowseFlagsFromOptions) {
  using O = PathOption;
  struct Case {
    PathOptions options;
    const char* status;
    std::uint32_t flags;
  } cases[] = {
      {{}, "", 0},
      {{O::poStatusText}, "", 0x0004},
      {{}, "text", 0x0004},  // a status text asks for the line by itself
      {{O::poBrowseForComputer}, "", 0x1000},
      {{O::poBrowseForPrinter}, "", 0x2000},
      {{O::poDontGoBelowDomain}, "", 0x0002},
      {{O::poReturnFsAncestors}, "", 0x0008},
      {{O::poReturnOnlyFsDirs}, "", 0x0001},
      {{O::poBrowseForComputer, O::poBrowseForPrinter, O::poDontGoBelowDomain, O::poReturnFsAncestors,
        O::poReturnOnlyFsDirs, O::poStatusText},
       "",
       0x300f},
  };
  for (const auto& c : cases) EXPECT_EQ(BrowseFlags(c.options, c.status), c.flags) << c.status;
}

}  // namespace
}  // namespace rivelo
