// Dialogs of the workbench that paint themselves: a message whose text can be selected and
// copied (errors, About), and a viewer for the user guide.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTextBrowser;

namespace kx {

// A message in a read-only text box with Copy and Close buttons. Its palette and background
// are set explicitly, so that it shows the same under any platform theme or display, also a
// virtual display without a window manager.
class TMessageDialog : public QDialog {
  Q_OBJECT
 public:
  enum TKind { mkError, mkInformation };

  TMessageDialog(TKind Kind, const QString& Title, const QString& Message,
                 QWidget* Parent = nullptr);

  // Puts the message on the clipboard.
  void btnCopyClick();

  QLabel* imIcon = nullptr;
  QPlainTextEdit* memMessage = nullptr;
  QPushButton* btnCopy = nullptr;
  QPushButton* btnClose = nullptr;
};

// The palette the workbench's own dialogs paint with: dark text on light backgrounds.
QPalette DialogPalette();

// Shows the user guide (Markdown) in a browser window of its own.
class TGuideViewer : public QDialog {
  Q_OBJECT
 public:
  explicit TGuideViewer(QWidget* Parent = nullptr);

  QTextBrowser* Browser = nullptr;
};

// The text of the user guide that ships inside the program.
QString WorkbenchGuide();

}  // namespace kx
