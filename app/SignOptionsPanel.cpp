// The Sign page's options panel.
#include <kxsoap/app/SignOptionsPanel.h>

#include <kxsoap/app/PageSupport.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlPersistent.h>
#include <kxsoap/soap/kxSoapEnvelopeIds.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/kxXmlKeyInfo.h>
#include <kxsoap/xmlsec/kxXmlSignature.h>
#include <kxsoap/xmlsec/kxXmlX509DataKeyInfo.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <string>
#include <typeinfo>
#include <vector>

namespace kx {

namespace {

using TKeyReference = TkxKeyReferenceForm;

// The combo box is filled from this list and Apply indexes the list with the combo's row, so both
// must see the same entries in the same order.
const std::vector<TKeyReference>& KeyReferences() { return KeyReferenceForms(); }

// Compares in URI form, because that is what the references hold. An Id the user has listed and
// also ticked as an option is therefore signed once, not twice.
void AddReferenceOnce(TkxSoapSignatureInfo& Info, const std::string& Id) {
  const std::string uri = IdToUri(Id);
  for (int i = 0; i < Info.References().Count(); ++i) {
    if (Info.References().Items(i)->URI() == uri) return;
  }
  Info.References().AddReference(uri);
}

// The Id the Body of the envelope text has (its utility Id, else its plain Id); empty when it
// has none or the text does not parse (signing reports that).
std::string BodyIdOf(const TkxSoapMessage& Message) {
  // Without an XML part there is nothing to read; Apply treats the empty result as a Body that
  // needs the default Id.
  const TkxXmlItem* part = Message.FirstXmlPart();
  if (!part) return std::string();
  const TkxSoapEnvelopeIds ids = ReadSoapEnvelopeIds(part->XmlText(), Message.SecurityConfig());
  return ids.BodyUtilityId.empty() ? ids.BodyPlainId : ids.BodyUtilityId;
}

}  // namespace

// The values set here are what TForm1 records as the untouched state of the panel. A changed
// default therefore also changes which settings make the window take its options path.
TSignOptionsPanel::TSignOptionsPanel(QWidget* Parent) : QWidget(Parent) {
  setObjectName("SignOptionsPanel");
  auto* layout = new QVBoxLayout(this);

  auto* methods = new QGroupBox(tr("Signature"), this);
  auto* methodForm = new QFormLayout(methods);
  cbxSignatureMethod = new QComboBox(methods);
  cbxSignatureMethod->setObjectName("cbxSignatureMethod");
  FillAlgorithmCombo(*cbxSignatureMethod, SignatureMethodNames(), "rsa-sha1");
  methodForm->addRow(tr("Signature method"), cbxSignatureMethod);
  cbxDigestMethod = new QComboBox(methods);
  cbxDigestMethod->setObjectName("cbxDigestMethod");
  FillAlgorithmCombo(*cbxDigestMethod, DigestMethodNames(), "sha1");
  methodForm->addRow(tr("Digest method"), cbxDigestMethod);
  cbxKeyReference = new QComboBox(methods);
  cbxKeyReference->setObjectName("cbxKeyReference");
  // These items carry no data, unlike the two algorithm boxes: Apply uses the row number as an
  // index into KeyReferences().
  for (const TKeyReference& ref : KeyReferences())
    cbxKeyReference->addItem(QString::fromStdString(ref.Name));
  methodForm->addRow(tr("Key reference"), cbxKeyReference);
  chkSignBody = new QCheckBox(tr("Sign the Body (by its Id, else wsu:Id Body-1)"), methods);
  chkSignBody->setObjectName("chkSignBody");
  methodForm->addRow(QString(), chkSignBody);
  layout->addWidget(methods);

  auto* header = new QGroupBox(tr("Security header"), this);
  auto* headerForm = new QFormLayout(header);
  chkTimestamp = new QCheckBox(tr("Timestamp"), header);
  chkTimestamp->setObjectName("chkTimestamp");
  spnTimestampTtl = new QSpinBox(header);
  spnTimestampTtl->setObjectName("spnTimestampTtl");
  // The range runs from one second to a week, 7 * 24 * 3600 = 604800 seconds, and the start value
  // of 300 is five minutes. The lower bound keeps out a lifetime of zero.
  spnTimestampTtl->setRange(1, 7 * 24 * 3600);
  spnTimestampTtl->setValue(300);
  spnTimestampTtl->setSuffix(tr(" s"));
  headerForm->addRow(chkTimestamp, spnTimestampTtl);
  chkSignTimestamp = new QCheckBox(tr("Sign the timestamp"), header);
  chkSignTimestamp->setObjectName("chkSignTimestamp");
  headerForm->addRow(QString(), chkSignTimestamp);
  chkUsernameToken = new QCheckBox(tr("Username token"), header);
  chkUsernameToken->setObjectName("chkUsernameToken");
  headerForm->addRow(chkUsernameToken);
  edtUserName = new QLineEdit(header);
  edtUserName->setObjectName("edtUserName");
  headerForm->addRow(tr("User"), edtUserName);
  edtUserPassword = new QLineEdit(header);
  edtUserPassword->setObjectName("edtUserPassword");
  edtUserPassword->setEchoMode(QLineEdit::Password);
  headerForm->addRow(tr("Password"), edtUserPassword);
  chkPasswordDigest = new QCheckBox(tr("Send the password digest"), header);
  chkPasswordDigest->setObjectName("chkPasswordDigest");
  headerForm->addRow(QString(), chkPasswordDigest);
  memAddressing = new QPlainTextEdit(header);
  memAddressing->setObjectName("memAddressing");
  memAddressing->setPlaceholderText(tr("NAME=VALUE, one a line (To, Action, MessageID, ...)"));
  memAddressing->setMaximumHeight(60);
  headerForm->addRow(tr("Addressing"), memAddressing);
  chkSignAddressing = new QCheckBox(tr("Sign the addressing headers"), header);
  chkSignAddressing->setObjectName("chkSignAddressing");
  headerForm->addRow(QString(), chkSignAddressing);
  layout->addWidget(header);

  Key = new TKeySourceFields(tr("The Sign page's PKCS #12 file"), this);
  layout->addWidget(Key);
  layout->addStretch(1);
}

// Message outlives one signing, so each option has to undo its earlier effect as well as write its
// new one. FSetBodyId and FWroteAddressing remember what came from this panel; for the timestamp
// and the token the tmAutoCreate mode serves as that mark.
void TSignOptionsPanel::Apply(TkxSoapMessage& Message, TkxSoapSignatureInfo& Info) {
  // Addressing lines are checked before anything is written.
  std::vector<std::pair<std::string, std::string>> addresses;
  for (const QString& line : memAddressing->toPlainText().split(QLatin1Char('\n'))) {
    const QString text = line.trimmed();
    if (text.isEmpty()) continue;
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals <= 0)
      throw Exception("An addressing header is given as NAME=VALUE, not \"" + text.toStdString() +
                      "\"");
    addresses.emplace_back(text.left(equals).trimmed().toStdString(),
                           text.mid(equals + 1).trimmed().toStdString());
  }

  Info.SetSignatureMethod(cbxSignatureMethod->currentData().toString().toStdString());
  const TKeyReference& keyRef =
      KeyReferences()[static_cast<size_t>(cbxKeyReference->currentIndex())];
  Info.SetKeyClassName(keyRef.KeyClass);
  // Zero marks a key reference form without X509Data flags; the key parameters are then left as
  // they are.
  if (keyRef.X509Data != 0) Info.KeyParameters().SetX509DataIncludeFlags(keyRef.X509Data);

  if (chkSignBody->isChecked()) {
    // An Id already in the envelope is used as it stands, so the user's text keeps it. Only a Body
    // without one gets the default, and the flag notes that it came from here.
    std::string id = BodyIdOf(Message);
    if (id.empty()) {
      id = DefaultSoapBodyId;
      Message.SetBodyID(id);
      FSetBodyId = true;
    }
    AddReferenceOnce(Info, id);
  } else if (FSetBodyId) {
    // Reached with the option off and an Id written by an earlier Apply. An Id that was in the
    // envelope text from the start does not set the flag and is not cleared through it.
    Message.SetBodyID(std::string());
    FSetBodyId = false;
  }

  TkxSoapTimestamp& timestamp = Message.Timestamp();
  if (chkTimestamp->isChecked()) {
    timestamp.SetMode(tmAutoCreate);
    timestamp.SetAutoCreateTTL(spnTimestampTtl->value());
    // The Id has to exist before the reference below can name it; one that is already set is kept.
    if (timestamp.ID().empty()) timestamp.SetID(DefaultSoapTimestampId);
    if (chkSignTimestamp->isChecked()) AddReferenceOnce(Info, timestamp.ID());
  } else if (timestamp.Mode() == tmAutoCreate) {
    // A timestamp in another mode was not turned on by this panel and stays untouched.
    timestamp.SetMode(tmManual);
    timestamp.Clear();
  }

  TkxSoapUsernameToken& token = Message.UsernameToken();
  // Follows the timestamp's pattern: automatic creation while ticked, then back to manual and
  // cleared once the tick is gone.
  if (chkUsernameToken->isChecked()) {
    token.SetMode(tmAutoCreate);
    token.SetUserName(edtUserName->text().toStdString());
    token.SetPassword(edtUserPassword->text().toStdString());
    token.SetPasswordType(chkPasswordDigest->isChecked() ? kxwsse::PasswordDigest
                                                         : kxwsse::PasswordText);
  } else if (token.Mode() == tmAutoCreate) {
    token.SetMode(tmManual);
    token.Clear();
  }

  // The headers are replaced as a whole, so repeated signing does not pile them up. With two
  // lines, then none, the second Apply clears them and resets the flag; a third one without lines
  // leaves the message's addressing alone.
  if (!addresses.empty() || FWroteAddressing) {
    Message.Addressing().Clear();
    for (const auto& [name, value] : addresses) {
      TkxSoapAddressItem* item = Message.Addressing().Add();
      item->SetName(name);
      item->SetValue(value);
    }
    FWroteAddressing = !addresses.empty();
  }
  if (chkSignAddressing->isChecked()) {
    for (int i = 0; i < Message.Addressing().Count(); ++i) {
      TkxSoapAddressItem* item = Message.Addressing().Items(i);
      // Numbers follow the position, counted from 1, and items with an Id of their own still
      // count: if just the second of three lacks one, it gets the prefix followed by 2.
      if (item->ID().empty()) item->SetID(DefaultSoapAddressingIdPrefix + std::to_string(i + 1));
      AddReferenceOnce(Info, item->ID());
    }
  }

  // This comes last so that the digest also reaches the references added above for the Body, the
  // timestamp and the addressing headers.
  const std::string digest = cbxDigestMethod->currentData().toString().toStdString();
  for (int i = 0; i < Info.References().Count(); ++i)
    Info.References().Items(i)->SetDigestMethod(digest);
}

bool TSignOptionsPanel::UsesOwnKey() const { return Key->Source().Form != TKeySource::None; }

// The certificate is imported into Store, so the caller has to keep Store alive and open for as
// long as it uses the returned reference.
TkxCertificate& TSignOptionsPanel::LoadSigner(TkxCertificateStore& Store) const {
  return LoadKeyCertificate(Key->Source(), Store);
}

}  // namespace kx
