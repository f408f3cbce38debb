// Clickable pictures, the file-open dialog settings and line access to text boxes.
#include <kxsoap/app/WorkbenchControls.h>

#include <QFileDialog>
#include <QMouseEvent>
#include <QPlainTextEdit>

namespace kx {

TImage::TImage(QWidget* Parent) : QLabel(Parent) {}

void TImage::mousePressEvent(QMouseEvent* Event) {
  FPressed = Event->button() == Qt::LeftButton;
  QLabel::mousePressEvent(Event);
}

void TImage::mouseReleaseEvent(QMouseEvent* Event) {
  const bool click =
      FPressed && Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint());
  FPressed = false;
  QLabel::mouseReleaseEvent(Event);
  if (click) emit clicked();
}

TOpenDialog::TOpenDialog(QObject* Parent) : QObject(Parent) {
  Runner = [](QFileDialog& Dialog, QString& Chosen) {
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return false;
    Chosen = Dialog.selectedFiles().constFirst();
    return true;
  };
}

QStringList TOpenDialog::NameFilters(const QString& Filter) {
  const QStringList parts = Filter.split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& description = parts[i];
    // Qt shows the patterns in parentheses; a description that already shows them is kept.
    const QString pattern = QString(parts[i + 1]).replace(';', ' ');
    if (description.contains('(' + pattern + ')'))
      filters << description;
    else
      filters << description + " (" + pattern + ')';
  }
  return filters;
}

void TOpenDialog::Configure(QFileDialog& Dialog) const {
  const QStringList filters = NameFilters(Filter);
  Dialog.setAcceptMode(QFileDialog::AcceptOpen);
  Dialog.setNameFilters(filters);
  if (FilterIndex >= 1 && FilterIndex <= filters.size())
    Dialog.selectNameFilter(filters[FilterIndex - 1]);
  QString suffix = DefaultExt;
  while (suffix.startsWith('*') || suffix.startsWith('.')) suffix.remove(0, 1);
  Dialog.setDefaultSuffix(suffix);
  Dialog.setFileMode((Options & OpenOption(ofFileMustExist)) ? QFileDialog::ExistingFile
                                                             : QFileDialog::AnyFile);
  // Qt's dialog has no read-only check box, so ofHideReadOnly needs nothing here.
  Dialog.setSizeGripEnabled((Options & OpenOption(ofEnableSizing)) != 0);
  if (!FileName.isEmpty()) Dialog.selectFile(FileName);
}

bool TOpenDialog::Execute(QWidget* Parent) {
  QFileDialog dialog(Parent);
  Configure(dialog);
  QString chosen;
  if (!Runner || !Runner(dialog, chosen) || chosen.isEmpty()) return false;
  FileName = chosen;
  return true;
}

void GetMemoLines(const QPlainTextEdit& Memo, TStringList& Lines) {
  Lines.BeginUpdate();
  Lines.Clear();
  const QString text = Memo.toPlainText();
  if (!text.isEmpty()) {
    for (const QString& line : text.split('\n')) Lines.Add(line.toStdString());
  }
  Lines.EndUpdate();
}

QString MemoText(const TStringList& Lines) {
  QStringList blocks;
  for (int i = 0; i < Lines.Count(); ++i) {
    QString line = QString::fromStdString(Lines[i]);
    if (line.endsWith('\r')) line.chop(1);
    blocks << line;
  }
  return blocks.join('\n');
}

void SetMemoLines(QPlainTextEdit& Memo, const TStringList& Lines) {
  Memo.setPlainText(MemoText(Lines));
}

}  // namespace kx
