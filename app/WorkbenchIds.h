// The Ids panel: the Id attributes of the envelope in a source box, listed as the text
// changes, each with a tick that adds its Id to a references box or removes it.
#pragma once

#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace kx {

// One Id attribute of an envelope: its element's path, the attribute's name and its value.
struct TEnvelopeId {
  QString Path;
  QString Attribute;
  QString Value;
};

// The Id attributes of Text (kinds as ListIdAttributes finds them, IdName the configured
// one), in document order. Raises the parser's error when Text is not well-formed.
std::vector<TEnvelopeId> EnvelopeIds(const std::string& Text, const std::string& IdName);

// Lists the Ids of Source beside it. Changes are picked up after a short pause; texts above
// BackgroundSize characters are parsed on the thread pool. A ticked Id is a line of
// References; ticking and unticking add and remove that line.
class TIdsPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TIdsPanel(QWidget* Parent = nullptr);
  ~TIdsPanel() override;

  // Follows Source (may be nullptr) and ticks into References (may be nullptr: no ticks).
  void Attach(QPlainTextEdit* Source, QPlainTextEdit* References);
  // Parses the source now instead of after the pause (in the background when large).
  void Refresh();
  // Processes events until a pending or running parse has been shown; false on time-out.
  bool WaitForIds(int Msecs = 30000);

  std::string IdName = "Id";
  qsizetype BackgroundSize = 64 * 1024;
  int PauseMsecs = 300;

  QTreeWidget* lstIds = nullptr;
  QLabel* lblStatus = nullptr;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void Show(quint64 Generation, const std::vector<TEnvelopeId>& Ids, const QString& Error);
  void TickFromReferences();
  void ItemChanged(QTreeWidgetItem* Item, int Column);

  QPlainTextEdit* FSource = nullptr;
  QPlainTextEdit* FReferences = nullptr;
  QTimer* FPause = nullptr;
  quint64 FGeneration = 0;  // of the latest text asked for
  quint64 FShown = 0;       // of the text on show
  bool FTicking = false;
  bool FStale = false;  // hidden when the text changed
};

}  // namespace kx
