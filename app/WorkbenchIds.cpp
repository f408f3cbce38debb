// The Ids panel: parse (on the thread pool for large texts), list, tick into references.
#include <kxsoap/app/WorkbenchIds.h>

#include <kxsoap/platform/dom/domXml.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/xml/kxXmlUtils.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>

namespace kx {

namespace {

// The lines of a references box that name Value, with or without the leading "#".
bool NamesId(const QString& Line, const QString& Value) {
  // For the value "Body" the lines "Body" and " #Body " match, but "body" and "##Body" don't.
  const QString line = Line.trimmed();
  return line == Value || line == '#' + Value;
}

// Carries a parse's list and its error text back from the pool thread as one result.
struct TParsed {
  std::vector<TEnvelopeId> Ids;
  QString Error;
};

}  // namespace

std::vector<TEnvelopeId> EnvelopeIds(const std::string& Text, const std::string& IdName) {
  IXMLDOMDocument document = IXMLDOMDocument::Create();
  document.validateOnParse(false);
  document.preserveWhiteSpace(true);
  // The error is raised here and turned into status text by the caller in Refresh.
  if (!document.loadXML(Text)) {
    const IXMLDOMParseError error = document.parseError();
    throw Exception(error.reason(), error.errorCode());
  }
  // The entries hold their own strings, so the list can outlive the document and be handed to
  // another thread.
  std::vector<TEnvelopeId> ids;
  for (const TkxIdAttribute& id : ListIdAttributes(document, IdName))
    ids.push_back({QString::fromStdString(QualifiedElementPath(id.Element)),
                   QString::fromStdString(id.Name), QString::fromStdString(id.Value)});
  return ids;
}

TIdsPanel::TIdsPanel(QWidget* Parent) : QWidget(Parent) {
  setObjectName("pnlIds");
  lstIds = new QTreeWidget(this);
  lstIds->setObjectName("lstIds");
  lstIds->setColumnCount(2);
  lstIds->setHeaderLabels({tr("Id"), tr("Element")});
  lstIds->setRootIsDecorated(false);
  lstIds->setUniformRowHeights(true);
  lstIds->header()->setStretchLastSection(true);
  lblStatus = new QLabel(this);
  lblStatus->setObjectName("lblStatus");
  lblStatus->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(new QLabel(tr("Ids of the source (tick to sign)"), this));
  layout->addWidget(lstIds, 1);
  layout->addWidget(lblStatus);

  FPause = new QTimer(this);
  // Each edit starts the timer again, so a burst of typing leads to one parse after the last
  // change.
  FPause->setSingleShot(true);
  connect(FPause, &QTimer::timeout, this, &TIdsPanel::Refresh);
  // Fires for changes made by the code as well as by the user; FTicking tells them apart.
  connect(lstIds, &QTreeWidget::itemChanged, this, &TIdsPanel::ItemChanged);
}

TIdsPanel::~TIdsPanel() {
  // Parses still running finish before the panel goes; their results are dropped.
  for (auto* watcher : findChildren<QFutureWatcherBase*>(Qt::FindDirectChildrenOnly)) {
    // The watchers are found through QFutureWatcherBase because the template derived from it has
    // no meta-object of its own to search by.
    watcher->disconnect(this);
    watcher->waitForFinished();
  }
}

void TIdsPanel::Attach(QPlainTextEdit* Source, QPlainTextEdit* References) {
  // Without this, a box that is replaced would go on triggering parses, and one attached twice
  // would do so twice.
  if (FSource) FSource->disconnect(this);
  if (FReferences) FReferences->disconnect(this);
  FSource = Source;
  FReferences = References;
  if (FSource)
    connect(FSource, &QPlainTextEdit::textChanged, this, [this] {
      // Counted at the edit and not at the end of the pause, so a parse still running for the
      // older text is outdated at once and WaitForIds also waits through the pause.
      ++FGeneration;
      FPause->start(PauseMsecs);
    });
  if (FReferences)
    connect(FReferences, &QPlainTextEdit::textChanged, this, &TIdsPanel::TickFromReferences);
  Refresh();
}

void TIdsPanel::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (FStale) Refresh();
}

void TIdsPanel::Refresh() {
  // A direct call replaces the pending one, so the same text isn't parsed again when the pause
  // ends.
  FPause->stop();
  // If a parse runs as 4 and an edit makes the count 5, the Refresh after the pause takes 6. The
  // result for 4 then no longer matches and Show ignores it.
  const quint64 generation = ++FGeneration;
  // A hidden panel parses nothing; it reads the text when it is shown.
  FStale = isHidden();
  if (FStale) {
    // Counted as shown although nothing was parsed; otherwise WaitForIds would run into its
    // time-out while the panel is hidden.
    FShown = generation;
    return;
  }
  if (!FSource) {
    Show(generation, {}, QString());
    return;
  }
  const std::string text = FSource->toPlainText().toStdString();
  // Text and name are captured by value, because the copy that runs on a pool thread must touch
  // neither the widgets nor IdName.
  auto parse = [text, name = IdName](QString& Error) {
    try {
      return EnvelopeIds(text, name);
    } catch (const std::exception& e) {
      Error = QString::fromStdString(e.what());
      return std::vector<TEnvelopeId>();
    }
  };
  // The size is that of the UTF-8 text in bytes. Up to the limit the list is complete when Refresh
  // returns.
  if (qsizetype(text.size()) <= BackgroundSize) {
    QString error;
    const std::vector<TEnvelopeId> ids = parse(error);
    Show(generation, ids, error);
    return;
  }
  lblStatus->setText(tr("Reading the Ids..."));
  // One watcher per parse, owned by the panel; a result for an older text is dropped by Show.
  auto* watcher = new QFutureWatcher<TParsed>(this);
  connect(watcher, &QFutureWatcher<TParsed>::finished, this, [this, watcher, generation] {
    const TParsed parsed = watcher->result();
    // Deleted later, because the watcher is still emitting the signal that led here.
    watcher->deleteLater();
    Show(generation, parsed.Ids, parsed.Error);
  });
  // The future is set after the connection is made, so that a parse finishing at once isn't
  // missed.
  watcher->setFuture(QtConcurrent::run([parse] {
    TParsed parsed;
    parsed.Ids = parse(parsed.Error);
    return parsed;
  }));
}

bool TIdsPanel::WaitForIds(int Msecs) {
  QDeadlineTimer deadline(Msecs);
  // Edits handled by processEvents can raise FGeneration, and the wait then extends to the newer
  // text within the same deadline.
  while (FShown != FGeneration && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return FShown == FGeneration;
}

void TIdsPanel::Show(quint64 Generation, const std::vector<TEnvelopeId>& Ids,
                     const QString& Error) {
  if (Generation != FGeneration) return;
  FShown = Generation;
  // Filling the list also emits itemChanged, which must not be taken for the user's ticks. The
  // flag has to be off again before TickFromReferences, which returns at once while it is set.
  FTicking = true;
  lstIds->clear();
  for (const TEnvelopeId& id : Ids) {
    auto* item = new QTreeWidgetItem(lstIds, {id.Value, id.Path});
    item->setToolTip(0, id.Attribute + "=\"" + id.Value + '"');
    item->setToolTip(1, id.Path);
    item->setData(0, Qt::UserRole, id.Value);
    // Without a references box there is nothing to tick into.
    item->setFlags(FReferences ? item->flags() | Qt::ItemIsUserCheckable
                               : item->flags() & ~Qt::ItemIsUserCheckable);
  }
  FTicking = false;
  TickFromReferences();
  if (!Error.isEmpty())
    lblStatus->setText(tr("Not well-formed: %1").arg(Error));
  else
    lblStatus->setText(tr("%n Id(s)", nullptr, int(Ids.size())));
}

void TIdsPanel::TickFromReferences() {
  // Stops the text change that ItemChanged causes from coming back here, and setCheckState below
  // from reaching ItemChanged as if the user had ticked.
  if (FTicking) return;
  FTicking = true;
  const QStringList lines = FReferences ? FReferences->toPlainText().split('\n') : QStringList();
  for (int i = 0; i < lstIds->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = lstIds->topLevelItem(i);
    if (!FReferences) continue;
    const QString value = item->data(0, Qt::UserRole).toString();
    // Items with equal values get the same tick, since the value alone is compared and not the
    // element.
    const bool named = std::any_of(lines.begin(), lines.end(),
                                   [&](const QString& l) { return NamesId(l, value); });
    item->setCheckState(0, named ? Qt::Checked : Qt::Unchecked);
  }
  FTicking = false;
}

void TIdsPanel::ItemChanged(QTreeWidgetItem* Item, int Column) {
  if (FTicking || !FReferences || Column != 0) return;
  const QString value = Item->data(0, Qt::UserRole).toString();
  QStringList lines = FReferences->toPlainText().split('\n');
  // An empty box splits into one empty line; without this the first Id would be added below a
  // blank line.
  if (lines.size() == 1 && lines[0].isEmpty()) lines.clear();
  const bool named =
      std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return NamesId(l, value); });
  if (Item->checkState(0) == Qt::Checked) {
    // The reference is there already, perhaps written as "#Body", so it is neither added twice nor
    // rewritten.
    if (named) return;
    lines << value;
  } else {
    if (!named) return;
    // Removes each line that names the value, with "#" or without and repeated ones too; one left
    // over would tick the item again.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&](const QString& l) { return NamesId(l, value); }),
                lines.end());
  }
  FTicking = true;
  FReferences->setPlainText(lines.join('\n'));
  FTicking = false;
  // Other items that name the same value follow.
  TickFromReferences();
}

}  // namespace kx
