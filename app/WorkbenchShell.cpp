// The workbench frame: menus, tool bar, pages, Ids panel, files, find, help, work progress.
#include <kxsoap/app/WorkbenchShell.h>

#include <kxsoap/app/WorkbenchDialogs.h>
#include <kxsoap/app/WorkbenchIds.h>
#include <kxsoap/app/WorkbenchPages.h>
#include <kxsoap/app/WorkbenchWork.h>

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSaveFile>
#include <QSettings>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTextCursor>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <memory>
#include <optional>

namespace kx {

namespace {

constexpr const char* RecentFilesKey = "RecentFiles";
constexpr int IdsPanelWidth = 280;

// The local files among the urls of a drag.
QStringList LocalFiles(const QMimeData* Mime) {
  QStringList files;
  if (!Mime || !Mime->hasUrls()) return files;
  for (const QUrl& url : Mime->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  return files;
}

// The text of a file: UTF-16 or UTF-32 when it starts with their byte-order mark, else UTF-8.
QString DecodeText(const QByteArray& Bytes) {
  std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForData(Bytes);
  QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
  return decoder.decode(Bytes);
}

}  // namespace

QString WorkbenchVersion() { return QStringLiteral(KX_WORKBENCH_VERSION); }

TWorkbenchShell::TWorkbenchShell(QWidget& Window, QWidget& MainPanel,
                                 std::function<void(const QString&)> ShowError)
    : QObject(&Window), FWindow(Window), FShowError(std::move(ShowError)) {
  setObjectName("WorkbenchShell");
  auto* layout = qobject_cast<QBoxLayout*>(Window.layout());
  Q_ASSERT(layout);

  CreateActions();
  CreateMenus();
  CreateToolBar();
  layout->setMenuBar(mnuMain);
  layout->insertWidget(0, tbrMain);

  // The pages and the Ids panel take the main panel's place; the main panel becomes a page.
  auto* body = new QWidget(&Window);
  body->setObjectName("pnlBody");
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  pgcPages = new QTabWidget(body);
  pgcPages->setObjectName("pgcPages");
  // Without a frame around the pages, a page is as wide as the window.
  pgcPages->setDocumentMode(true);
  pnlIds = new TIdsPanel(body);
  pnlIds->setFixedWidth(IdsPanelWidth);
  pnlIds->hide();
  row->addWidget(pgcPages, 1);
  row->addWidget(pnlIds);
  std::unique_ptr<QLayoutItem>(layout->replaceWidget(&MainPanel, body));
  connect(pgcPages, &QTabWidget::currentChanged, this, &TWorkbenchShell::PageChanged);

  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* Now) {
    auto* box = qobject_cast<QPlainTextEdit*>(Now);
    if (box && FWindow.isAncestorOf(box)) FLastTextBox = box;
  });

  AskOpenFileName = [this] {
    return QFileDialog::getOpenFileName(&FWindow, tr("Open Envelope"), QString(),
                                        tr("XML files (*.xml *.soap *.wsdl *.txt);;All files (*)"));
  };
  AskSaveFileName = [this] {
    return QFileDialog::getSaveFileName(&FWindow, tr("Save Result"), QString(),
                                        tr("XML files (*.xml);;All files (*)"));
  };
  UpdateRecentMenu();
  PageChanged();
}

TWorkbenchShell::~TWorkbenchShell() = default;

void TWorkbenchShell::CreateActions() {
  auto make = [this](const char* Name, const QString& Text, const QKeySequence& Keys) {
    auto* action = new QAction(Text, this);
    action->setObjectName(QString::fromLatin1(Name));
    if (!Keys.isEmpty()) action->setShortcut(Keys);
    return action;
  };
  actOpen = make("actOpen", tr("&Open Envelope..."), QKeySequence::Open);
  actOpen->setToolTip(tr("Open an envelope file into the source box"));
  connect(actOpen, &QAction::triggered, this, &TWorkbenchShell::OpenClick);
  actSave = make("actSave", tr("&Save Result As..."), QKeySequence::Save);
  actSave->setToolTip(tr("Save the result to a file"));
  connect(actSave, &QAction::triggered, this, &TWorkbenchShell::SaveClick);
  actClearRecent = make("actClearRecent", tr("&Clear List"), {});
  connect(actClearRecent, &QAction::triggered, this, &TWorkbenchShell::ClearRecentFiles);
  actQuit = make("actQuit", tr("&Quit"), QKeySequence::Quit);
  connect(actQuit, &QAction::triggered, &FWindow, &QWidget::close);

  actCopyResult = make("actCopyResult", tr("&Copy Result"), QKeySequence(tr("Ctrl+Shift+C")));
  actCopyResult->setToolTip(tr("Copy the result to the clipboard"));
  connect(actCopyResult, &QAction::triggered, this, &TWorkbenchShell::CopyResult);
  actFind = make("actFind", tr("&Find..."), QKeySequence::Find);
  connect(actFind, &QAction::triggered, this, &TWorkbenchShell::FindClick);
  actFindNext = make("actFindNext", tr("Find &Next"), QKeySequence::FindNext);
  connect(actFindNext, &QAction::triggered, this, &TWorkbenchShell::FindNext);

  actShowIds = make("actShowIds", tr("&Ids Panel"), QKeySequence(tr("Ctrl+I")));
  actShowIds->setCheckable(true);
  actShowIds->setToolTip(tr("List the Ids of the source envelope"));
  connect(actShowIds, &QAction::toggled, this, &TWorkbenchShell::SetIdsVisible);

  actGuide = make("actGuide", tr("&User Guide"), QKeySequence::HelpContents);
  connect(actGuide, &QAction::triggered, this, &TWorkbenchShell::GuideClick);
  actAbout = make("actAbout", tr("&About"), {});
  connect(actAbout, &QAction::triggered, this, &TWorkbenchShell::AboutClick);
}

void TWorkbenchShell::CreateMenus() {
  mnuMain = new QMenuBar(&FWindow);
  mnuMain->setObjectName("mnuMain");
  mnuMain->setNativeMenuBar(false);
  QMenu* file = mnuMain->addMenu(tr("&File"));
  file->setObjectName("mnuFile");
  file->addAction(actOpen);
  mnuRecent = file->addMenu(tr("Open &Recent"));
  mnuRecent->setObjectName("mnuRecent");
  file->addAction(actSave);
  file->addSeparator();
  file->addAction(actQuit);
  QMenu* edit = mnuMain->addMenu(tr("&Edit"));
  edit->setObjectName("mnuEdit");
  edit->addAction(actCopyResult);
  edit->addSeparator();
  edit->addAction(actFind);
  edit->addAction(actFindNext);
  QMenu* view = mnuMain->addMenu(tr("&View"));
  view->setObjectName("mnuView");
  view->addAction(actShowIds);
  QMenu* help = mnuMain->addMenu(tr("&Help"));
  help->setObjectName("mnuHelp");
  help->addAction(actGuide);
  help->addAction(actAbout);
}

void TWorkbenchShell::CreateToolBar() {
  tbrMain = new QToolBar(&FWindow);
  tbrMain->setObjectName("tbrMain");
  tbrMain->setMovable(false);
  tbrMain->setFloatable(false);
  tbrMain->setToolButtonStyle(Qt::ToolButtonTextOnly);
  tbrMain->addAction(actOpen);
  tbrMain->addAction(actSave);
  tbrMain->addAction(actCopyResult);
  tbrMain->addSeparator();
  edtFind = new QLineEdit(tbrMain);
  edtFind->setObjectName("edtFind");
  edtFind->setPlaceholderText(tr("Find"));
  edtFind->setClearButtonEnabled(true);
  edtFind->setMaximumWidth(160);
  connect(edtFind, &QLineEdit::returnPressed, this, &TWorkbenchShell::FindNext);
  tbrMain->addWidget(edtFind);
  tbrMain->addAction(actShowIds);
  auto* spacer = new QWidget(tbrMain);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  tbrMain->addWidget(spacer);
  // Always there, idle when no work runs, so that the tool bar keeps its height.
  prgWork = new QProgressBar(tbrMain);
  prgWork->setObjectName("prgWork");
  prgWork->setRange(0, 1);
  prgWork->setValue(0);
  prgWork->setTextVisible(false);
  prgWork->setMaximumWidth(120);
  tbrMain->addWidget(prgWork);
  btnCancel = new QToolButton(tbrMain);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setText(tr("Cancel"));
  btnCancel->setToolTip(tr("Cancel the running work: its result is discarded"));
  btnCancel->setEnabled(false);
  connect(btnCancel, &QToolButton::clicked, this, [this] {
    for (const QPointer<TBackgroundWork>& work : FWorks)
      if (work && work->IsBusy()) work->Cancel();
  });
  tbrMain->addWidget(btnCancel);
}

void TWorkbenchShell::AddPage(QWidget* Page, const QString& Title) {
  AddPage(Page, Title, dynamic_cast<TWorkbenchDocumentPage*>(Page));
}

void TWorkbenchShell::AddPage(QWidget* Page, const QString& Title,
                              TWorkbenchDocumentPage* Document) {
  FPages.push_back({Page, Document});
  if (Document) Document->SourceEditor()->viewport()->installEventFilter(this);
  pgcPages->addTab(Page, Title);
  PageChanged();
}

TWorkbenchDocumentPage* TWorkbenchShell::CurrentDocument() const {
  const QWidget* current = pgcPages->currentWidget();
  for (const TPage& page : FPages)
    if (page.Widget == current) return page.Document;
  return nullptr;
}

void TWorkbenchShell::PageChanged() {
  TWorkbenchDocumentPage* document = CurrentDocument();
  actOpen->setEnabled(document != nullptr);
  const bool result = document && document->ResultEditor();
  actSave->setEnabled(result);
  actCopyResult->setEnabled(result);
  pnlIds->Attach(document ? document->SourceEditor() : nullptr,
                 document ? document->ReferencesEditor() : nullptr);
}

void TWorkbenchShell::AttachWork(TBackgroundWork& Work) {
  FWorks.emplace_back(&Work);
  connect(&Work, &TBackgroundWork::started, this, &TWorkbenchShell::UpdateWork);
  connect(&Work, &TBackgroundWork::cancelRequested, this, &TWorkbenchShell::UpdateWork);
  connect(&Work, &TBackgroundWork::finished, this, &TWorkbenchShell::UpdateWork);
}

void TWorkbenchShell::UpdateWork() {
  QStringList running;
  bool cancellable = false;
  for (const QPointer<TBackgroundWork>& work : FWorks) {
    if (!work || !work->IsBusy()) continue;
    running << (work->IsCancelled() ? tr("%1 (cancelled)").arg(work->Caption()) : work->Caption());
    cancellable = cancellable || !work->IsCancelled();
  }
  // A busy bar while anything runs, a cancelled job included: it still holds its objects.
  prgWork->setRange(0, running.isEmpty() ? 1 : 0);
  prgWork->setToolTip(running.join('\n'));
  btnCancel->setEnabled(cancellable);
}

bool TWorkbenchShell::OpenFile(const QString& Path) {
  TWorkbenchDocumentPage* document = CurrentDocument();
  if (!document) return false;
  QFile file(Path);
  if (!file.open(QIODevice::ReadOnly)) {
    FShowError(tr("Cannot open file \"%1\": %2").arg(Path, file.errorString()));
    return false;
  }
  document->SetSourceText(DecodeText(file.readAll()));
  RememberRecent(Path);
  return true;
}

bool TWorkbenchShell::SaveResult(const QString& Path) {
  TWorkbenchDocumentPage* document = CurrentDocument();
  if (!document || !document->ResultEditor()) return false;
  // Written beside the target and put in place when complete.
  QSaveFile file(Path);
  const QByteArray bytes = document->ResultText().toUtf8();
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    FShowError(tr("Cannot write file \"%1\": %2").arg(Path, file.errorString()));
    return false;
  }
  return true;
}

void TWorkbenchShell::OpenStartFiles(const QStringList& Files) {
  if (!Files.isEmpty()) OpenFile(Files.constFirst());
}

QStringList TWorkbenchShell::RecentFiles() const {
  return QSettings().value(RecentFilesKey).toStringList();
}

void TWorkbenchShell::ClearRecentFiles() {
  QSettings().remove(RecentFilesKey);
  UpdateRecentMenu();
}

void TWorkbenchShell::RememberRecent(const QString& Path) {
  const QString absolute = QFileInfo(Path).absoluteFilePath();
  QStringList files = RecentFiles();
  files.removeAll(absolute);
  files.prepend(absolute);
  while (files.size() > MaxRecentFiles) files.removeLast();
  QSettings().setValue(RecentFilesKey, files);
  UpdateRecentMenu();
}

void TWorkbenchShell::UpdateRecentMenu() {
  mnuRecent->clear();
  const QStringList files = RecentFiles();
  for (int i = 0; i < files.size(); ++i) {
    const QString& path = files[i];
    QAction* action = mnuRecent->addAction(
        QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(path)));
    connect(action, &QAction::triggered, this, [this, path] { OpenFile(path); });
  }
  mnuRecent->addSeparator();
  mnuRecent->addAction(actClearRecent);
  actClearRecent->setEnabled(!files.isEmpty());
}

void TWorkbenchShell::OpenClick() {
  const QString path = AskOpenFileName ? AskOpenFileName() : QString();
  if (!path.isEmpty()) OpenFile(path);
}

void TWorkbenchShell::SaveClick() {
  const QString path = AskSaveFileName ? AskSaveFileName() : QString();
  if (!path.isEmpty()) SaveResult(path);
}

void TWorkbenchShell::CopyResult() {
  if (TWorkbenchDocumentPage* document = CurrentDocument())
    if (document->ResultEditor()) QApplication::clipboard()->setText(document->ResultText());
}

void TWorkbenchShell::FindClick() {
  auto* focused = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
  if (focused && FWindow.isAncestorOf(focused))
    FFindTarget = focused;
  else if (FLastTextBox)
    FFindTarget = FLastTextBox;
  else if (TWorkbenchDocumentPage* document = CurrentDocument())
    FFindTarget = document->SourceEditor();
  edtFind->setFocus();
  edtFind->selectAll();
}

bool TWorkbenchShell::FindNext() {
  QPlainTextEdit* target = FFindTarget ? FFindTarget.data() : FLastTextBox.data();
  if (!target) {
    TWorkbenchDocumentPage* document = CurrentDocument();
    target = document ? document->SourceEditor() : nullptr;
  }
  const QString text = edtFind->text();
  if (!target || text.isEmpty()) return false;
  if (target->find(text)) return true;
  // Not found below the cursor: once more from the top.
  const QTextCursor kept = target->textCursor();
  target->moveCursor(QTextCursor::Start);
  if (target->find(text)) return true;
  target->setTextCursor(kept);
  return false;
}

void TWorkbenchShell::SetIdsVisible(bool Visible) {
  // The action's toggle comes back here.
  if (actShowIds->isChecked() != Visible) return actShowIds->setChecked(Visible);
  if (pnlIds->isHidden() != Visible) return;
  pnlIds->setVisible(Visible);
  // The pages keep their width: the window grows by the panel (unless maximized or full).
  if (!FWindow.isMaximized() && !FWindow.isFullScreen())
    FWindow.resize(FWindow.width() + (Visible ? IdsPanelWidth : -IdsPanelWidth), FWindow.height());
}

void TWorkbenchShell::GuideClick() {
  if (!dlgGuide) dlgGuide = new TGuideViewer(&FWindow);
  dlgGuide->show();
  dlgGuide->raise();
}

void TWorkbenchShell::AboutClick() {
  if (!dlgAbout) {
    dlgAbout = new TMessageDialog(
        TMessageDialog::mkInformation, tr("About kxsoap workbench"),
        tr("kxsoap workbench %1\n\nSOAP messages with WS-Security: sign, verify, encrypt, "
           "decrypt and send envelopes.\nBuilt with Qt %2.")
            .arg(WorkbenchVersion(), QString::fromLatin1(qVersion())),
        &FWindow);
    dlgAbout->setObjectName("AboutDialog");
  }
  dlgAbout->show();
  dlgAbout->raise();
}

const TWorkbenchShell::TPage* TWorkbenchShell::PageOf(const QObject* Viewport) const {
  for (const TPage& page : FPages)
    if (page.Document && page.Document->SourceEditor()->viewport() == Viewport) return &page;
  return nullptr;
}

bool TWorkbenchShell::eventFilter(QObject* Watched, QEvent* Event) {
  const QEvent::Type type = Event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
    return QObject::eventFilter(Watched, Event);
  auto* drag = static_cast<QDropEvent*>(Event);
  const QStringList files = LocalFiles(drag->mimeData());
  const TPage* page = PageOf(Watched);
  // Dragged text is the text box's own business; files are opened.
  if (files.isEmpty() || !page) return QObject::eventFilter(Watched, Event);
  drag->setDropAction(Qt::CopyAction);
  drag->accept();
  if (type == QEvent::Drop) {
    pgcPages->setCurrentWidget(page->Widget);
    OpenFile(files.constFirst());
  }
  return true;
}

}  // namespace kx
