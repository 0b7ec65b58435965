#include "ui/qt/path_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QScrollBar>
#include <QStorageInfo>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "platform/messages.h"
#include "ui/qt/qt_windows.h"

namespace rivelo::qt {

// The modal folder browser that Execute runs.  It talks to its PathDialog
// the way the shell's browser talks to its callback: once when it opens
// (kInitialized) and whenever the selected folder changes (kSelChanged); the
// PathDialog drives it with SetStatusText, SetSelection and EnableOk.
//
// Beside the folder tree it offers what a person looks for first: the title
// above the tree, a path field (shows the selected folder; a typed path and
// Enter select it), the home folder and the mounted file systems as places,
// and the status line in a frame of its own so it is seen even while empty.
class FolderBrowser final : public QDialog {
 public:
  FolderBrowser(PathDialog& owner, QWidget* parent, std::uint32_t flags)
      : QDialog(parent), owner_(owner), model_(new QFileSystemModel(this)), tree_(new QTreeView(this)),
        places_(new QListWidget(this)), path_field_(new QLineEdit(this)), status_(new QLabel(this)),
        buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setWindowTitle(QString::fromUtf8(owner.Title));
    setObjectName("FolderBrowser");
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    model_->setReadOnly(true);
    model_->setRootPath("/");
    tree_->setObjectName("FolderTree");
    tree_->setModel(model_);
    tree_->setHeaderHidden(true);
    for (int column = 1; column < model_->columnCount(); ++column) tree_->hideColumn(column);

    auto* title = new QLabel(QString::fromUtf8(owner.Title), this);
    title->setObjectName("TitleLabel");
    title->setWordWrap(true);
    title->setVisible(!owner.Title.empty());

    places_->setObjectName("Places");
    places_->setMaximumWidth(180);
    places_->setMinimumWidth(160);
    AddPlace(FromText(msg::kPickerHome), QDir::homePath(), QStyle::SP_DirHomeIcon);
    AddPlace(FromText(msg::kPickerFileSystem), QStringLiteral("/"), QStyle::SP_DriveHDIcon);
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
      if (!volume.isValid() || !volume.isReady()) continue;
      // Where media and other disks are mounted for people; not the
      // system's own mounts (proc, tmpfs, parts of the system tree).
      const QString where = volume.rootPath();
      if (!where.startsWith("/media/") && !where.startsWith("/mnt/") && !where.startsWith("/run/media/")) continue;
      const QString name = volume.displayName().isEmpty() ? volume.rootPath() : volume.displayName();
      AddPlace(name, volume.rootPath(), QStyle::SP_DriveHDIcon);
    }

    path_field_->setObjectName("PathField");
    status_->setObjectName("StatusLine");
    status_->setFrameShape(QFrame::StyledPanel);
    status_->setFrameShadow(QFrame::Sunken);
    status_->setMinimumHeight(status_->fontMetrics().height() + 6);
    status_->setVisible((flags & BIF_STATUSTEXT) != 0);
    buttons_->button(QDialogButtonBox::Ok)->setObjectName("OkButton");
    buttons_->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons_->button(QDialogButtonBox::Cancel)->setObjectName("CancelButton");
    buttons_->button(QDialogButtonBox::Cancel)->setText(FromText(msg::kCancelButton));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    auto* browse = new QHBoxLayout;
    browse->addWidget(places_);
    browse->addWidget(tree_, 1);
    layout->addLayout(browse, 1);
    auto* path_row = new QHBoxLayout;
    auto* path_label = new QLabel(FromText(msg::kPickerFolder), this);
    path_label->setBuddy(path_field_);
    path_row->addWidget(path_label);
    path_row->addWidget(path_field_, 1);
    layout->addLayout(path_row);
    layout->addWidget(status_);
    layout->addWidget(buttons_);
    resize(520, 440);

    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
              path_field_->setText(model_->filePath(current));
              owner_.BrowseCallback(*this, PathDialog::Message::kSelChanged, PathOf(current));
            });
    connect(places_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { Select(item->data(Qt::UserRole).toString()); });
    connect(path_field_, &QLineEdit::returnPressed, this, [this] {
      if (QFileInfo(path_field_->text()).isDir()) Select(path_field_->text());
    });
    // The tree fills in as folders are read: keep the selection in view
    // until the user takes over (scrolls or presses on an item).
    // Rows arrive and are sorted after a folder is read, which moves the
    // selection: follow it each time.
    const auto follow = [this] {
      if (follow_selection_) QTimer::singleShot(0, this, [this] { KeepSelectionInView(); });
    };
    connect(model_, &QFileSystemModel::directoryLoaded, this, follow);
    connect(model_, &QAbstractItemModel::rowsInserted, this, follow);
    connect(model_, &QAbstractItemModel::layoutChanged, this, follow);
    connect(tree_->verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { follow_selection_ = false; });
    connect(tree_, &QAbstractItemView::pressed, this, [this] { follow_selection_ = false; });
  }

  void SetStatusText(const std::string& text) { status_->setText(QString::fromUtf8(text)); }
  void EnableOk(bool enable) { buttons_->button(QDialogButtonBox::Ok)->setEnabled(enable); }
  void SetSelection(const std::string& path) { Select(QFile::decodeName(QByteArray::fromStdString(path))); }
  // The chosen folder's path; empty when nothing is selected.
  std::string SelectedPath() const { return PathOf(tree_->currentIndex()); }

  // Opens on the home folder when nothing gets selected.
  void RevealHome() {
    const QModelIndex home = model_->index(QDir::homePath());
    for (QModelIndex up = home; up.isValid(); up = up.parent()) tree_->expand(up);
    reveal_ = home;
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    if (initialized_) return;
    initialized_ = true;
    owner_.BrowseCallback(*this, PathDialog::Message::kInitialized, std::string());
    // Laid out only now: scroll once the view has its size.
    QTimer::singleShot(0, this, [this] { KeepSelectionInView(); });
  }

 private:
  void AddPlace(const QString& name, const QString& path, QStyle::StandardPixmap icon) {
    auto* item = new QListWidgetItem(style()->standardIcon(icon), name, places_);
    item->setData(Qt::UserRole, path);
    item->setToolTip(path);
  }

  // Selects the folder, its parents expanded, and scrolls it into view.
  void Select(const QString& path) {
    const QModelIndex index = model_->index(path);
    if (!index.isValid()) return;
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) tree_->expand(up);
    tree_->setCurrentIndex(index);
    reveal_ = index;
    KeepSelectionInView();
  }

  void KeepSelectionInView() {
    const QModelIndex target = tree_->currentIndex().isValid() ? tree_->currentIndex() : QModelIndex(reveal_);
    if (target.isValid()) tree_->scrollTo(target, QAbstractItemView::PositionAtCenter);
  }

  std::string PathOf(const QModelIndex& index) const {
    if (!index.isValid()) return std::string();
    return QFile::encodeName(model_->filePath(index)).toStdString();
  }

  PathDialog& owner_;
  QFileSystemModel* model_;
  QTreeView* tree_;
  QListWidget* places_;
  QLineEdit* path_field_;
  QLabel* status_;
  QDialogButtonBox* buttons_;
  QPersistentModelIndex reveal_;
  bool follow_selection_ = true;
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
