// The main window: choose the product folder and an update file, apply it.
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "engine/version.h"
#include "platform/errors.h"
#include "ui/qt/qt_windows.h"

namespace rivelo::qt {
namespace {

constexpr int kClientWidth = 371;
constexpr int kClientHeight = 190;
const QColor kNavy(0, 0, 128);
const QColor kGray(128, 128, 128);

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->move(x, y);
  label->adjustSize();
  return label;
}

void Colour(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

QToolButton* MakeSpeedButton(QWidget* parent, const char* name, const QString& caption, const QString& tooltip,
                             QStyle::StandardPixmap picture, QRect place) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setIcon(parent->style()->standardIcon(picture));
  button->setIconSize(QSize(16, 16));
  button->setText(caption);
  if (!tooltip.isEmpty()) button->setToolTip(tooltip);
  button->setGeometry(place);
  return button;
}

// Shows a path in a label of the main window: shortened in the middle when
// it would run past the window's edge, with the whole path as tooltip.
void ShowPath(QLabel* label, const std::string& path) {
  const QString text = FromPath(path);
  const int room = kClientWidth - label->x() - 4;
  label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, room));
  label->setToolTip(text.trimmed().isEmpty() ? QString() : text);
  label->adjustSize();
}

}  // namespace

QPixmap Emblem(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 64.0, size / 64.0);
  // A blue tile with a white arrow that brings a new version down into a tray.
  QLinearGradient tile(0, 0, 0, 64);
  tile.setColorAt(0, QColor(70, 130, 230));
  tile.setColorAt(1, QColor(20, 60, 160));
  p.setPen(QPen(QColor(15, 40, 110), 2));
  p.setBrush(tile);
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  QPainterPath arrow;
  arrow.moveTo(26, 10);
  arrow.lineTo(38, 10);
  arrow.lineTo(38, 28);
  arrow.lineTo(47, 28);
  arrow.lineTo(32, 43);
  arrow.lineTo(17, 28);
  arrow.lineTo(26, 28);
  arrow.closeSubpath();
  p.drawPath(arrow);
  p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath tray;
  tray.moveTo(13, 40);
  tray.lineTo(13, 51);
  tray.lineTo(51, 51);
  tray.lineTo(51, 40);
  p.drawPath(tray);
  return pixmap;
}

UpdateFormWindow::UpdateFormWindow(UpdateForm& form, Shell& shell, std::vector<std::string> args)
    : QWidget(nullptr), form_(form), shell_(shell), args_(std::move(args)), path_dialog_(this) {
  setObjectName("UpdateForm");
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowTitle(FromText(msg::kMainTitle));
  setWindowIcon(QIcon(Emblem(32)));
  setFont(WindowFont(false));
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, Qt::black);
  setPalette(palette);
  setFixedSize(kClientWidth, kClientHeight);

  path_dialog_.Title = std::string(msg::kFolderPickerTitle);
  path_dialog_.Options = PathOptions{PathOption::poStatusText};
  path_dialog_.SetEnableOk(true);
}

void UpdateFormWindow::setVisible(bool visible) {
  if (visible) EnsureControls();
  QWidget::setVisible(visible);
}

void UpdateFormWindow::EnsureControls() {
  if (label1_ != nullptr) return;
  auto* image = new QLabel(this);
  image->setObjectName("Image1");
  image->setGeometry(4, 4, 57, 57);
  image->setPixmap(Emblem(57));

  MakeLabel(this, "Label3", FromText(msg::kMainHeading), 64, 4);
  speed_button1_ = MakeSpeedButton(this, "SpeedButton1", FromText(msg::kTargetFolderButton),
                                   FromText(msg::kTargetFolderHint), QStyle::SP_DirOpenIcon,
                                   QRect(64, 32, 129, 21));
  label1_ = MakeLabel(this, "Label1", QStringLiteral(" "), 64, 60);
  Colour(label1_, kNavy);
  speed_button2_ = MakeSpeedButton(this, "SpeedButton2", FromText(msg::kUpdateFileButton),
                                   FromText(msg::kUpdateFileHint), QStyle::SP_FileIcon,
                                   QRect(64, 80, 129, 21));
  label2_ = MakeLabel(this, "Label2", QString(), 64, 108);
  Colour(label2_, kNavy);
  speed_button3_ = MakeSpeedButton(this, "SpeedButton3", FromText(msg::kApplyButton),
                                   FromText(msg::kApplyHint), QStyle::SP_DialogApplyButton,
                                   QRect(64, 128, 129, 25));
  speed_button4_ = MakeSpeedButton(this, "SpeedButton4", FromText(msg::kQuitButton), QString(),
                                   QStyle::SP_DialogCloseButton, QRect(280, 144, 89, 25));
  // The same number as --version gives: one release, one number.
  Colour(MakeLabel(this, "Label5", FromText(FormatMessage(msg::kVersionLabel, {ProgramVersion()})), 0, 176),
         kGray);
  QLabel* credit = MakeLabel(this, "Label4", QStringLiteral("Rivelo · freie Software, 2026"), 184, 176);
  credit->setGeometry(184, 176, 184, 13);
  credit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Colour(credit, kGray);

  QObject::connect(speed_button1_, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  QObject::connect(speed_button2_, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
  QObject::connect(speed_button3_, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
  QObject::connect(speed_button4_, &QToolButton::clicked, this, [this] { close(); });

  // The apply button starts disabled, whatever folder the registry gave: the
  // enabling rule runs only after a chooser.
  ShowState();
}

void UpdateFormWindow::ShowState() {
  ShowPath(label1_, form_.Label1());
  ShowPath(label2_, form_.Label2());
  SetButtonsEnabled(!busy_);
}

void UpdateFormWindow::SetButtonsEnabled(bool enabled) {
  speed_button1_->setEnabled(enabled);
  speed_button2_->setEnabled(enabled);
  speed_button3_->setEnabled(enabled && form_.ApplyEnabled());
  speed_button4_->setEnabled(enabled);
}

void UpdateFormWindow::SpeedButton1Click() {
  EnsureControls();
  if (busy_) return;
  // Until a folder is chosen, the picker opens at the product's folder.
  if (path_dialog_.PathName().empty()) path_dialog_.SetPathName(form_.ProgramFolder());
  if (path_dialog_.Execute()) {
    form_.FolderChosen(path_dialog_.PathName());
  } else {
    form_.ApplyEnablingRule();
  }
  ShowState();
}

void UpdateFormWindow::SpeedButton2Click() {
  EnsureControls();
  if (busy_) return;
  // The static dialog, made and gone for each choice: a file dialog that is
  // kept and opened again swallows the next click in this window, so the
  // first click on "Update ausführen" did nothing.  It opens where the last
  // file was chosen.
  const QString chosen = QFileDialog::getOpenFileName(this, FromText(msg::kUpdateFileDialogTitle), open_folder_,
                                                      QStringLiteral("Update files (*.upd)"));
  if (!chosen.isEmpty()) {
    open_folder_ = QFileInfo(chosen).absolutePath();
    form_.FileChosen(ToPath(chosen));
  } else {
    form_.ApplyEnablingRule();
  }
  ShowState();
}

template <typename F>
void UpdateFormWindow::Guarded(F&& command) {
  busy_ = true;
  SetButtonsEnabled(false);
  try {
    command();
  } catch (const DamagedCodeTable&) {
    fatal_ = std::current_exception();
    QCoreApplication::exit(1);
  } catch (const Error& e) {
    shell_.ShowError(QCoreApplication::applicationName().toStdString(), e.Message());
  } catch (const std::exception& e) {
    shell_.ShowError(QCoreApplication::applicationName().toStdString(), e.what());
  }
  busy_ = false;
  ShowState();
}

void UpdateFormWindow::SpeedButton3Click() {
  EnsureControls();
  if (busy_) return;
  Guarded([this] { form_.ApplyChosenFile(); });
}

void UpdateFormWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_once_) return;
  shown_once_ = true;
  // After the window is on screen, from the window loop, so that ending the
  // program afterwards ends that loop.
  QTimer::singleShot(0, this, [this] { FormShow(); });
}

void UpdateFormWindow::FormShow() {
  if (args_.empty() || args_[0].empty()) return;
  QCoreApplication::processEvents();  // painted before the run begins
  bool applied = false;
  Guarded([this, &applied] { applied = form_.ApplyArgument(args_); });
  if (applied && !fatal_) QCoreApplication::quit();
}

void UpdateFormWindow::closeEvent(QCloseEvent* event) {
  // The run's own events are processed while it works; the window must not
  // go away under it.
  if (busy_) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

}  // namespace rivelo::qt
