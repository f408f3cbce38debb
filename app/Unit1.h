// The signing workbench window: edit a SOAP envelope, list the Ids to sign, name a PKCS #12
// file and its password, press "Sign" and read the signed envelope.
#pragma once

#include <kxsoap/app/DemoBaseFormUnit.h>
#include <kxsoap/app/WorkbenchPages.h>

#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kx {

class TBackgroundWork;
class TOpenDialog;
class TSignOptionsPanel;
class TStringList;
class TWorkbenchShell;
class TkxCertificate;
class TkxCertificateList;
class TkxCertificateStore;
class TkxSoapMessage;
class TkxXmlKeyInfo;

// The workbench's main window. Its two components read their stored settings (a text resource
// in the persisted-properties format) when the window is created. The signing controls sit on
// the main panel, the first page ("Sign") of the window's pages; they keep their places at the
// panel's design size and the text boxes take the room the window gains.
class TForm1 : public TkxDemoBaseForm, public TWorkbenchDocumentPage {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* Parent = nullptr);
  ~TForm1() override;

  // The main panel's size at the window's design size (known once the window is shown, as it
  // depends on the window manager's frame); the window opens with it, the controls stand at
  // their design places in it, and the text boxes take what the panel grows beyond it.
  QSize DesignPageSize() const;

  // Signs the envelope of memSource over the Ids of memReferences with the certificate of
  // edtCertFile and shows the signed message in memResult. An error is shown through
  // ErrorDisplay and leaves memResult as it was. A source of up to BackgroundSignSize
  // characters is signed before the call returns; a larger one in SignWork, with the tool
  // bar's progress and Cancel (tests wait with SignWork->WaitForFinished()).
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

  // Adds a page to the window after the Sign page (see TWorkbenchShell::AddPage).
  void AddPage(QWidget* Page, const QString& Title);
  // Puts "Options..." on the Sign page, which shows SignOptions in a window of its own. Once
  // its options differ from what it showed at first, Sign applies them (and signs with its key
  // when it names one); untouched, Sign is as without it.
  void AddSignOptions();
  void btnOptionsClick();

  // The Sign page's part in File, Edit and the Ids panel.
  QPlainTextEdit* SourceEditor() const override;
  QPlainTextEdit* ResultEditor() const override;
  QPlainTextEdit* ReferencesEditor() const override;

  // Shows an error's message; a dialog with copyable text unless a test replaces it.
  std::function<void(const QString& Message)> ErrorDisplay;
  qsizetype BackgroundSignSize = 256 * 1024;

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
  TWorkbenchShell* Shell = nullptr;
  QPushButton* btnOptions = nullptr;
  QDialog* dlgOptions = nullptr;
  TSignOptionsPanel* SignOptions = nullptr;
  // The signer's key of SignOptions, when it names one.
  std::unique_ptr<TkxCertificateStore> OptionsStore;
  // Declared after the components it uses, so that a running sign ends before they go.
  std::unique_ptr<TBackgroundWork> SignWork;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  struct TAnchored;
  void CreateControls();
  void LayoutSignPage();
  void ShowError(const std::string& Message);
  // Signs Envelope over References with the component and returns memResult's new text.
  QString SignEnvelope(const TStringList& Envelope, const TStringList& References);
  // Loads Envelope with References and applies SignOptions to it, ready for SignMessage.
  void PrepareOptionsSign(const TStringList& Envelope, const TStringList& References);

  std::vector<TAnchored> FAnchored;
  // The certificate file and password as they were when Sign was pressed, for a background
  // sign (the controls belong to the GUI thread).
  std::string FSignFile, FSignPassword;
  // SignOptions' values as first shown, and the key it gave the running sign (or nullptr).
  QString FOptionsDefaults;
  TkxCertificate* FOptionsSigner = nullptr;
  bool FOptionsApplied = false;
  bool FFitted = false;
  QSize FDesignPage;
};

// The stored settings of TForm1's components, as read from the program's resources.
std::string StoredFormSettings();

}  // namespace kx
