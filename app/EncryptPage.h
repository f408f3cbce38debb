// The workbench's Encrypt page: elements of a SOAP message encrypted for the holder of a
// certificate; and the encryption as a function of its inputs.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kx {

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
class TEncryptPage : public QWidget {
  Q_OBJECT
 public:
  explicit TEncryptPage(QWidget* Parent = nullptr);

  QString SourceText() const;
  void SetSourceText(const QString& Text);
  QString ResultText() const;
  // The page's fields as the inputs of EncryptEnvelope.
  TEncryptInputs Inputs() const;

  // Encrypts the source and shows the result; an error goes to ErrorDisplay and leaves the
  // result as it was.
  void btnEncryptClick();

  // Shows an error's message; a message box unless a test replaces it.
  std::function<void(const QString& Message)> ErrorDisplay;

  QPlainTextEdit* memSource = nullptr;
  QLineEdit* edtRecipientFile = nullptr;
  QLineEdit* edtRecipientPassword = nullptr;
  QPlainTextEdit* memIds = nullptr;
  QCheckBox* chkWholeElements = nullptr;
  QComboBox* cbxContentMethod = nullptr;
  QComboBox* cbxKeyTransport = nullptr;
  QPushButton* btnEncrypt = nullptr;
  QPlainTextEdit* memResult = nullptr;
};

}  // namespace kx
