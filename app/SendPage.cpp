// The Send page and the exchange behind it.
#include <kxsoap/app/SendPage.h>

#include <kxsoap/app/PageWork.h>
#include <kxsoap/app/WorkbenchEditor.h>
#include <kxsoap/app/WorkbenchWork.h>

#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/soap/kxSoapMessage.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

namespace kx {

namespace {

// The authorization choices of the page, in the order of its combo box.
const std::pair<const char*, TkxAuthSchemes> AuthChoices[] = {
    {"None", 0},
    {"Any the server offers", AnyAuthScheme},
    {"Basic", AuthScheme(asBasic)},
    {"Digest", AuthScheme(asDigest)},
    {"NTLM", AuthScheme(asNtlm)},
    {"Negotiate", AuthScheme(asNegotiate)},
};

}  // namespace

// Each part ends with its own newline and is left out when its field is empty, so a plain success
// is the single line "HTTP 200 OK". The text ends with a newline too, which ShowOutcome trims off.
std::string TSendOutcome::Summary() const {
  std::string text = "HTTP " + std::to_string(Http.Status) + " " + Http.Reason + "\n";
  if (Http.InsecureSkipVerify)
    text += "Insecure: the server's certificate and host name were not verified\n";
  if (!Http.AuthScheme.empty()) text += "Authorization: " + Http.AuthScheme + "\n";
  if (Http.Fault.Present) {
    text += "SOAP Fault: " + Http.Fault.Code;
    // Subcodes join the code on its line in their order: code "env:Sender" with subcodes "a" and
    // "b" reads "env:Sender / a / b".
    for (const std::string& subcode : Http.Fault.Subcodes) text += " / " + subcode;
    text += "\n  Reason: " + Http.Fault.Reason + "\n";
    if (!Http.Fault.Role.empty()) text += "  Role: " + Http.Fault.Role + "\n";
    if (!Http.Fault.Node.empty()) text += "  Node: " + Http.Fault.Node + "\n";
    if (!Http.Fault.Detail.empty()) text += "  Detail: " + Http.Fault.Detail + "\n";
  }
  // This tests whether a check ran, not its verdict: without a trust choice the default report
  // would otherwise read as a refusal.
  if (VerificationChecked)
    text += Verification.Verified ? "Response verified\n"
                                  : "Response refused: " + Verification.Error + "\n";
  return text;
}

// Works on its inputs and locals and touches no widget, which is what lets btnSendClick run it off
// the GUI thread. Failures leave as exceptions, and no partial outcome is returned then.
TSendOutcome SendEnvelope(const TSendInputs& Inputs) {
  // Declared ahead of the settings and the transport because ClientCertificate points at a
  // certificate loaded through this store. Locals are destroyed in reverse order, so the store
  // outlives both users of the pointer.
  TkxCertificateStore clientStore;
  TkxHttpTransportSettings settings;
  settings.Url = Inputs.Url;
  settings.Server = {Inputs.User, Inputs.Password, Inputs.Schemes};
  settings.AllowBasicOverHttp = Inputs.AllowBasicOverHttp;
  settings.CAFile = Inputs.CAFile;
  settings.InsecureSkipVerify = Inputs.Insecure;
  if (Inputs.ClientKey.Form != TKeySource::None)
    settings.ClientCertificate = &LoadKeyCertificate(Inputs.ClientKey, clientStore);

  TkxSoapMessage request;
  request.LoadEnvelopeText(Inputs.Envelope, Inputs.SoapAction);
  request.Header().SetSoapAction(Inputs.SoapAction);
  TkxSoapMessage response;
  TkxHttpTransport transport(settings);
  TSendOutcome outcome;
  outcome.Http = transport.Send(request, response);
  // The text is kept whatever the verification says, so a refused response can still be read on
  // the page.
  outcome.ResponseText = JoinLines(response.RequestSource());
  if (Inputs.ResponseTrust.Form != TTrustChoice::None) {
    outcome.VerificationChecked = true;
    outcome.Verification = VerifyLoadedMessage(response, Inputs.ResponseTrust);
  }
  return outcome;
}

// Builds the controls from top to bottom, then wires the button, the error display and the
// background work. The widgets belong to their Qt parents; Work is the page's own.
TSendPage::TSendPage(QWidget* Parent) : QWidget(Parent) {
  setObjectName("SendPage");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("SOAP request"), this));
  memSource = new TXmlEditor(this);
  memSource->setObjectName("memSource");
  memSource->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The source and the splitter below both get stretch 2, so they share the page's spare height
  // equally.
  layout->addWidget(memSource, 2);

  auto* form = new QFormLayout;
  auto edit = [this](const char* Name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(Name));
    return e;
  };
  edtUrl = edit("edtUrl");
  edtUrl->setPlaceholderText(QStringLiteral("https://host/service"));
  form->addRow(tr("URL"), edtUrl);
  edtSoapAction = edit("edtSoapAction");
  form->addRow(tr("SOAP action"), edtSoapAction);
  cbxAuthScheme = new QComboBox(this);
  cbxAuthScheme->setObjectName("cbxAuthScheme");
  // The scheme mask travels as the item's data, so Inputs() does not depend on the row's position
  // and AuthChoices can be reordered freely. The cast to uint gives QVariant a type that toUInt()
  // reads back.
  for (const auto& [name, schemes] : AuthChoices)
    cbxAuthScheme->addItem(tr(name), static_cast<uint>(schemes));
  form->addRow(tr("Authorization"), cbxAuthScheme);
  edtUser = edit("edtUser");
  form->addRow(tr("User"), edtUser);
  edtPassword = edit("edtPassword");
  edtPassword->setEchoMode(QLineEdit::Password);
  form->addRow(tr("Password"), edtPassword);
  chkAllowBasicOverHttp = new QCheckBox(tr("Allow Basic over plain http"), this);
  chkAllowBasicOverHttp->setObjectName("chkAllowBasicOverHttp");
  form->addRow(QString(), chkAllowBasicOverHttp);
  edtCAFile = edit("edtCAFile");
  edtCAFile->setPlaceholderText(tr("the system's trust store"));
  form->addRow(tr("TLS CA file"), edtCAFile);
  chkInsecure = new QCheckBox(tr("Do not verify the server's certificate (insecure)"), this);
  chkInsecure->setObjectName("chkInsecure");
  form->addRow(QString(), chkInsecure);
  layout->addLayout(form);
  ClientKey = new TKeySourceFields(tr("No client certificate"), this);
  layout->addWidget(ClientKey);
  ResponseTrust = new TTrustFields(tr("Do not verify the response"), this);
  layout->addWidget(ResponseTrust);

  btnSend = new QPushButton(tr("Send"), this);
  btnSend->setObjectName("btnSend");
  layout->addWidget(btnSend, 0, Qt::AlignRight);
  lblStatus = new QLabel(this);
  lblStatus->setObjectName("lblStatus");
  lblStatus->setWordWrap(true);
  lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(lblStatus);
  auto* split = new QSplitter(Qt::Vertical, this);
  // A QSplitter takes in widgets created as its children, so the result and the tree need no
  // addWidget and stand in order of creation.
  memResult = new TXmlEditor(split);
  memResult->setObjectName("memResult");
  memResult->setReadOnly(true);
  memResult->setLineWrapMode(QPlainTextEdit::NoWrap);
  tvVerify = new QTreeWidget(split);
  tvVerify->setObjectName("tvVerify");
  tvVerify->setHeaderLabels({tr("Item"), tr("Element"), tr("Algorithm"), tr("Result")});
  tvVerify->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tvVerify->hide();
  layout->addWidget(split, 2);
  connect(btnSend, &QPushButton::clicked, this, &TSendPage::btnSendClick);
  ErrorDisplay = [this](const QString& Message) {
    QMessageBox::critical(this, tr("Send"), Message);
  };
  Work = std::make_unique<TBackgroundWork>();
  Work->setObjectName("SendWork");
  // The button disabled in btnSendClick comes back here. With the page as context object the
  // connection ends with the page, and the lambda runs on the page's thread.
  connect(Work.get(), &TBackgroundWork::finished, this, [this] { btnSend->setEnabled(true); });
}

// Defaulted here because the header merely declares TBackgroundWork, and unique_ptr needs the
// complete type to delete it. Members go before the QWidget base deletes the child controls, so
// Work ends while they still exist.
TSendPage::~TSendPage() = default;

QPlainTextEdit* TSendPage::SourceEditor() const { return memSource; }
QPlainTextEdit* TSendPage::ResultEditor() const { return memResult; }

QString TSendPage::SourceText() const { return memSource->toPlainText(); }

void TSendPage::SetSourceText(const QString& Text) { memSource->setPlainText(Text); }

QString TSendPage::ResultText() const { return memResult->toPlainText(); }

// Reads the widgets, so it must be called on the GUI thread. The URL is trimmed, as pasted
// addresses often carry spaces; the other texts are taken as typed, since a space may belong to a
// password.
TSendInputs TSendPage::Inputs() const {
  TSendInputs inputs;
  inputs.Envelope = SourceText().toStdString();
  inputs.Url = edtUrl->text().trimmed().toStdString();
  inputs.SoapAction = edtSoapAction->text().toStdString();
  inputs.Schemes = static_cast<TkxAuthSchemes>(cbxAuthScheme->currentData().toUInt());
  inputs.User = edtUser->text().toStdString();
  inputs.Password = edtPassword->text().toStdString();
  inputs.AllowBasicOverHttp = chkAllowBasicOverHttp->isChecked();
  inputs.CAFile = edtCAFile->text().toStdString();
  inputs.Insecure = chkInsecure->isChecked();
  inputs.ClientKey = ClientKey->Source();
  inputs.ResponseTrust = ResponseTrust->Choice();
  return inputs;
}

// Takes a copy of the fields, runs SendEnvelope on it in Work and hands the outcome to
// ShowOutcome, or the error text to ErrorDisplay.
void TSendPage::btnSendClick() {
  if (Work->IsBusy()) return;
  // The job writes this object and the success callback reads it. Shared ownership keeps it alive
  // after this method has returned, until the last lambda holding it is gone.
  auto result = std::make_shared<TSendOutcome>();
  btnSend->setEnabled(false);
  // The capture inputs = Inputs() is evaluated while the lambda is being built, still on the GUI
  // thread, so edits made during the exchange do not reach it.
  RunPageJob(
      *Work, true, tr("Sending"),
      [result, inputs = Inputs()] {
        *result = SendEnvelope(inputs);
        // The job's own text result stays empty because the outcome travels through the shared
        // object, and the success callback ignores its argument.
        return QString();
      },
      [this, result](const QString&) { ShowOutcome(*result); },
      [this](const QString& Message) {
        // ErrorDisplay is public and may be set to nothing; calling an empty std::function would
        // throw.
        if (ErrorDisplay) ErrorDisplay(Message);
      });
}

void TSendPage::ShowOutcome(const TSendOutcome& Outcome) {
  lblStatus->setText(QString::fromStdString(Outcome.Summary()).trimmed());
  memResult->setPlainText(QString::fromStdString(Outcome.ResponseText));
  // The tree is hidden and cleared when nothing was checked, so the report of an earlier response
  // does not stand beside a new one.
  tvVerify->setVisible(Outcome.VerificationChecked);
  if (Outcome.VerificationChecked)
    ShowVerifyReport(*tvVerify, Outcome.Verification);
  else
    tvVerify->clear();
}

}  // namespace kx
