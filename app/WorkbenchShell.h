// The workbench window's frame around its pages: menu bar, tool bar, tabbed pages, the Ids
// panel, files (open, save, recent, drop, command line), find, help and the progress of
// background work.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QAction;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class QWidget;

namespace kx {

class TBackgroundWork;
class TGuideViewer;
class TIdsPanel;
class TMessageDialog;
class TWorkbenchDocumentPage;

// Builds the frame into Window, whose main panel it replaces by the pages; the window adds
// its pages with AddPage. Errors go to ShowError (the window's error display).
class TWorkbenchShell : public QObject {
  Q_OBJECT
 public:
  TWorkbenchShell(QWidget& Window, QWidget& MainPanel,
                  std::function<void(const QString&)> ShowError);
  ~TWorkbenchShell() override;

  // Adds a page as a tab. Document (the page itself when it implements TWorkbenchDocumentPage,
  // when not given) takes part in File and Edit; a page without one only shows.
  void AddPage(QWidget* Page, const QString& Title);
  void AddPage(QWidget* Page, const QString& Title, TWorkbenchDocumentPage* Document);
  // The document of the current page; nullptr when it has none.
  TWorkbenchDocumentPage* CurrentDocument() const;
  // Shows the progress of Work in the tool bar, where its Cancel button cancels it.
  void AttachWork(TBackgroundWork& Work);

  // Reads an envelope file into the current page's source box and remembers it among the
  // recent files; false (after showing the error) when it cannot be read.
  bool OpenFile(const QString& Path);
  // Writes the current page's result to Path as UTF-8; false after showing the error.
  bool SaveResult(const QString& Path);
  // Opens the first file of a command line's file arguments (the program name not included).
  void OpenStartFiles(const QStringList& Files);
  // The recent files, newest first, as kept in the settings (at most MaxRecentFiles).
  QStringList RecentFiles() const;
  void ClearRecentFiles();
  static constexpr int MaxRecentFiles = 8;

  // Copies the current page's result to the clipboard.
  void CopyResult();
  // Searches for the find field's text in the text box that had the focus when Find was
  // chosen (the current source box otherwise), from its cursor on and again from the top.
  bool FindNext();
  // Shows or hides the Ids panel; the window widens or narrows by its width.
  void SetIdsVisible(bool Visible);

  // Ask for the file to open or to save to; an empty answer cancels. Replaceable in tests.
  std::function<QString()> AskOpenFileName;
  std::function<QString()> AskSaveFileName;

  QMenuBar* mnuMain = nullptr;
  QToolBar* tbrMain = nullptr;
  QTabWidget* pgcPages = nullptr;
  TIdsPanel* pnlIds = nullptr;
  QMenu* mnuRecent = nullptr;
  QAction* actOpen = nullptr;
  QAction* actSave = nullptr;
  QAction* actClearRecent = nullptr;
  QAction* actQuit = nullptr;
  QAction* actCopyResult = nullptr;
  QAction* actFind = nullptr;
  QAction* actFindNext = nullptr;
  QAction* actShowIds = nullptr;
  QAction* actGuide = nullptr;
  QAction* actAbout = nullptr;
  QLineEdit* edtFind = nullptr;
  QProgressBar* prgWork = nullptr;
  QToolButton* btnCancel = nullptr;
  QPointer<TGuideViewer> dlgGuide;
  QPointer<TMessageDialog> dlgAbout;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  struct TPage {
    QWidget* Widget;
    TWorkbenchDocumentPage* Document;
  };
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void PageChanged();
  void OpenClick();
  void SaveClick();
  void FindClick();
  void AboutClick();
  void GuideClick();
  void UpdateRecentMenu();
  void RememberRecent(const QString& Path);
  void UpdateWork();
  const TPage* PageOf(const QObject* Viewport) const;

  QWidget& FWindow;
  std::function<void(const QString&)> FShowError;
  std::vector<TPage> FPages;
  std::vector<QPointer<TBackgroundWork>> FWorks;
  QPointer<QPlainTextEdit> FFindTarget;
  QPointer<QPlainTextEdit> FLastTextBox;
};

// The program's version, as the build gives it.
QString WorkbenchVersion();

}  // namespace kx
