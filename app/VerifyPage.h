// The workbench's Verify page: a signed SOAP message checked as a receiver with a trust choice,
// each signature and reference shown with its verdict; and the verification as a function of
// its inputs, which the Send page uses for responses.
#pragma once

#include <kxsoap/app/PageSupport.h>

#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kx {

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
class TVerifyPage : public QWidget {
  Q_OBJECT
 public:
  explicit TVerifyPage(QWidget* Parent = nullptr);

  QString SourceText() const;
  void SetSourceText(const QString& Text);
  // The last report as text (empty before the first verification).
  QString ResultText() const;
  const TVerifyReport& Report() const { return FReport; }

  // Verifies the source text and shows the report; an error of the trust files goes to
  // ErrorDisplay and leaves the shown report as it was.
  void btnVerifyClick();
  // Selects the start tag of the element an item's reference names in the source text.
  void SelectReferencedElement(QTreeWidgetItem* Item);

  // Shows an error's message; a message box unless a test replaces it.
  std::function<void(const QString& Message)> ErrorDisplay;

  QPlainTextEdit* memSource = nullptr;
  TTrustFields* Trust = nullptr;
  QPushButton* btnVerify = nullptr;
  QLabel* lblStatus = nullptr;
  QTreeWidget* tvResult = nullptr;

 private:
  TVerifyReport FReport;
  bool FHasReport = false;
};

// The range [first, last) of the start tag of the element whose Id-like attribute (wsu:Id, Id,
// ...) has the value Id in Text; {-1, -1} when there is none.
std::pair<int, int> FindStartTagById(const QString& Text, const QString& Id);

}  // namespace kx
