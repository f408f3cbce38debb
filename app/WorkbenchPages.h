// What a page of the workbench offers to the window's File, Edit and Ids commands.
#pragma once

#include <QString>

class QPlainTextEdit;

namespace kx {

// A page with an XML source and a result. File > Open fills the source box, a file dropped on
// the source box opens there, File > Save and Edit > Copy take the result, and the Ids panel
// lists the source's Ids and ticks them into the references box when the page has one. A page
// widget implements this (or the window is told which object does, see AddPage).
class TWorkbenchDocumentPage {
 public:
  virtual ~TWorkbenchDocumentPage();

  // The box that holds the page's source envelope (never nullptr).
  virtual QPlainTextEdit* SourceEditor() const = 0;
  // The box that shows the page's result; nullptr when the page has none.
  virtual QPlainTextEdit* ResultEditor() const = 0;
  // The box of references that a tick in the Ids panel adds to; nullptr when there is none.
  virtual QPlainTextEdit* ReferencesEditor() const;

  virtual QString SourceText() const;
  virtual void SetSourceText(const QString& Text);
  // Empty when the page has no result box.
  virtual QString ResultText() const;
};

}  // namespace kx
