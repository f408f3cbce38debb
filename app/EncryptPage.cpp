// The Encrypt page and the encryption behind it.
#include <kxsoap/app/EncryptPage.h>

#include <kxsoap/app/PageWork.h>
#include <kxsoap/app/WorkbenchEditor.h>
#include <kxsoap/app/WorkbenchWork.h>

#include <kxsoap/app/PageSupport.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/xmlsec/kxXmlEncryptedData.h>
#include <kxsoap/xmlsec/kxXmlEncryption.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kx {

// Encrypts chosen elements of a SOAP envelope for the holder of a certificate and shows the result
// on a page. EncryptEnvelope loads the certificate, adds one reference per Id to the message's
// encrypted key, installs the callback that supplies the certificate, and only then calls
// EncryptMessage. On the page, Inputs gathers the fields into a TEncryptInputs, and a click hands
// that copy to RunPageJob, which runs the encryption at once or in Work. The text ends in
// memResult, an error in ErrorDisplay.
std::string EncryptEnvelope(const TEncryptInputs& Inputs) {
  TkxCertificateStore store;
  // The returned certificate belongs to store, so the pointer is good as long as store is;
  // declaring store before message keeps it alive until message is gone.
  TkxCertificate* recipient = &LoadCertificateFile(Inputs.RecipientFile, Inputs.Password, store);
  TkxSoapMessage message;
  message.LoadEnvelopeText(Inputs.Envelope, std::string());
  TkxSoapEncryptedKeyInfo& key = message.EncryptedKey();
  key.SetEncryptionMethod(Inputs.KeyTransport);
  // References are written as same-document URIs: "Body" and "#Body" both give "#Body". Each entry
  // gets its own reference, and a repeated Id is not merged.
  for (const std::string& id : Inputs.Ids) {
    TkxXmlEncryptReference* reference =
        key.References().AddReference(!id.empty() && id[0] == '#' ? id : "#" + id);
    // Without WholeElements the reference keeps the type it was created with.
    if (Inputs.WholeElements) reference->SetEncryptionType(kxalg::EncryptionTypeElement);
    reference->SetEncryptionMethod(Inputs.ContentMethod);
  }
  // Each request gets the same recipient, whatever key info it concerns. The callback has to be in
  // place before EncryptMessage runs.
  message.OnGetEncryptionCertificate =
      [recipient](TkxSoapMessage&, TkxXmlKeyInfo*, TkxCertificate*& ACertificate,
                  TkxCertificateList&, std::string&, TkxCertificateStoreLocation&, bool& Handled) {
        ACertificate = recipient;
        Handled = true;
      };
  message.EncryptMessage();
  return JoinLines(message.RequestSource());
}

TEncryptPage::TEncryptPage(QWidget* Parent) : QWidget(Parent) {
  setObjectName("EncryptPage");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("SOAP message"), this));
  memSource = new TXmlEditor(this);
  memSource->setObjectName("memSource");
  memSource->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(memSource, 2);

  auto* form = new QFormLayout;
  edtRecipientFile = new QLineEdit(this);
  edtRecipientFile->setObjectName("edtRecipientFile");
  edtRecipientFile->setPlaceholderText(tr("certificate (PEM or DER) or PKCS #12 file"));
  form->addRow(tr("Recipient"), edtRecipientFile);
  edtRecipientPassword = new QLineEdit(this);
  edtRecipientPassword->setObjectName("edtRecipientPassword");
  edtRecipientPassword->setEchoMode(QLineEdit::Password);
  edtRecipientPassword->setPlaceholderText(tr("for a PKCS #12 file"));
  form->addRow(tr("Password"), edtRecipientPassword);
  memIds = new QPlainTextEdit(this);
  memIds->setObjectName("memIds");
  memIds->setMaximumHeight(60);
  form->addRow(tr("Ids to encrypt"), memIds);
  chkWholeElements = new QCheckBox(tr("Encrypt the elements, not only their content"), this);
  chkWholeElements->setObjectName("chkWholeElements");
  form->addRow(QString(), chkWholeElements);
  cbxContentMethod = new QComboBox(this);
  cbxContentMethod->setObjectName("cbxContentMethod");
  // The default must match a name in the list exactly; otherwise the combo has no selection and
  // Inputs passes on an empty method URI. The same holds for the key transport below.
  FillAlgorithmCombo(*cbxContentMethod, ContentEncryptionNames(), "aes256-gcm");
  form->addRow(tr("Content encryption"), cbxContentMethod);
  cbxKeyTransport = new QComboBox(this);
  cbxKeyTransport->setObjectName("cbxKeyTransport");
  FillAlgorithmCombo(*cbxKeyTransport, KeyTransportNames(), "rsa-oaep-mgf1p");
  form->addRow(tr("Key transport"), cbxKeyTransport);
  layout->addLayout(form);

  btnEncrypt = new QPushButton(tr("Encrypt"), this);
  btnEncrypt->setObjectName("btnEncrypt");
  layout->addWidget(btnEncrypt, 0, Qt::AlignRight);
  layout->addWidget(new QLabel(tr("Encrypted SOAP message"), this));
  memResult = new TXmlEditor(this);
  memResult->setObjectName("memResult");
  memResult->setReadOnly(true);
  memResult->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(memResult, 2);
  connect(btnEncrypt, &QPushButton::clicked, this, &TEncryptPage::btnEncryptClick);
  ErrorDisplay = [this](const QString& Message) {
    QMessageBox::critical(this, tr("Encrypt"), Message);
  };
  Work = std::make_unique<TBackgroundWork>();
  Work->setObjectName("EncryptWork");
  // The other half of the disabling in btnEncryptClick, which happens only for background jobs.
  connect(Work.get(), &TBackgroundWork::finished, this, [this] { btnEncrypt->setEnabled(true); });
}

// Kept out of the header, where TBackgroundWork is an incomplete type that unique_ptr could not
// delete.
TEncryptPage::~TEncryptPage() = default;

QPlainTextEdit* TEncryptPage::SourceEditor() const { return memSource; }
QPlainTextEdit* TEncryptPage::ResultEditor() const { return memResult; }

QString TEncryptPage::SourceText() const { return memSource->toPlainText(); }

void TEncryptPage::SetSourceText(const QString& Text) { memSource->setPlainText(Text); }

QString TEncryptPage::ResultText() const { return memResult->toPlainText(); }

TEncryptInputs TEncryptPage::Inputs() const {
  TEncryptInputs inputs;
  inputs.Envelope = SourceText().toStdString();
  inputs.RecipientFile = edtRecipientFile->text().toStdString();
  inputs.Password = edtRecipientPassword->text().toStdString();
  // One Id per line, with surrounding spaces dropped and blank lines skipped: the lines " Body ",
  // "" and "#Token" give "Body" and "#Token". The "#" is left as typed, since EncryptEnvelope
  // accepts both forms.
  for (const QString& line : memIds->toPlainText().split(QLatin1Char('\n'))) {
    if (!line.trimmed().isEmpty()) inputs.Ids.push_back(line.trimmed().toStdString());
  }
  inputs.WholeElements = chkWholeElements->isChecked();
  // The item's data holds the algorithm's URI, whereas its visible text is the short name.
  inputs.ContentMethod = cbxContentMethod->currentData().toString().toStdString();
  inputs.KeyTransport = cbxKeyTransport->currentData().toString().toStdString();
  return inputs;
}

void TEncryptPage::btnEncryptClick() {
  // The separator that ends each document is counted too, so an empty editor reports 1 character.
  const bool background = memSource->document()->characterCount() > BackgroundSize;
  if (background) btnEncrypt->setEnabled(false);
  // Inputs() is evaluated here, on the GUI thread, when the lambda is created. The job therefore
  // works on a snapshot, and edits made while it runs do not affect it.
  RunPageJob(
      *Work, background, tr("Encrypting"),
      [inputs = Inputs()] { return QString::fromStdString(EncryptEnvelope(inputs)); },
      [this](const QString& Text) { memResult->setPlainText(Text); },
      [this](const QString& Message) {
        // A caller may have cleared ErrorDisplay, and calling an empty std::function would throw.
        if (ErrorDisplay) ErrorDisplay(Message);
      });
}

}  // namespace kx
