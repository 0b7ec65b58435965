#include "ui/qt/path_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace rivelo::qt {

// The modal folder browser that Execute runs.  It talks to its PathDialog
// the way the shell's browser talks to its callback: once when it opens
// (kInitialized) and whenever the selected folder changes (kSelChanged); the
// PathDialog drives it with SetStatusText, SetSelection and EnableOk.
class FolderBrowser final : public QDialog {
 public:
  FolderBrowser(PathDialog& owner, QWidget* parent, std::uint32_t flags)
      : QDialog(parent), owner_(owner), model_(new QFileSystemModel(this)), tree_(new QTreeView(this)),
        status_(new QLabel(this)), buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setWindowTitle(QString::fromUtf8(owner.Title));
    setObjectName("FolderBrowser");
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    model_->setReadOnly(true);
    model_->setRootPath("/");
    tree_->setObjectName("FolderTree");
    tree_->setModel(model_);
    tree_->setHeaderHidden(true);
    for (int column = 1; column < model_->columnCount(); ++column) tree_->hideColumn(column);
    status_->setObjectName("StatusLine");
    status_->setVisible((flags & BIF_STATUSTEXT) != 0);
    buttons_->button(QDialogButtonBox::Ok)->setObjectName("OkButton");
    buttons_->button(QDialogButtonBox::Cancel)->setObjectName("CancelButton");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tree_);
    layout->addWidget(status_);
    layout->addWidget(buttons_);
    resize(360, 420);

    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
              owner_.BrowseCallback(*this, PathDialog::Message::kSelChanged, PathOf(current));
            });
  }

  void SetStatusText(const std::string& text) { status_->setText(QString::fromUtf8(text)); }
  void EnableOk(bool enable) { buttons_->button(QDialogButtonBox::Ok)->setEnabled(enable); }
  void SetSelection(const std::string& path) {
    const QModelIndex index = model_->index(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!index.isValid()) return;
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) tree_->expand(up);
    tree_->setCurrentIndex(index);
    tree_->scrollTo(index);
  }
  // The chosen folder's path; empty when nothing is selected.
  std::string SelectedPath() const { return PathOf(tree_->currentIndex()); }

  // Opens on the home folder when nothing gets selected.
  void RevealHome() {
    const QModelIndex home = model_->index(QDir::homePath());
    for (QModelIndex up = home; up.isValid(); up = up.parent()) tree_->expand(up);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    if (initialized_) return;
    initialized_ = true;
    owner_.BrowseCallback(*this, PathDialog::Message::kInitialized, std::string());
  }

 private:
  std::string PathOf(const QModelIndex& index) const {
    if (!index.isValid()) return std::string();
    return QFile::encodeName(model_->filePath(index)).toStdString();
  }

  PathDialog& owner_;
  QFileSystemModel* model_;
  QTreeView* tree_;
  QLabel* status_;
  QDialogButtonBox* buttons_;
  bool initialized_ = false;
};

PathDialog::PathDialog(QWidget* owner) : owner_(owner) {}

PathDialog::~PathDialog() = default;

void PathDialog::SendStatusText(const std::string& text) { browser_->SetStatusText(text); }

void PathDialog::SendSelection(const std::string& path) { browser_->SetSelection(path); }

void PathDialog::SendEnableOk(bool enable) { browser_->EnableOk(enable); }

bool PathDialog::Execute() {
  BeginExecute();
  FolderBrowser browser(*this, owner_, BrowseFlags());
  if (PathName().empty()) browser.RevealHome();
  struct Open {
    FolderBrowser*& slot;
    Open(FolderBrowser*& s, FolderBrowser* b) : slot(s) { slot = b; }
    ~Open() { slot = nullptr; }
  } open(browser_, &browser);
  if (browser.exec() != QDialog::Accepted) return false;
  StorePathName(browser.SelectedPath());
  return true;
}

QDialog* PathDialog::BrowserWindow() const { return browser_; }

void PathDialog::BrowseCallback(FolderBrowser& browser, Message message, const std::string& path) {
  browser_ = &browser;
  PathDialogModel::BrowseCallback(message, path);
}

}  // namespace rivelo::qt
