// The Decrypt page and the decryption behind it.
#include <kxsoap/app/DecryptPage.h>

#include <kxsoap/app/PageWork.h>
#include <kxsoap/app/WorkbenchEditor.h>
#include <kxsoap/app/WorkbenchWork.h>

#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/soap/kxSoapMessage.h>

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kx {

// Decrypts a SOAP envelope with a private key and shows the result on a page. DecryptEnvelope
// loads the key's certificate into a local store, gives it to the message through a callback that
// must be set before DecryptMessage, and returns the message's lines as one text. A click passes
// copies of the page's fields to RunPageJob, which calls that function at once or in Work; the
// outcome then fills memResult or goes to ErrorDisplay.
std::string DecryptEnvelope(const std::string& Envelope, const TKeySource& Key) {
  TkxCertificateStore store;
  TkxCertificate* recipient = &LoadKeyCertificate(Key, store);
  TkxSoapMessage message;
  message.LoadEnvelopeText(Envelope, std::string());
  // Whatever key info is asked about, the answer is the one certificate loaded above. The pointer
  // refers into store, which is declared before message and so is destroyed after it.
  message.OnGetEncryptionCertificate =
      [recipient](TkxSoapMessage&, TkxXmlKeyInfo*, TkxCertificate*& ACertificate,
                  TkxCertificateList&, std::string&, TkxCertificateStoreLocation&, bool& Handled) {
        ACertificate = recipient;
        Handled = true;
      };
  message.DecryptMessage();
  return JoinLines(message.RequestSource());
}

TDecryptPage::TDecryptPage(QWidget* Parent) : QWidget(Parent) {
  setObjectName("DecryptPage");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("Encrypted SOAP message"), this));
  memSource = new TXmlEditor(this);
  memSource->setObjectName("memSource");
  memSource->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(memSource, 2);
  Key = new TKeySourceFields(QString(), this);
  layout->addWidget(Key);
  btnDecrypt = new QPushButton(tr("Decrypt"), this);
  btnDecrypt->setObjectName("btnDecrypt");
  layout->addWidget(btnDecrypt, 0, Qt::AlignRight);
  layout->addWidget(new QLabel(tr("Decrypted SOAP message"), this));
  memResult = new TXmlEditor(this);
  memResult->setObjectName("memResult");
  memResult->setReadOnly(true);
  memResult->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(memResult, 2);
  connect(btnDecrypt, &QPushButton::clicked, this, &TDecryptPage::btnDecryptClick);
  ErrorDisplay = [this](const QString& Message) {
    QMessageBox::critical(this, tr("Decrypt"), Message);
  };
  Work = std::make_unique<TBackgroundWork>();
  Work->setObjectName("DecryptWork");
  // Undoes the disabling in btnDecryptClick; without it the button would stay grey after a
  // background job.
  connect(Work.get(), &TBackgroundWork::finished, this, [this] { btnDecrypt->setEnabled(true); });
}

// Defined here because the header only forward-declares TBackgroundWork, and unique_ptr needs the
// complete type to delete it.
TDecryptPage::~TDecryptPage() = default;

QPlainTextEdit* TDecryptPage::SourceEditor() const { return memSource; }
QPlainTextEdit* TDecryptPage::ResultEditor() const { return memResult; }

QString TDecryptPage::SourceText() const { return memSource->toPlainText(); }

void TDecryptPage::SetSourceText(const QString& Text) { memSource->setPlainText(Text); }

QString TDecryptPage::ResultText() const { return memResult->toPlainText(); }

void TDecryptPage::btnDecryptClick() {
  // The count includes the document's closing paragraph separator, so with the default limit of
  // 262144 a text of 262143 characters still runs inside the click.
  const bool background = memSource->document()->characterCount() > BackgroundSize;
  if (background) btnDecrypt->setEnabled(false);
  // Text and key are copied into the job while still on the GUI thread, so the job itself touches
  // no widget.
  RunPageJob(
      *Work, background, tr("Decrypting"),
      [text = SourceText().toStdString(), key = Key->Source()] {
        return QString::fromStdString(DecryptEnvelope(text, key));
      },
      [this](const QString& Text) { memResult->setPlainText(Text); },
      [this](const QString& Message) {
        if (ErrorDisplay) ErrorDisplay(Message);
      });
}

}  // namespace kx
