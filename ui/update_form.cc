/*
 * Holds the choices behind the main window and starts runs through UpdateActions. FolderChosen and
 * FileChosen feed the enabling rule, which ApplyChosenFile checks; it and ApplyArgument both end
 * in Apply, which keeps the running flag set for the length of the call.
 */
#include "ui/update_form.h"

#include <cctype>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace rivelo {

std::string ChosenPathForm(const std::string& path) {
  if constexpr (!kCaseInsensitiveNames) {
    return path;
  } else {
    std::string lower = path;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
  }
}

void UpdateForm::FormCreate() {
  const auto value = registry_.ReadString(RegistryRoot::kCurrentUser, kProductKey, kProgramPathValue);
  program_folder_ = FolderPart(value.value_or(std::string()));
  label1_ = program_folder_;
}

void UpdateForm::FolderChosen(const std::string& path) {
  // Kept as chosen; only the label is folded here, and ApplyChosenFile folds the folder for the
  // run.
  program_folder_ = path;
  label1_ = ChosenPathForm(path);
  ApplyEnablingRule();
}

void UpdateForm::FileChosen(const std::string& path) {
  label2_ = ChosenPathForm(path);
  ApplyEnablingRule();
}

void UpdateForm::ApplyEnablingRule() { apply_enabled_ = !program_folder_.empty() && !label2_.empty(); }

void UpdateForm::ApplyChosenFile() {
  if (running_ || !apply_enabled_) return;
  std::string folder = ChosenPathForm(program_folder_);
  if (folder.empty()) folder = fs_.CurrentFolder();
  actions_.SetTargetFolder(folder);
  Apply(label2_);
}

bool UpdateForm::ApplyArgument(const std::vector<std::string>& args) {
  if (args.empty() || args[0].empty() || running_) return false;
  Apply(args[0]);
  return true;
}

void UpdateForm::Apply(const std::string& path) {
  // Clears the flag on every exit, so a run that throws does not leave the form refusing later
  // ones.
  struct RunningFlag {
    bool& flag;
    explicit RunningFlag(bool& f) : flag(f) { flag = true; }
    ~RunningFlag() { flag = false; }
  } running(running_);
  actions_.ApplyUpdateFile(path);
}

}  // namespace rivelo
