// The progress window, the result window, the shell and the front end that
// creates them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "ui/qt/qt_front_end.h"
#include "ui/qt/qt_windows.h"
#include "platform/messages.h"

namespace rivelo::qt {

QString FromText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString FromPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

std::string ToPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QFont WindowFont(bool bold) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSize(8);
  font.setBold(bold);
  return font;
}

void CenterOnScreen(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
}

void PlaceAbove(QWidget& window, const QWidget& owner) {
  // About a title bar's height: the two frames stay apart at the top.
  constexpr int kRaise = 24;
  const QRect below = owner.frameGeometry();
  QPoint place(below.left() + (below.width() - window.width()) / 2, below.top() - kRaise);
  if (const QScreen* screen = owner.screen()) place.setY(std::max(place.y(), screen->availableGeometry().top()));
  window.move(place);
}

// ---------------------------------------------------------------- Gauge

namespace {
const QColor kGaugeBar(0, 0, 255);
}

Gauge::Gauge(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void Gauge::SetValue(int percent) {
  if (percent == value_) return;
  value_ = percent;
  update();
}

void Gauge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect outer = rect();
  // A sunken border, then white with the blue bar from the left.
  p.setPen(palette().color(QPalette::Dark));
  p.drawLine(outer.topLeft(), outer.topRight());
  p.drawLine(outer.topLeft(), outer.bottomLeft());
  p.setPen(palette().color(QPalette::Light));
  p.drawLine(outer.bottomLeft(), outer.bottomRight());
  p.drawLine(outer.topRight(), outer.bottomRight());
  const QRect inner = outer.adjusted(1, 1, -1, -1);
  const int filled = inner.width() * value_ / 100;
  const QRect bar(inner.left(), inner.top(), filled, inner.height());
  p.fillRect(inner, Qt::white);
  p.fillRect(bar, kGaugeBar);
  // The percentage: blue over white, white over the bar.
  const QString text = QString::number(value_) + QLatin1Char('%');
  p.setFont(font());
  p.setPen(kGaugeBar);
  p.setClipRect(inner.adjusted(filled, 0, 0, 0));
  p.drawText(inner, Qt::AlignCenter, text);
  p.setPen(Qt::white);
  p.setClipRect(bar);
  p.drawText(inner, Qt::AlignCenter, text);
}

// ---------------------------------------------------------------- Progress

QtProgressWindow::QtProgressWindow() = default;

QDialog& QtProgressWindow::Dialog() {
  if (!dialog_) Build();
  return *dialog_;
}

void QtProgressWindow::Build() {
  dialog_ = std::make_unique<QDialog>();
  QDialog& d = *dialog_;
  d.setObjectName("ProgressDlg");
  d.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  d.setFont(WindowFont(true));
  d.setWindowTitle(FromText(Caption()));
  d.setFixedSize(394, 180);

  auto* bevel = new QFrame(&d);
  bevel->setObjectName("Bevel1");
  bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
  bevel->setGeometry(8, 8, 377, 161);

  auto* label1 = new QLabel(FromText(msg::kProgressFile), &d);
  label1->setObjectName("Label1");
  label1->move(24, 24);

  file_name_label_ = new QLabel(&d);
  file_name_label_->setObjectName("FileNameLabel");
  file_name_label_->move(40, 40);

  progress_bar_ = new Gauge(&d);
  progress_bar_->setObjectName("ProgressBar");
  progress_bar_->setGeometry(32, 64, 329, 25);

  auto* label2 = new QLabel(FromText(msg::kProgressAll), &d);
  label2->setObjectName("Label2");
  label2->move(24, 108);

  general_progress_bar_ = new Gauge(&d);
  general_progress_bar_->setObjectName("GeneralProgressBar");
  general_progress_bar_->setGeometry(32, 128, 329, 25);
  for (QLabel* label : {label1, file_name_label_, label2}) label->adjustSize();
  shown_caption_ = Caption();
  OnChanged();
}

QtProgressWindow::~QtProgressWindow() = default;

void QtProgressWindow::OnChanged() {
  if (!dialog_) return;  // made at the first showing, from the model's values
  progress_bar_->SetValue(ProgressBar());
  general_progress_bar_->SetValue(GeneralProgressBar());
  if (Caption() != shown_caption_) {
    shown_caption_ = Caption();
    dialog_->setWindowTitle(FromText(shown_caption_));
  }
  if (FileNameLabel() != shown_file_name_) {
    shown_file_name_ = FileNameLabel();
    // Sized to its text, but a path longer than the frame is shortened in
    // the middle (the whole path is the tooltip) rather than cut off.
    const QString path = FromPath(shown_file_name_);
    const int room = 8 + 377 - 8 - file_name_label_->x();
    file_name_label_->setText(file_name_label_->fontMetrics().elidedText(path, Qt::ElideMiddle, room));
    file_name_label_->setToolTip(path);
    file_name_label_->adjustSize();
  }
}

void QtProgressWindow::OnShow() {
  if (!dialog_) Build();
  OnChanged();
  if (!dialog_->isVisible()) CenterOnScreen(*dialog_);
  dialog_->show();
}

void QtProgressWindow::OnHide() {
  if (dialog_) dialog_->hide();
}

void QtProgressWindow::ProcessPendingMessages() { QCoreApplication::processEvents(); }

// ---------------------------------------------------------------- Result

QtResultWindow::QtResultWindow(QWidget* owner) : owner_(owner) {}

QDialog& QtResultWindow::Dialog() {
  if (!dialog_) Build();
  return *dialog_;
}

void QtResultWindow::Build() {
  dialog_ = std::make_unique<QDialog>();
  QDialog& d = *dialog_;
  d.setObjectName("UpdLogForm");
  d.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  d.setFont(WindowFont(true));
  d.setFixedSize(307, 165);

  log_message_ = new QPlainTextEdit(&d);
  log_message_->setObjectName("LogMessage");
  log_message_->setGeometry(4, 4, 297, 129);
  log_message_->setLineWrapMode(QPlainTextEdit::NoWrap);
  log_message_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log_message_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log_message_->setTabChangesFocus(true);

  auto* ok = new QPushButton(d.style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), &d);
  ok->setObjectName("OKBtn");
  ok->setGeometry(224, 140, 77, 23);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
}

QtResultWindow::~QtResultWindow() = default;

void QtResultWindow::ShowModal() {
  QDialog& d = Dialog();
  QString text;
  const auto& lines = Log().Lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += QLatin1Char('\n');
    text += FromText(lines[i]);
  }
  log_message_->setPlainText(text);
  d.setWindowTitle(FromText(Caption()));
  // Over the main window when it is on screen, owned by it while open,
  // centred on it and raised above its top edge.  Centred on the screen like
  // the main window, the smaller result window lay wholly inside it, and the
  // X server then showed it black although it was painted (seen on Xvfb,
  // with and without a window manager; moving either window made the text
  // appear).
  const bool over_owner = owner_ != nullptr && owner_->isVisible();
  if (over_owner) {
    d.setParent(owner_, d.windowFlags());
    PlaceAbove(d, *owner_);
  } else {
    CenterOnScreen(d);
  }
  d.findChild<QPushButton*>("OKBtn")->setFocus();
  d.exec();
  if (over_owner) d.setParent(nullptr, d.windowFlags());
}

void QtResultWindow::Hide() {
  if (dialog_) dialog_->hide();
}

// ---------------------------------------------------------------- Shell

QtShell::~QtShell() {
  while (busy_depth_-- > 0) QApplication::restoreOverrideCursor();
}

void QtShell::SetBusyCursor(bool busy) {
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++busy_depth_;
  } else if (busy_depth_ > 0) {
    QApplication::restoreOverrideCursor();
    --busy_depth_;
  }
}

void QtShell::ShowError(const std::string& caption, const std::string& message) {
  QMessageBox box(QMessageBox::Critical, FromText(caption), FromText(ToTerminalLines(message)), QMessageBox::Ok);
  box.exec();
}

// ---------------------------------------------------------------- Front end

// While the application object is made: Qt ends the process with abort()
// when no display can be reached (a DISPLAY with no server behind it, no
// platform plugin).  Nothing has been applied then, so the process ends at
// once with the status of a window mode without a desktop and a line that
// says why, instead of a crash.
void ReportUnusableDisplay(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type != QtFatalMsg) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return;
  }
  const std::string first_line = text.section(QLatin1Char('\n'), 0, 0).toStdString();
  std::fprintf(stderr, "%s\n", FormatMessage(msg::kDisplayUnusable, {first_line}).c_str());
  std::fflush(stderr);
  std::_Exit(2);
}

class Windows {
 public:
  Windows() {
    if (QApplication::instance() != nullptr) return;
    const QtMessageHandler before = qInstallMessageHandler(ReportUnusableDisplay);
    app_ = std::make_unique<QApplication>(argc_, argv_);
    qInstallMessageHandler(before);
  }

  int argc_ = 1;
  char arg0_[7] = "rivelo";
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<QApplication> app_;
  QtShell shell_;
  std::unique_ptr<UpdateFormWindow> main_;
  std::unique_ptr<QtResultWindow> result_;
  std::unique_ptr<QtProgressWindow> progress_;
};

}  // namespace rivelo::qt

namespace rivelo {

QtFrontEnd::QtFrontEnd() : windows_(std::make_unique<qt::Windows>()) {}

QtFrontEnd::~QtFrontEnd() = default;

Shell& QtFrontEnd::GetShell() { return windows_->shell_; }

void QtFrontEnd::SetTitle(const std::string& title) {
  // The name only: a display name would be appended to every window's caption.
  QCoreApplication::setApplicationName(qt::FromText(title));
  QApplication::setWindowIcon(QIcon(qt::Emblem(32)));
}

void QtFrontEnd::CreateMainWindow(UpdateForm& form, const std::vector<std::string>& args) {
  windows_->main_ = std::make_unique<qt::UpdateFormWindow>(form, windows_->shell_, args);
}

void QtFrontEnd::CreateResultWindow() { windows_->result_ = std::make_unique<qt::QtResultWindow>(windows_->main_.get()); }

void QtFrontEnd::CreateProgressWindow() { windows_->progress_ = std::make_unique<qt::QtProgressWindow>(); }

ProgressWindow& QtFrontEnd::Progress() { return *windows_->progress_; }

ResultWindow& QtFrontEnd::Result() { return *windows_->result_; }

void QtFrontEnd::RunMainWindow() {
  qt::UpdateFormWindow& main = *windows_->main_;
  qt::CenterOnScreen(main);
  main.show();
  QApplication::exec();
  if (main.Fatal()) std::rethrow_exception(main.Fatal());
}

}  // namespace rivelo
