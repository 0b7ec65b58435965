// The main window's state and rules, apart from any toolkit: the product
// folder read from the user hive at creation, the two choices, the enabling
// rule of the apply button, and the two ways a run starts (the apply button,
// or a single command-line argument when the window is first shown).
//
// The program entry creates one at start-up in both run modes, so the user
// hive is read (and a value of another type ends the program) even when the
// window is never shown.  A desktop view (ui/qt) draws it and forwards the
// user's choices.
#pragma once

#include <string>
#include <vector>

namespace rivelo {

class FileSystem;
class Registry;

// Below HKEY_CURRENT_USER: where the product's program was installed.
inline constexpr const char* kProductKey = "Software\\Marnesk QV";
inline constexpr const char* kProgramPathValue = "ProgrammPfad";

// What the window asks of the engine.  Kept as an interface because the
// engine sits above the front ends.
class UpdateActions {
 public:
  virtual ~UpdateActions() = default;
  // Makes `folder` the target folder of the next run (a separator is
  // appended where missing).
  virtual void SetTargetFolder(const std::string& folder) = 0;
  // Runs one update file and presents its log; returns when the result
  // window was closed.  Raises what the update run does not handle.
  virtual void ApplyUpdateFile(const std::string& path) = 0;
};

// A path as the window shows and uses it: lower case where the file system
// ignores case, exactly as chosen where it does not (see platform/paths.h).
std::string ChosenPathForm(const std::string& path);

class UpdateForm {
 public:
  UpdateForm(Registry& registry, FileSystem& fs, UpdateActions& actions)
      : registry_(registry), fs_(fs), actions_(actions) {}

  // Reads the product's program path from the user hive and takes its folder
  // part (platform/paths.h) as ProgramFolder, shown unchanged in Label1.  A
  // missing key or value gives an empty folder; a value of another type
  // raises RegistryError, which ends the program.
  void FormCreate();

  const std::string& ProgramFolder() const { return program_folder_; }
  const std::string& Label1() const { return label1_; }  // the folder shown
  const std::string& Label2() const { return label2_; }  // the update file, as applied
  bool ApplyEnabled() const { return apply_enabled_; }
  // True while an update run started here is in progress.  The view keeps
  // every button disabled meanwhile: a second run must never start inside
  // the first, whose pending events are processed during the run.
  bool Running() const { return running_; }

  // The folder picker returned a folder / the file dialog returned a file.
  // Each then applies the enabling rule; a cancelled chooser calls only
  // ApplyEnablingRule.
  void FolderChosen(const std::string& path);
  void FileChosen(const std::string& path);
  // The apply button is enabled exactly when a folder and a file are known.
  void ApplyEnablingRule();

  // The apply button: the target folder is ProgramFolder (the current folder
  // when none is known), then the file in Label2 is applied.  Does nothing
  // while a run is in progress or while the button is disabled.
  void ApplyChosenFile();

  // When the window is first shown: a non-empty first argument is applied to
  // the target folder as it stands (the folder the program was started in).
  // Returns true when it was, and the program must then end.
  bool ApplyArgument(const std::vector<std::string>& args);

 private:
  void Apply(const std::string& path);

  Registry& registry_;
  FileSystem& fs_;
  UpdateActions& actions_;
  std::string program_folder_;
  std::string label1_ = " ";
  std::string label2_;
  bool apply_enabled_ = false;
  bool running_ = false;
};

}  // namespace rivelo
