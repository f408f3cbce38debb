// The workbench's Decrypt page: a SOAP message encrypted for the holder of a key, decrypted with
// it; and the decryption as a function of its inputs.
#pragma once

#include <kxsoap/app/PageSupport.h>
#include <kxsoap/app/WorkbenchPages.h>

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QPlainTextEdit;
class QPushButton;

namespace kx {

class TBackgroundWork;

// The decrypted message's text. @throws the library's errors (files, password, keys, methods).
std::string DecryptEnvelope(const std::string& Envelope, const TKeySource& Key);

// The page: the encrypted message, the key, "Decrypt" and the result.
class TDecryptPage : public QWidget, public TWorkbenchDocumentPage {
  Q_OBJECT
 public:
  explicit TDecryptPage(QWidget* Parent = nullptr);
  // Waits for a running job.
  ~TDecryptPage() override;

  QPlainTextEdit* SourceEditor() const override;
  QPlainTextEdit* ResultEditor() const override;
  QString SourceText() const override;
  void SetSourceText(const QString& Text) override;
  QString ResultText() const override;

  // Decrypts the source and shows the result; an error goes to ErrorDisplay and leaves the
  // result as it was.
  void btnDecryptClick();

  // Shows an error's message; a message box unless a test replaces it.
  std::function<void(const QString& Message)> ErrorDisplay;
  // A source of more than BackgroundSize characters is worked on in Work, off the GUI thread;
  // tests wait with Work->WaitForFinished().
  qsizetype BackgroundSize = 256 * 1024;

  QPlainTextEdit* memSource = nullptr;
  TKeySourceFields* Key = nullptr;
  QPushButton* btnDecrypt = nullptr;
  QPlainTextEdit* memResult = nullptr;
  // Declared after the controls, so that a running job ends before they go.
  std::unique_ptr<TBackgroundWork> Work;
};

}  // namespace kx
