// The workbench's Decrypt page: a SOAP message encrypted for the holder of a key, decrypted with
// it; and the decryption as a function of its inputs.
#pragma once

#include <kxsoap/app/PageSupport.h>

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace kx {

// The decrypted message's text. @throws the library's errors (files, password, keys, methods).
std::string DecryptEnvelope(const std::string& Envelope, const TKeySource& Key);

// The page: the encrypted message, the key, "Decrypt" and the result.
class TDecryptPage : public QWidget {
  Q_OBJECT
 public:
  explicit TDecryptPage(QWidget* Parent = nullptr);

  QString SourceText() const;
  void SetSourceText(const QString& Text);
  QString ResultText() const;

  // Decrypts the source and shows the result; an error goes to ErrorDisplay and leaves the
  // result as it was.
  void btnDecryptClick();

  // Shows an error's message; a message box unless a test replaces it.
  std::function<void(const QString& Message)> ErrorDisplay;

  QPlainTextEdit* memSource = nullptr;
  TKeySourceFields* Key = nullptr;
  QPushButton* btnDecrypt = nullptr;
  QPlainTextEdit* memResult = nullptr;
};

}  // namespace kx
