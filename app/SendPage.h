// The workbench's Send page: a SOAP message posted over HTTP(S) with authorization and TLS
// options, the response shown with its status, its Fault and, with a trust choice, the
// verification of its signatures; and the exchange as a function of its inputs.
#pragma once

#include <kxsoap/app/PageSupport.h>
#include <kxsoap/app/VerifyPage.h>
#include <kxsoap/app/WorkbenchPages.h>
#include <kxsoap/transport/kxHttpTransport.h>

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace kx {

class TBackgroundWork;

// What one exchange needs.
struct TSendInputs {
  std::string Envelope;
  std::string Url;
  std::string SoapAction;
  TkxAuthSchemes Schemes = 0;  // none: a 401 is the result
  std::string User;
  std::string Password;
  bool AllowBasicOverHttp = false;
  std::string CAFile;  // empty: the system's trust store
  bool Insecure = false;
  TKeySource ClientKey;        // Form None: no client certificate
  TTrustChoice ResponseTrust;  // Form None: the response is not verified
};

// What came back.
struct TSendOutcome {
  TkxHttpResult Http;
  std::string ResponseText;
  bool VerificationChecked = false;
  TVerifyReport Verification;
  // The status line, the insecure note, the Fault's fields and the verification's verdict, one
  // per line.
  std::string Summary() const;
};

// Sends the envelope and reads the response. @throws EkxTransportError and the library's errors
// for the files, keys and authorization; a Fault or a refused signature is an outcome.
TSendOutcome SendEnvelope(const TSendInputs& Inputs);

// The page: the request, the endpoint and its options, "Send", the response and its checks.
class TSendPage : public QWidget, public TWorkbenchDocumentPage {
  Q_OBJECT
 public:
  explicit TSendPage(QWidget* Parent = nullptr);
  // Waits for a running job.
  ~TSendPage() override;

  QPlainTextEdit* SourceEditor() const override;
  QPlainTextEdit* ResultEditor() const override;
  QString SourceText() const override;
  void SetSourceText(const QString& Text) override;
  // The response's text (empty before the first response).
  QString ResultText() const override;
  // The page's fields as the inputs of SendEnvelope.
  TSendInputs Inputs() const;

  // Sends the source in Work and shows the outcome when it arrives; an error goes to
  // ErrorDisplay and leaves the shown outcome as it was.
  void btnSendClick();

  // Shows an error's message; a message box unless a test replaces it.
  std::function<void(const QString& Message)> ErrorDisplay;

  QPlainTextEdit* memSource = nullptr;
  QLineEdit* edtUrl = nullptr;
  QLineEdit* edtSoapAction = nullptr;
  QComboBox* cbxAuthScheme = nullptr;
  QLineEdit* edtUser = nullptr;
  QLineEdit* edtPassword = nullptr;
  QCheckBox* chkAllowBasicOverHttp = nullptr;
  QLineEdit* edtCAFile = nullptr;
  QCheckBox* chkInsecure = nullptr;
  TKeySourceFields* ClientKey = nullptr;
  TTrustFields* ResponseTrust = nullptr;
  QPushButton* btnSend = nullptr;
  QLabel* lblStatus = nullptr;
  QPlainTextEdit* memResult = nullptr;
  QTreeWidget* tvVerify = nullptr;
  // Every exchange runs here, off the GUI thread (the network may be slow); tests wait with
  // Work->WaitForFinished(). Declared after the controls, so that a running job ends before
  // they go.
  std::unique_ptr<TBackgroundWork> Work;

 private:
  void ShowOutcome(const TSendOutcome& Outcome);
};

}  // namespace kx
