// The signing workbench window: edit a SOAP envelope, list the Ids to sign, name a PKCS #12
// file and its password, press "Sign" and read the signed envelope.
#pragma once

#include <kxsoap/app/DemoBaseFormUnit.h>

#include <QString>

#include <functional>
#include <memory>
#include <string>

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kx {

class TOpenDialog;
class TkxCertificate;
class TkxCertificateList;
class TkxCertificateStore;
class TkxSoapMessage;
class TkxXmlKeyInfo;

// The workbench's main window. Its two components read their stored settings (a text resource
// in the persisted-properties format) when the window is created.
class TForm1 : public TkxDemoBaseForm {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* Parent = nullptr);
  ~TForm1() override;

  // Signs the envelope of memSource over the Ids of memReferences with the certificate of
  // edtCertFile and shows the signed message in memResult. An error is shown through
  // ErrorDisplay and leaves memResult as it was.
  void btnSignClick();
  // Lets the user pick a certificate file; a confirmed path replaces edtCertFile's text.
  void btnBrowseClick();
  // Supplies the signing certificate: the first certificate of the PKCS #12 file named in
  // edtCertFile, imported with the password of edtCertPassword.
  void kxSoapMessageGetSigningCertificate(TkxSoapMessage& Sender, TkxXmlKeyInfo* AKeyInfo,
                                          TkxCertificate*& ACertificate,
                                          TkxCertificateList& AExtraCerts, bool& Handled);

  // Binds the handler names of the stored settings to this window's handlers.
  bool BindEvent(TComponent& Target, const std::string& EventName,
                 const std::string& MethodName) override;

  // The reference URI of one line of memReferences: "#" and the line, unless the line is empty
  // or already begins with "#".
  static std::string ReferenceUri(const std::string& Line);

  // Shows an error's message; a message box unless a test replaces it.
  std::function<void(const QString& Message)> ErrorDisplay;

  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QPlainTextEdit* memSource = nullptr;
  QPlainTextEdit* memReferences = nullptr;
  QLineEdit* edtCertFile = nullptr;
  QPushButton* btnBrowse = nullptr;
  QLineEdit* edtCertPassword = nullptr;
  QPushButton* btnSign = nullptr;
  QFrame* Bevel1 = nullptr;
  QPlainTextEdit* memResult = nullptr;
  TOpenDialog* OpenDialog = nullptr;
  std::unique_ptr<TkxSoapMessage> kxSoapMessage;
  std::unique_ptr<TkxCertificateStore> kxCertificateStore;

 private:
  void CreateControls();
  void ShowError(const std::string& Message);
};

// The stored settings of TForm1's components, as read from the program's resources.
std::string StoredFormSettings();

}  // namespace kx
