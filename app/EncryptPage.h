// The workbench's Encrypt page: elements of a SOAP message encrypted for the holder of a
// certificate; and the encryption as a function of its inputs.
#pragma once

#include <kxsoap/app/WorkbenchPages.h>

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kx {

class TBackgroundWork;

// What an encryption needs: the envelope, the recipient's certificate file (PEM, DER or a PKCS
// #12 file opened with Password), the Ids of the elements, and the methods' URIs.
struct TEncryptInputs {
  std::string Envelope;
  std::string RecipientFile;
  std::string Password;
  std::vector<std::string> Ids;  // with or without "#"
  bool WholeElements = false;    // the elements themselves, not only their content
  std::string ContentMethod;
  std::string KeyTransport;
};

// The encrypted message's text. @throws the library's errors (files, references, keys).
std::string EncryptEnvelope(const TEncryptInputs& Inputs);

// The page: the message, the recipient, the Ids, the methods, "Encrypt" and the result.
class TEncryptPage : public QWidget, public TWorkbenchDocumentPage {
  Q_OBJECT
 public:
  explicit TEncryptPage(QWidget* Parent = nullptr);
  // Waits for a running job.
  ~TEncryptPage() override;

  QPlainTextEdit* SourceEditor() const override;
  QPlainTextEdit* ResultEditor() const override;
  QString SourceText() const override;
  void SetSourceText(const QString& Text) override;
  QString ResultText() const override;
  // The page's fields as the inputs of EncryptEnvelope.
  TEncryptInputs Inputs() const;

  // Encrypts the source and shows the result; an error goes to ErrorDisplay and leaves the
  // result as it was.
  void btnEncryptClick();

  // Shows an error's message; a message box unless a test replaces it.
  std::function<void(const QString& Message)> ErrorDisplay;
  // A source of more than BackgroundSize characters is worked on in Work, off the GUI thread;
  // tests wait with Work->WaitForFinished().
  qsizetype BackgroundSize = 256 * 1024;

  QPlainTextEdit* memSource = nullptr;
  QLineEdit* edtRecipientFile = nullptr;
  QLineEdit* edtRecipientPassword = nullptr;
  QPlainTextEdit* memIds = nullptr;
  QCheckBox* chkWholeElements = nullptr;
  QComboBox* cbxContentMethod = nullptr;
  QComboBox* cbxKeyTransport = nullptr;
  QPushButton* btnEncrypt = nullptr;
  QPlainTextEdit* memResult = nullptr;
  // Declared after the controls, so that a running job ends before they go.
  std::unique_ptr<TBackgroundWork> Work;
};

}  // namespace kx
