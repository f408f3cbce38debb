// Small widgets and helpers the workbench windows are built from: a clickable picture, the
// file-open dialog settings with a replaceable runner, and line-oriented access to text boxes.
#pragma once

#include <kxsoap/platform/rtl/rtlStringList.h>

#include <QLabel>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QFileDialog;
class QPlainTextEdit;
class QWidget;

namespace kx {

// A picture that reports a left-button click (press and release inside it).
class TImage : public QLabel {
  Q_OBJECT
 public:
  explicit TImage(QWidget* Parent = nullptr);

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

 private:
  bool FPressed = false;
};

// Options of TOpenDialog; a set of these is a bit mask (bit i = option i).
enum TOpenOption : uint32_t { ofHideReadOnly, ofFileMustExist, ofEnableSizing };
using TOpenOptions = uint32_t;
constexpr TOpenOptions OpenOption(TOpenOption Option) { return 1u << Option; }

// The settings of a file-open dialog: a default extension, a filter of "description|pattern"
// pairs joined by "|", a 1-based filter index and options. Execute builds a QFileDialog from
// them and hands it to Runner, which shows it modally unless a test replaces it.
class TOpenDialog : public QObject {
  Q_OBJECT
 public:
  // Shows the prepared dialog; returns true and sets FileName when the user confirms a file.
  using TRunner = std::function<bool(QFileDialog& Dialog, QString& FileName)>;

  explicit TOpenDialog(QObject* Parent = nullptr);

  // Runs the dialog; on confirmation FileName holds the chosen path. A cancelled dialog leaves
  // FileName as it was.
  bool Execute(QWidget* Parent);
  // Applies the settings to Dialog (name filters, selected filter, file mode, suffix, sizing).
  void Configure(QFileDialog& Dialog) const;
  // The Qt name filters of a "description|pattern|..." filter, in order; a trailing description
  // without a pattern is dropped.
  static QStringList NameFilters(const QString& Filter);

  QString DefaultExt;
  QString Filter;
  int FilterIndex = 1;
  TOpenOptions Options = OpenOption(ofHideReadOnly) | OpenOption(ofEnableSizing);
  QString FileName;
  TRunner Runner;
};

// Replaces Lines by the lines of a text box: one line per text block; an empty box has none.
void GetMemoLines(const QPlainTextEdit& Memo, TStringList& Lines);
// Replaces the text of a box by the lines (each line one block).
void SetMemoLines(QPlainTextEdit& Memo, const TStringList& Lines);
// The text SetMemoLines puts in a box: the lines joined by line feeds, a carriage return at
// the end of a line dropped.
QString MemoText(const TStringList& Lines);

}  // namespace kx
