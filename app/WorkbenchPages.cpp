// Default document behaviour of a workbench page, over its source and result boxes.
#include <kxsoap/app/WorkbenchPages.h>

#include <kxsoap/app/WorkbenchEditor.h>

#include <QPlainTextEdit>

namespace kx {

// Answers a page's document requests from the boxes that the page itself supplies, reading their
// plain text and treating a missing result box as empty.
TWorkbenchDocumentPage::~TWorkbenchDocumentPage() = default;

QPlainTextEdit* TWorkbenchDocumentPage::ReferencesEditor() const { return nullptr; }

QString TWorkbenchDocumentPage::SourceText() const { return SourceEditor()->toPlainText(); }

void TWorkbenchDocumentPage::SetSourceText(const QString& Text) {
  QPlainTextEdit* source = SourceEditor();
  // TXmlEditor takes its own path, which settles highlighting by size before the text goes in.
  if (auto* editor = qobject_cast<TXmlEditor*>(source))
    editor->SetXmlText(Text);
  else
    source->setPlainText(Text);
}

QString TWorkbenchDocumentPage::ResultText() const {
  const QPlainTextEdit* result = ResultEditor();
  return result ? result->toPlainText() : QString();
}

}  // namespace kx
