// The workbench's Verify page: a signed SOAP message checked as a receiver with a trust choice,
// each signature and reference shown with its verdict; and the verification as a function of
// its inputs, which the Send page uses for responses.
#pragma once

#include <kxsoap/app/PageSupport.h>
#include <kxsoap/app/WorkbenchPages.h>

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kx {

class TBackgroundWork;

class TkxSoapMessage;

enum class TVerdict { Ok, Warning, Failed, NotChecked };
// The item data role of ShowVerifyReport's items that holds their TVerdict (as an int).
inline constexpr int VerdictRole = Qt::UserRole + 1;

// What one verification found, per signature and reference. A refused message lists the
// signatures of its text; the reference its error names is Failed, the others NotChecked.
struct TReferenceReport {
  std::string Uri;
  std::string Path;  // the element's path of local names; empty when it was not found
  std::string DigestMethod;
  TVerdict Verdict = TVerdict::NotChecked;
};

struct TSignatureReport {
  std::string Id;
  std::string SignatureMethod;
  std::string CanonicalizationMethod;
  std::string Signer;  // the signer's subject; empty when not verified
  TVerdict Trust = TVerdict::NotChecked;
  std::string TrustText;  // "trusted", "not trusted: <reason>", "not checked ..."
  TVerdict Verdict = TVerdict::NotChecked;
  std::vector<TReferenceReport> References;
};

struct TVerifyReport {
  bool Verified = false;
  std::string Error;  // the refusal, with its context
  std::vector<TSignatureReport> Signatures;
  // The report as lines of text, as the page's ResultText gives it.
  std::string Text() const;
};

// Verifies the loaded Message as a receiver with Trust. A refused message is a report, not an
// error. @throws what PrepareTrust raises for the trust files.
TVerifyReport VerifyLoadedMessage(TkxSoapMessage& Message, const TTrustChoice& Trust);
// The same for a message's text.
TVerifyReport VerifyMessageText(const std::string& Text, const TTrustChoice& Trust);
// Shows Report in Tree: one item per signature, its references, signer and trust below it,
// each with the standard ok, warning or error icon; a reference item keeps its Id (Qt::UserRole).
void ShowVerifyReport(QTreeWidget& Tree, const TVerifyReport& Report);

// The page: the signed message, the trust choice, "Verify" and the tree of verdicts.
class TVerifyPage : public QWidget, public TWorkbenchDocumentPage {
  Q_OBJECT
 public:
  explicit TVerifyPage(QWidget* Parent = nullptr);
  // Waits for a running job.
  ~TVerifyPage() override;

  QPlainTextEdit* SourceEditor() const override;
  QPlainTextEdit* ResultEditor() const override;
  QString SourceText() const override;
  void SetSourceText(const QString& Text) override;
  // The last report as text (empty before the first verification).
  QString ResultText() const override;
  const TVerifyReport& Report() const { return FReport; }

  // Verifies the source text and shows the report; an error of the trust files goes to
  // ErrorDisplay and leaves the shown report as it was.
  void btnVerifyClick();
  // Selects the start tag of the element an item's reference names in the source text.
  void SelectReferencedElement(QTreeWidgetItem* Item);

  // Shows an error's message; a message box unless a test replaces it.
  std::function<void(const QString& Message)> ErrorDisplay;
  // A source of more than BackgroundSize characters is worked on in Work, off the GUI thread;
  // tests wait with Work->WaitForFinished().
  qsizetype BackgroundSize = 256 * 1024;

  QPlainTextEdit* memSource = nullptr;
  TTrustFields* Trust = nullptr;
  QPushButton* btnVerify = nullptr;
  QLabel* lblStatus = nullptr;
  QTreeWidget* tvResult = nullptr;
  // The report as text, for File > Save and Edit > Copy.
  QPlainTextEdit* memReport = nullptr;

  // Declared after the controls, so that a running job ends before they go.
  std::unique_ptr<TBackgroundWork> Work;

 private:
  void ShowReport();
  TVerifyReport FReport;
  bool FHasReport = false;
};

// The range [first, last) of the start tag of the element whose Id-like attribute (wsu:Id, Id,
// ...) has the value Id in Text; {-1, -1} when there is none.
std::pair<int, int> FindStartTagById(const QString& Text, const QString& Id);

}  // namespace kx
