// The desktop front end under the offscreen platform: the main window's
// registry cases and choosers, runs from the button and from a single
// argument, the two run windows as views of their models, the folder picker.
// Modal windows are answered from a timer that waits for them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QDir>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>

#include "app/front_end_choice.h"
#include "app/program_entry.h"
#include "authoring/update_file_writer.h"
#include "codecs/crc32.h"
#include "engine/run_state.h"
#include "engine/update_run.h"
#include "ui/run_presenter.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/hive_registry.h"
#include "tests/support/temp_dir.h"
#include "ui/qt/path_dialog.h"
#include "ui/qt/qt_front_end.h"
#include "ui/qt/qt_windows.h"
#include "ui/update_form.h"

namespace rivelo {
namespace {

std::unique_ptr<FrontEnd> MakeQtFrontEnd() { return std::make_unique<QtFrontEnd>(); }

using testing::PathExists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Calls `act` with the next modal window that opens, from the event loop.
void OnNextModal(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(modal);
  });
  timer->start();
}

void ChooseFile(QWidget* modal, const std::string& path) {
  auto* dialog = qobject_cast<QFileDialog*>(modal);
  ASSERT_NE(dialog, nullptr);
  // As typing does, this drops the selection of an earlier choice.
  dialog->selectFile(qt::FromPath(path));
  dialog->findChild<QLineEdit*>("fileNameEdit")->setText(qt::FromPath(path));
  QTest::keyClick(dialog->findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return);
}

void Click(QWidget* window, const char* button) { window->findChild<QPushButton*>(button)->click(); }

std::string Text(QWidget& window, const char* label) {
  return window.findChild<QLabel*>(label)->toolTip().isEmpty()
             ? window.findChild<QLabel*>(label)->text().toStdString()
             : window.findChild<QLabel*>(label)->toolTip().toStdString();
}

bool Enabled(QWidget& window, const char* button) { return window.findChild<QToolButton*>(button)->isEnabled(); }

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TFileFingerprint Fp(const std::string& content) {
  return TFileFingerprint::Make(Crc32(content.data(), content.size()), content.size());
}

// An update file that adds one file, or none when `name` is empty.
std::string WriteUpdate(const std::string& path, const std::string& name, const std::string& content) {
  UpdateFileWriter writer;
  if (!name.empty()) writer.AddContent(name, {}, Fp(content), 0, Bytes(content));
  const auto bytes = writer.Build();
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

void WriteUserHive(const std::string& folder, const std::string& value_line) {
  WriteFile(folder + "HKEY_CURRENT_USER.reg", "Windows Registry Editor Version 5.00\r\n\r\n"
                                               "[HKEY_CURRENT_USER\\Software\\Marnesk QV]\r\n" +
                                                   value_line + "\r\n");
}

class RecordingShell final : public Shell {
 public:
  std::vector<std::string> errors;
  void SetBusyCursor(bool) override {}
  void ShowError(const std::string&, const std::string& message) override { errors.push_back(message); }
};

class RecordingActions final : public UpdateActions {
 public:
  std::string target;
  std::vector<std::string> applied;
  void SetTargetFolder(const std::string& folder) override { target = folder; }
  void ApplyUpdateFile(const std::string& path) override { applied.push_back(path); }
};

// ---------------------------------------------------------------- main window

TEST(UpdateForm, FolderFromTheUserHive) {
  struct Case {
    const char* value_line;  // nullptr: no hive at all
    const char* folder;
  } cases[] = {
      {nullptr, ""},
      {"\"Other\"=\"/opt/quorvel/\"", ""},
      {"\"ProgrammPfad\"=\"\"", ""},
      {"\"ProgrammPfad\"=\"/opt/Quorvel Suite/\"", "/opt/Quorvel Suite"},
      {"\"ProgrammPfad\"=\"/opt/Quorvel Suite\"", "/opt"},
      {"\"ProgrammPfad\"=\"/opt/Quorvel Suite/quorvel\"", "/opt/Quorvel Suite"},
      {"\"ProgrammPfad\"=\"/quorvel\"", "/"},
      {"\"ProgrammPfad\"=\"quorvel\"", ""},
  };
  for (const auto& c : cases) {
    TempDir registry_folder;
    if (c.value_line != nullptr) WriteUserHive(registry_folder.path(), c.value_line);
    HiveRegistry registry(registry_folder.path(), registry_folder.path());
    PosixFileSystem fs;
    RecordingActions actions;
    UpdateForm form(registry, fs, actions);
    EXPECT_EQ(form.Label1(), " ");
    form.FormCreate();
    EXPECT_EQ(form.ProgramFolder(), c.folder) << (c.value_line ? c.value_line : "no hive");
    EXPECT_EQ(form.Label1(), c.folder);
    EXPECT_FALSE(form.ApplyEnabled());  // the rule waits for a chooser
    form.FileChosen("/u/p.upd");
    EXPECT_EQ(form.ApplyEnabled(), *c.folder != '\0');
  }
}

TEST(UpdateForm, ValueOfAnotherTypeRaisesTheRegistryError) {
  TempDir registry_folder;
  WriteUserHive(registry_folder.path(), "\"ProgrammPfad\"=dword:00000001");
  HiveRegistry registry(registry_folder.path(), registry_folder.path());
  PosixFileSystem fs;
  RecordingActions actions;
  UpdateForm form(registry, fs, actions);
  EXPECT_THROW(form.FormCreate(), RegistryError);
}

TEST(UpdateForm, ChosenPathsAreKeptAsChosenWhereNamesHaveCase) {
  static_assert(!kCaseInsensitiveNames);
  EXPECT_EQ(ChosenPathForm("/home/Anna/Quorvel Suite"), "/home/Anna/Quorvel Suite");
  EXPECT_EQ(FolderPart("//x"), "//");
}

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() : registry(hive.path(), hive.path()), form(registry, fs, actions) {
    form.FormCreate();  // as at start-up: the hive is read before the window is made
    main_window = std::make_unique<qt::UpdateFormWindow>(form, shell, std::vector<std::string>{});
  }

  TempDir hive;
  TempDir files;
  HiveRegistry registry;
  PosixFileSystem fs;
  RecordingActions actions;
  RecordingShell shell;
  UpdateForm form;
  std::unique_ptr<qt::UpdateFormWindow> main_window;
};

TEST_F(MainWindowTest, EnablingSequenceCancelsAndPathsWithCapitalsAndBlanks) {
  qt::UpdateFormWindow& window = *main_window;
  window.show();
  const std::string folder = files / "Quorvel Suite";
  const std::string update = files / "Neue Updates/Patch Zwei.UPD";
  ASSERT_EQ(::system(("mkdir -p '" + folder + "' '" + files.path() + "Neue Updates'").c_str()), 0);
  WriteFile(update, "x");
  EXPECT_EQ(Text(window, "Label1"), "");
  EXPECT_FALSE(Enabled(window, "SpeedButton3"));

  // No folder known: a file alone leaves the apply button disabled.
  OnNextModal([&](QWidget* m) { ChooseFile(m, update); });
  window.SpeedButton2Click();
  EXPECT_EQ(Text(window, "Label2"), update);
  EXPECT_FALSE(Enabled(window, "SpeedButton3"));

  // Then a folder enables it.
  OnNextModal([&](QWidget* m) {
    window.PathDialog1().SetPathName(folder);
    Click(m, "OkButton");
  });
  window.SpeedButton1Click();
  EXPECT_EQ(Text(window, "Label1"), folder);
  EXPECT_TRUE(Enabled(window, "SpeedButton3"));

  // Cancelling either chooser changes nothing.
  OnNextModal([](QWidget* m) { qobject_cast<QDialog*>(m)->reject(); });
  window.SpeedButton2Click();
  OnNextModal([](QWidget* m) { Click(m, "CancelButton"); });
  window.SpeedButton1Click();
  EXPECT_EQ(Text(window, "Label1"), folder);
  EXPECT_EQ(Text(window, "Label2"), update);
  EXPECT_TRUE(Enabled(window, "SpeedButton3"));

  // The run uses both paths exactly as chosen.
  window.SpeedButton3Click();
  EXPECT_EQ(actions.target, folder);
  EXPECT_EQ(actions.applied, std::vector<std::string>{update});
}

// A person chooses a file (a second time, too) and clicks "Update ausführen"
// once: that one click applies.
TEST_F(MainWindowTest, OneClickAppliesAfterTheFileDialog) {
  WriteUserHive(hive.path(), "\"ProgrammPfad\"=\"" + files.path() + "\"");
  form.FormCreate();
  qt::UpdateFormWindow& window = *main_window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const std::string first = files / "first.upd", second = files / "second.upd";
  WriteFile(first, "x");
  WriteFile(second, "x");
  for (const std::string& chosen : {first, second}) {
    OnNextModal([&](QWidget* m) { ChooseFile(m, chosen); });
    QTest::mouseClick(window.findChild<QToolButton*>("SpeedButton2"), Qt::LeftButton);
    QTest::qWait(20);
  }
  ASSERT_TRUE(Enabled(window, "SpeedButton3"));
  // No file dialog stays behind to be opened again: the kept one was what
  // swallowed the next click on a real display.
  EXPECT_EQ(window.findChild<QFileDialog*>(), nullptr);
  QTest::mouseClick(window.findChild<QToolButton*>("SpeedButton3"), Qt::LeftButton);
  QTest::qWait(20);
  EXPECT_EQ(actions.applied, std::vector<std::string>{second});
}

// Until a folder is chosen, the picker opens at the product's folder.
TEST_F(MainWindowTest, PickerOpensAtTheProductFolder) {
  const std::string product = files / "Quorvel";
  ASSERT_EQ(::system(("mkdir -p '" + product + "'").c_str()), 0);
  WriteUserHive(hive.path(), "\"ProgrammPfad\"=\"" + product + "/quorvel\"");
  form.FormCreate();
  qt::UpdateFormWindow& window = *main_window;
  window.show();
  QString opened_at;
  OnNextModal([&](QWidget* m) {
    opened_at = m->findChild<QLineEdit*>("PathField")->text();
    Click(m, "CancelButton");
  });
  window.SpeedButton1Click();
  EXPECT_EQ(qt::ToPath(opened_at), product);
}

// The engine behind the window, as the program wires it.
class EngineActions final : public UpdateActions {
 public:
  EngineActions(RunState& state, RunPresenter& run) : state_(state), run_(run) {}
  void SetTargetFolder(const std::string& folder) override { state_.TargetDir = WithTrailingSeparator(folder); }
  void ApplyUpdateFile(const std::string& path) override { run_.ApplyUpdateFile(path); }

 private:
  RunState& state_;
  RunPresenter& run_;
};

TEST(MainWindow, RunFromTheButtonShowsTheLogAndKeepsButtonsDisabledMeanwhile) {
  TempDir hive, target, updates;
  WriteUserHive(hive.path(), "\"ProgrammPfad\"=\"" + target.path() + "quorvel\"");
  HiveRegistry registry(hive.path(), hive.path());
  PosixFileSystem fs;
  RunState state = InitialRunState(fs);
  qt::QtShell shell;
  qt::QtResultWindow result;
  qt::QtProgressWindow progress;
  RunPresenter run(state, fs, progress, result, shell);
  EngineActions actions(state, run);
  UpdateForm form(registry, fs, actions);
  form.FormCreate();
  qt::UpdateFormWindow window(form, shell, {});
  window.show();

  const struct {
    std::string update;
    QString log;
  } runs[] = {
      {WriteUpdate(updates / "empty.upd", "", ""), "There are no messages to report."},
      {WriteUpdate(updates / "add.upd", "new.txt", "fresh"), qt::FromPath("Added new file:\n   " + target / "new.txt\n")},
  };
  for (const auto& r : runs) {
    OnNextModal([&](QWidget* m) { ChooseFile(m, r.update); });
    window.SpeedButton2Click();
    ASSERT_TRUE(Enabled(window, "SpeedButton3"));
    QString shown;
    bool buttons_disabled = false, progress_hidden = false, window_stayed = false;
    OnNextModal([&](QWidget* m) {
      shown = m->findChild<QPlainTextEdit*>("LogMessage")->toPlainText();
      buttons_disabled = !Enabled(window, "SpeedButton1") && !Enabled(window, "SpeedButton2") &&
                         !Enabled(window, "SpeedButton3") && !Enabled(window, "SpeedButton4");
      progress_hidden = !progress.Dialog().isVisible();
      window.close();  // refused during a run
      window_stayed = window.isVisible();
      EXPECT_EQ(m->windowTitle(), "Update abgeschlossen");
      Click(m, "OKBtn");
    });
    window.findChild<QToolButton*>("SpeedButton3")->click();
    EXPECT_EQ(shown, r.log);
    EXPECT_TRUE(buttons_disabled);
    EXPECT_TRUE(progress_hidden);
    EXPECT_TRUE(window_stayed);
    EXPECT_TRUE(Enabled(window, "SpeedButton3"));  // ready for the next run
  }
  EXPECT_EQ(ReadFile(target / "new.txt"), "fresh");
  EXPECT_EQ(state.TargetDir, target.path());
}

// The whole program in window mode, as a user starts it.
class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    ::setenv("RIVELO_UI", "qt", 1);
    ::setenv("RIVELO_REGISTRY", hive.path().c_str(), 1);
    start_folder = fs.CurrentFolder();
  }
  ~ProgramTest() override { fs.SetCurrentFolder(start_folder); }

  TempDir hive, target, updates;
  PosixFileSystem fs;
  std::string start_folder;
};

TEST_F(ProgramTest, OneArgumentAppliesToTheStartFolderAndEndsWithTheResultWindow) {
  // The hive names another folder: the start folder is what counts.
  TempDir elsewhere;
  WriteUserHive(hive.path(), "\"ProgrammPfad\"=\"" + elsewhere.path() + "\"");
  const std::string update = WriteUpdate(updates / "one.upd", "added.txt", "content");
  ASSERT_TRUE(fs.SetCurrentFolder(target.path()));

  bool main_visible = false, over_main = false, wholly_inside_main = true;
  QString log;
  OnNextModal([&](QWidget* m) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() != "UpdateForm") continue;
      main_visible = w->isVisible();
      // A window of ours wholly inside another of ours was shown black by
      // the X server: the result window opens over the main window, owned
      // by it, but not within its bounds.
      over_main = m->parentWidget() == w && m->frameGeometry().intersects(w->frameGeometry());
      wholly_inside_main = w->frameGeometry().contains(m->frameGeometry());
    }
    log = m->findChild<QPlainTextEdit*>("LogMessage")->toPlainText();
    QTest::keyClick(m, Qt::Key_Return);  // Enter ends it, as OK does
  });
  EXPECT_EQ(RunProgramEntry({update}, MakeQtFrontEnd), 0);  // returns: the program ended
  EXPECT_TRUE(main_visible);
  EXPECT_TRUE(over_main);
  EXPECT_FALSE(wholly_inside_main);
  EXPECT_EQ(log, qt::FromPath("Added new file:\n   " + target / "added.txt\n"));
  EXPECT_EQ(ReadFile(target / "added.txt"), "content");
  EXPECT_FALSE(PathExists(elsewhere / "added.txt"));
}

// Run by root, window mode judges the target's path as the command line
// does: started in a folder whose parent another user owns, the run is
// refused in an error box that names that folder, and nothing is applied.
TEST_F(ProgramTest, RootRefusesAStartFolderWhoseParentAnotherUserOwns) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  WriteUserHive(hive.path(), "");
  const std::string update = WriteUpdate(updates / "one.upd", "added.txt", "content");
  const std::string home = target / "home";
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((home + "/app").c_str(), 0755), 0);
  ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(fs.SetCurrentFolder(home + "/app"));
  QString caption, text;
  OnNextModal([&](QWidget* m) {
    caption = m->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(m)) text = box->text();
    QTest::keyClick(m, Qt::Key_Return);
  });
  EXPECT_EQ(RunProgramEntry({update}, MakeQtFrontEnd), 0);
  EXPECT_EQ(caption, "Fehler");
  EXPECT_TRUE(text.contains(qt::FromPath(home + " belongs to user"))) << text.toStdString();
  EXPECT_FALSE(PathExists(home + "/app/added.txt"));
}

// The menu entry's call: the window opens with the file chosen and the folder
// from the user hive; nothing is applied until "Update ausführen".
TEST_F(ProgramTest, ChooseOpensTheWindowWithTheFileChosenAndAppliesNothing) {
  WriteUserHive(hive.path(), "\"ProgrammPfad\"=\"" + target.path() + "\"");
  const std::string update = WriteUpdate(updates / "chosen.upd", "added.txt", "content");
  std::string label2;
  bool apply_enabled = false, main_visible = false;
  QTimer::singleShot(50, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() != "UpdateForm") continue;
      main_visible = w->isVisible();
      label2 = Text(*w, "Label2");
      apply_enabled = Enabled(*w, "SpeedButton3");
      w->close();
    }
  });
  EXPECT_EQ(RunProgramEntry({"--choose", update}, MakeQtFrontEnd), 0);
  EXPECT_TRUE(main_visible);
  EXPECT_EQ(label2, update);
  EXPECT_TRUE(apply_enabled);
  EXPECT_FALSE(PathExists(target / "added.txt"));
}

TEST_F(ProgramTest, RegistryValueOfAnotherTypeEndsTheProgramWithItsMessage) {
  WriteUserHive(hive.path(), "\"ProgrammPfad\"=dword:00000001");
  QString caption, text;
  bool main_shown = false;
  OnNextModal([&](QWidget* m) {
    caption = m->windowTitle();
    text = qobject_cast<QMessageBox*>(m)->text();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "UpdateForm" && w->isVisible()) main_shown = true;
    qobject_cast<QMessageBox*>(m)->button(QMessageBox::Ok)->click();
  });
  EXPECT_EQ(RunProgramEntry({}, MakeQtFrontEnd), 0);
  EXPECT_EQ(caption, "Rivelo");
  EXPECT_TRUE(text.contains("ProgrammPfad")) << text.toStdString();
  EXPECT_FALSE(main_shown);
}

TEST(FrontEndChoice, ByEnvironment) {
  using K = FrontEndKind;
  struct Case {
    std::optional<std::string> ui;
    bool display;
    K kind;
    bool error;
  } cases[] = {
      {std::nullopt, true, K::kDesktop, false}, {std::nullopt, false, K::kConsole, false},
      {"", true, K::kDesktop, false},           {"console", true, K::kConsole, false},
      {"qt", false, K::kDesktop, false},        {"gtk", true, K::kConsole, true},
  };
  for (const auto& c : cases) {
    const auto choice = ChooseFrontEnd(c.ui, c.display);
    EXPECT_EQ(choice.kind, c.kind) << c.ui.value_or("(unset)");
    EXPECT_EQ(!choice.error.empty(), c.error) << c.ui.value_or("(unset)");
  }
  // A command-line run typed at a terminal: the console, also with a
  // display, unless RIVELO_UI says otherwise.
  const Case typed[] = {
      {std::nullopt, true, K::kConsole, false},
      {"qt", true, K::kDesktop, false},
      {"console", false, K::kConsole, false},
  };
  for (const auto& c : typed) {
    const auto choice = ChooseFrontEnd(c.ui, c.display, /*typed_at_terminal=*/true);
    EXPECT_EQ(choice.kind, c.kind) << c.ui.value_or("(unset)");
    EXPECT_EQ(!choice.error.empty(), c.error) << c.ui.value_or("(unset)");
  }
}

// ---------------------------------------------------------------- run windows

TEST(ProgressWindowView, ShowsWhatTheModelHolds) {
  qt::QtProgressWindow p;
  p.SetCaption("Updating files in: /t/");
  p.SetTotal(200);
  p.SetCompleted(50);
  ProgressBridge(p, 3, 4);
  p.SetFileNameLabel("/t/Daten/Größe.bin");
  p.Show();
  QDialog& d = p.Dialog();
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.size(), QSize(394, 180));
  EXPECT_EQ(d.windowTitle(), "Updating files in: /t/");
  EXPECT_EQ(d.findChild<QLabel*>("FileNameLabel")->text(), QString::fromUtf8("/t/Daten/Größe.bin"));
  auto* bar = d.findChild<qt::Gauge*>("ProgressBar");
  auto* general = d.findChild<qt::Gauge*>("GeneralProgressBar");
  EXPECT_EQ(bar->Value(), p.ProgressBar());
  EXPECT_EQ(general->Value(), p.GeneralProgressBar());
  EXPECT_EQ(bar->Value(), 75);

  // The bar is drawn blue from the left, the rest white.
  const QImage image = bar->grab().toImage();
  EXPECT_EQ(image.pixelColor(5, 3), QColor(0, 0, 255));
  EXPECT_EQ(image.pixelColor(320, 3), QColor(Qt::white));

  d.close();  // the close box only hides it; the run goes on
  EXPECT_FALSE(d.isVisible());
  p.SetCompleted(200);
  EXPECT_EQ(general->Value(), 100);
}

TEST(ResultWindowView, ShowsTheLogModallyWithOkAsDefaultAndFocus) {
  qt::QtResultWindow r;
  r.Log().Append("Added new file:\r\n   /t/Größe.txt\r\n");
  QString text;
  bool ok_default = false, ok_focus = false, scroll_bars = false;
  QSize size;
  OnNextModal([&](QWidget* m) {
    auto* memo = m->findChild<QPlainTextEdit*>("LogMessage");
    auto* ok = m->findChild<QPushButton*>("OKBtn");
    text = memo->toPlainText();
    ok_default = ok->isDefault();
    ok_focus = m->focusWidget() == ok;
    scroll_bars = memo->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn &&
                  memo->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn &&
                  memo->lineWrapMode() == QPlainTextEdit::NoWrap;
    size = m->size();
    memo->setPlainText("edited by the user");
    m->close();  // the close box ends it too
  });
  r.ShowModal();
  EXPECT_EQ(text, QString::fromUtf8("Added new file:\n   /t/Größe.txt\n"));
  EXPECT_TRUE(ok_default);
  EXPECT_TRUE(ok_focus);
  EXPECT_TRUE(scroll_bars);
  EXPECT_EQ(size, QSize(307, 165));
  EXPECT_EQ(r.Log().Lines(), (std::vector<std::string>{"Added new file:", "   /t/Größe.txt", ""}));
}

// ---------------------------------------------------------------- folder picker

struct PickerSeen {
  std::vector<std::string> events;
  bool status_visible = false;
  QString status;
  bool ok_enabled = false;
  std::string selected;
};

PickerSeen Look(QWidget* browser) {
  PickerSeen seen;
  auto* status = browser->findChild<QLabel*>("StatusLine");
  seen.status_visible = status->isVisibleTo(browser);
  seen.status = status->text();
  seen.ok_enabled = browser->findChild<QPushButton*>("OkButton")->isEnabled();
  return seen;
}

TEST(PathDialog, SettingsAreSentAtTheFirstCallbackBeforeOnInit) {
  TempDir root;
  const std::string chosen = root / "Mein Ordner";
  ASSERT_EQ(::system(("mkdir -p '" + chosen + "'").c_str()), 0);
  qt::PathDialog dialog(nullptr);
  dialog.Title = "Quorvel Verzeichnis";
  dialog.SetPathName(chosen);  // stored only: no browser is open
  dialog.SetStatusText("Bitte wählen");
  dialog.SetEnableOk(false);
  EXPECT_EQ(dialog.BrowserWindow(), nullptr);

  PickerSeen at_init;
  std::vector<std::string> events;
  dialog.OnSelChanged = [&](qt::PathDialog& d) { events.push_back("selchanged " + d.PathName()); };
  dialog.OnInit = [&](qt::PathDialog& d) {
    events.push_back("init");
    at_init = Look(d.BrowserWindow());
    at_init.selected = d.PathName();
  };
  QString title;
  OnNextModal([&](QWidget* m) {
    title = m->windowTitle();
    Click(m, "CancelButton");
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(title, QString::fromUtf8("Quorvel Verzeichnis"));
  // Without poStatusText, a status text still asks for the status line.
  EXPECT_TRUE(at_init.status_visible);
  EXPECT_EQ(at_init.status, QString::fromUtf8("Bitte wählen"));
  EXPECT_FALSE(at_init.ok_enabled);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "selchanged " + chosen);  // the preselection, sent before OnInit
  EXPECT_NE(std::find(events.begin(), events.end(), "init"), events.end());
  EXPECT_EQ(dialog.PathName(), chosen);  // cancel keeps it
  EXPECT_EQ(dialog.BrowserWindow(), nullptr);
}

TEST(PathDialog, StatusOptionChoosingAndCancel) {
  TempDir root;
  const std::string first = root / "Erster";
  const std::string second = root / "Zweiter";
  ASSERT_EQ(::system(("mkdir -p '" + first + "' '" + second + "'").c_str()), 0);
  qt::PathDialog dialog(nullptr);
  dialog.Options = qt::PathOptions{qt::PathOption::poStatusText};
  dialog.SetEnableOk(true);

  // Empty PathName: nothing is preselected; the status line is there, empty.
  PickerSeen seen;
  OnNextModal([&](QWidget* m) {
    seen = Look(m);
    auto* tree = m->findChild<QTreeView*>("FolderTree");
    seen.selected = qt::ToPath(static_cast<const QFileSystemModel*>(tree->model())->filePath(tree->currentIndex()));
    dialog.SetPathName(first);  // sent to the open browser
    Click(m, "OkButton");
  });
  EXPECT_TRUE(dialog.Execute());
  EXPECT_TRUE(seen.status_visible);
  EXPECT_EQ(seen.status, "");
  EXPECT_TRUE(seen.ok_enabled);
  EXPECT_EQ(seen.selected, "");
  EXPECT_EQ(dialog.PathName(), first);

  // The next Execute preselects the earlier choice; cancel keeps it.
  std::string preselected;
  OnNextModal([&](QWidget* m) {
    auto* tree = m->findChild<QTreeView*>("FolderTree");
    preselected = qt::ToPath(static_cast<const QFileSystemModel*>(tree->model())->filePath(tree->currentIndex()));
    Click(m, "CancelButton");
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(preselected, first);
  EXPECT_EQ(dialog.PathName(), first);
}

// A folder deep below the root opens expanded and scrolled into view, with
// its path in the path field, the title and the status line shown, home among
// the places, and the buttons in the windows' language.
TEST(PathDialog, PreselectedFolderIsExpandedAndInView) {
  TempDir root;
  const std::string deep = root / "a/b/c/d/Quorvel";
  ASSERT_EQ(::system(("mkdir -p '" + deep + "'").c_str()), 0);
  qt::PathDialog dialog(nullptr);
  dialog.Title = "Quorvel Verzeichnis";
  dialog.Options = qt::PathOptions{qt::PathOption::poStatusText};
  dialog.SetEnableOk(true);
  dialog.SetPathName(deep);
  bool in_view = false, title_shown = false, status_shown = false, home_offered = false;
  QString path_field, ok, cancel;
  OnNextModal([&](QWidget* m) {
    // The folders are read in the background; the selection must come into
    // view as they arrive.
    auto* tree = m->findChild<QTreeView*>("FolderTree");
    in_view = QTest::qWaitFor(
        [&] {
          const QModelIndex current = tree->currentIndex();
          return current.isValid() && tree->viewport()->rect().contains(tree->visualRect(current));
        },
        5000);
    title_shown = m->findChild<QLabel*>("TitleLabel")->isVisible() &&
                  m->findChild<QLabel*>("TitleLabel")->text() == "Quorvel Verzeichnis";
    status_shown = m->findChild<QLabel*>("StatusLine")->isVisible() &&
                   m->findChild<QLabel*>("StatusLine")->height() > 0;
    path_field = m->findChild<QLineEdit*>("PathField")->text();
    auto* places = m->findChild<QListWidget*>("Places");
    for (int i = 0; i < places->count(); ++i)
      home_offered = home_offered || places->item(i)->data(Qt::UserRole).toString() == QDir::homePath();
    ok = m->findChild<QPushButton*>("OkButton")->text();
    cancel = m->findChild<QPushButton*>("CancelButton")->text();
    Click(m, "OkButton");
  });
  EXPECT_TRUE(dialog.Execute());
  EXPECT_TRUE(in_view);
  EXPECT_TRUE(title_shown);
  EXPECT_TRUE(status_shown);
  EXPECT_EQ(qt::ToPath(path_field), deep);
  EXPECT_TRUE(home_offered);
  EXPECT_EQ(ok, "OK");
  EXPECT_EQ(cancel, "Abbrechen");
  EXPECT_EQ(dialog.PathName(), deep);
}

TEST(PathDialog, BrowseFlagsFromOptions) {
  using O = qt::PathOption;
  qt::PathDialog dialog(nullptr);
  EXPECT_EQ(dialog.BrowseFlags(), 0u);
  dialog.SetStatusText("x");
  EXPECT_EQ(dialog.BrowseFlags(), qt::BIF_STATUSTEXT);
  dialog.SetStatusText("");
  dialog.Options = qt::PathOptions{O::poBrowseForComputer, O::poBrowseForPrinter, O::poDontGoBelowDomain,
                                   O::poReturnFsAncestors, O::poReturnOnlyFsDirs, O::poStatusText};
  EXPECT_EQ(dialog.BrowseFlags(), 0x1000u | 0x2000u | 0x2u | 0x8u | 0x1u | 0x4u);
}

}  // namespace
}  // namespace rivelo

int main(int argc, char** argv) {
  // Every test binary run gets its own home (Qt keeps settings and caches
  // there) and runs without a display.
  static rivelo::testing::TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::unsetenv("RIVELO_UI");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
