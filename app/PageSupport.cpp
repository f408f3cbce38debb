// The pieces the workbench's pages share: algorithm names, error texts, key and trust choosers.
#include <kxsoap/app/PageSupport.h>

#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/crypto/kxCryptFiles.h>
#include <kxsoap/crypto/kxTrustPolicy.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStringList.h>
#include <kxsoap/xmlsec/kxXmlAlgorithms.h>
#include <kxsoap/xmlsec/kxXmlEncryptedData.h>
#include <kxsoap/xmlsec/kxXmlEncryption.h>
#include <kxsoap/xmlsec/kxXmlReference.h>
#include <kxsoap/xmlsec/kxXmlSignature.h>

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

#include <fstream>
#include <iterator>

namespace kx {

// Supplies the pages with algorithm lists, readable errors, certificate loading, and the choosers
// for keys and trust. The chooser widgets turn their fields into plain structs, TKeySource and
// TTrustChoice, which the loading functions take without touching a widget, so they can run in a
// job. Certificates are returned as references or pointers into the caller's store, which must
// outlive their use. In FillAlgorithmCombo, a Selected name missing from Names leaves the combo
// with no selection, because findText then returns -1.
void FillAlgorithmCombo(QComboBox& Combo, const std::vector<TAlgorithmName>& Names,
                        const char* Selected) {
  Combo.clear();
  for (const TAlgorithmName& name : Names)
    Combo.addItem(QString::fromStdString(name.Name), QString::fromStdString(name.Uri));
  Combo.setCurrentIndex(Combo.findText(QString::fromLatin1(Selected)));
}

std::string JoinLines(const TStringList& List) {
  std::string text;
  // The line feed goes before each line except the first, so "a" and "b" give "a\nb" with no
  // trailing feed, and an empty list gives an empty text.
  for (int i = 0; i < List.Count(); ++i) text += (i ? "\n" : "") + List[i];
  return text;
}

QString ErrorText(const std::exception& Error) {
  QString text = QString::fromStdString(Error.what());
  // Only the library's own Exception carries a context; other standard exceptions fail the cast
  // and show their message alone. A message "Cannot open" with context "key.pem" reads "Cannot
  // open: key.pem".
  if (const auto* error = dynamic_cast<const Exception*>(&Error);
      error && !error->Context().empty())
    text += QStringLiteral(": ") + QString::fromStdString(error->Context());
  return text;
}

TkxCertificate& LoadKeyCertificate(const TKeySource& Source, TkxCertificateStore& Store) {
  // The search below looks at everything in Store, so a certificate left from an earlier load
  // could be picked instead of the new one.
  Store.CloseStore();
  if (Source.Form == TKeySource::KeyFiles) {
    Store.ImportKeyAndCertificateFiles(Source.KeyFile, Source.Password, Source.CertFile);
  } else if (Source.Form == TKeySource::Pkcs12) {
    Store.ImportFromFile(Source.P12File, Source.Password, ImportOption(ioExportable));
  } else {
    throw Exception("No key is chosen");
  }
  // A PKCS #12 file may also hold issuer certificates without keys, so the first item is not
  // necessarily the right one. The first with a private key wins.
  for (int i = 0; i < Store.Items().Count(); ++i) {
    if (Store.Items().Items(i).HasPrivateKey()) return Store.Items().Items(i);
  }
  throw Exception("No certificate with a private key in " +
                  (Source.Form == TKeySource::Pkcs12 ? Source.P12File : Source.CertFile));
}

TkxCertificate& LoadCertificateFile(const std::string& FileName, const std::string& Password,
                                    TkxCertificateStore& Store) {
  Store.CloseStore();
  // The iterators read the stream's buffer directly and do not set its end-of-file or fail flags.
  // After the read, in is therefore still true for a file that opened, even an empty one, and
  // false for one that did not.
  std::ifstream in(FileName, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An unreadable file goes to the certificate import, which names it in its error.
  if (in && DetectCryptFileKind(data) == TkxCryptFileKind::Pkcs12)
    Store.ImportFromFile(FileName, Password);
  else
    Store.ImportCertificateFile(FileName);
  if (Store.Items().Count() == 0) throw Exception("No certificate in " + FileName);
  // The reference points into Store; closing or reusing the store for another load ends its use.
  return Store.Items().Items(0);
}

TPreparedTrust PrepareTrust(const TTrustChoice& Choice, TkxTrustPolicy& Policy,
                            TkxCertificateStore& Store) {
  TPreparedTrust prepared;
  switch (Choice.Form) {
    case TTrustChoice::None:
      // Given stays false and Policy is left untouched, which is how the caller tells that no
      // trust was chosen.
      return prepared;
    case TTrustChoice::CaFile:
      Policy.AddTrustAnchorsFromFile(Choice.File);
      break;
    case TTrustChoice::PinnedCertificate: {
      TkxCertificate& pinned = LoadCertificateFile(Choice.File, std::string(), Store);
      Policy.AddPinnedCertificate(pinned);
      // Points into Store, so the caller has to keep Store alive and unchanged while it uses the
      // result.
      prepared.Pinned = &pinned;
      break;
    }
    case TTrustChoice::SystemStore:
      Policy.SetUseSystemStore(true);
      break;
  }
  // Reached only when the chosen form was applied; a file that fails to load throws before this.
  prepared.Given = true;
  return prepared;
}

namespace {

QLineEdit* NewEdit(QWidget* Parent, const char* Name) {
  auto* edit = new QLineEdit(Parent);
  edit->setObjectName(QString::fromLatin1(Name));
  return edit;
}

}  // namespace

TKeySourceFields::TKeySourceFields(const QString& NoneCaption, QWidget* Parent)
    : QWidget(Parent), FHasNone(!NoneCaption.isEmpty()) {
  auto* form = new QFormLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  cbxForm = new QComboBox(this);
  cbxForm->setObjectName("cbxKeyForm");
  // The optional entry shifts the others down by one, which Source corrects through FHasNone. The
  // order of the two entries after it must match the mapping there.
  if (FHasNone) cbxForm->addItem(NoneCaption);
  cbxForm->addItem(tr("PKCS #12 file"));
  cbxForm->addItem(tr("Key and certificate files (PEM or DER)"));
  edtP12File = NewEdit(this, "edtP12File");
  edtKeyFile = NewEdit(this, "edtKeyFile");
  edtCertFile = NewEdit(this, "edtKeyCertFile");
  edtPassword = NewEdit(this, "edtKeyPassword");
  edtPassword->setEchoMode(QLineEdit::Password);
  form->addRow(tr("Key"), cbxForm);
  form->addRow(tr("PKCS #12 file"), edtP12File);
  form->addRow(tr("Key file"), edtKeyFile);
  form->addRow(tr("Certificate file"), edtCertFile);
  form->addRow(tr("Key password"), edtPassword);
  connect(cbxForm, &QComboBox::currentIndexChanged, this, &TKeySourceFields::FormChanged);
  // Adding the first item moved the index from -1 to 0 before the signal was connected, so the
  // initial enabling of the fields has to be done by hand.
  FormChanged();
}

TKeySource TKeySourceFields::Source() const {
  TKeySource source;
  // With a "none" entry, rows 0, 1, 2 become -1, 0, 1, meaning None, Pkcs12, KeyFiles. Without
  // one, rows 0 and 1 are used as they are, and a combo with no selection also gives None.
  const int index = cbxForm->currentIndex() - (FHasNone ? 1 : 0);
  source.Form = index < 0    ? TKeySource::None
                : index == 0 ? TKeySource::Pkcs12
                             : TKeySource::KeyFiles;
  // Fields disabled for the current form are copied too; Form decides which of them
  // LoadKeyCertificate reads.
  source.P12File = edtP12File->text().toStdString();
  source.KeyFile = edtKeyFile->text().toStdString();
  source.CertFile = edtCertFile->text().toStdString();
  source.Password = edtPassword->text().toStdString();
  return source;
}

void TKeySourceFields::FormChanged() {
  const TKeySource::TForm form = Source().Form;
  edtP12File->setEnabled(form == TKeySource::Pkcs12);
  edtKeyFile->setEnabled(form == TKeySource::KeyFiles);
  edtCertFile->setEnabled(form == TKeySource::KeyFiles);
  edtPassword->setEnabled(form != TKeySource::None);
}

TTrustFields::TTrustFields(const QString& NoneCaption, QWidget* Parent) : QWidget(Parent) {
  auto* form = new QFormLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  cbxTrust = new QComboBox(this);
  cbxTrust->setObjectName("cbxTrust");
  // The entries must stay in the order of TTrustChoice::TForm, because Choice casts the row number
  // straight to it: row 2 is PinnedCertificate.
  cbxTrust->addItems({NoneCaption, tr("CA certificates file"), tr("Pinned signer certificate"),
                      tr("System certificate store")});
  edtTrustFile = NewEdit(this, "edtTrustFile");
  form->addRow(tr("Trust"), cbxTrust);
  form->addRow(tr("Trust file"), edtTrustFile);
  connect(cbxTrust, &QComboBox::currentIndexChanged, this, &TTrustFields::FormChanged);
  FormChanged();
}

TTrustChoice TTrustFields::Choice() const {
  TTrustChoice choice;
  choice.Form = static_cast<TTrustChoice::TForm>(cbxTrust->currentIndex());
  choice.File = edtTrustFile->text().toStdString();
  return choice;
}

void TTrustFields::FormChanged() {
  const TTrustChoice::TForm form = Choice().Form;
  // The other two forms read no file; text already typed is kept for when the user switches back.
  edtTrustFile->setEnabled(form == TTrustChoice::CaFile || form == TTrustChoice::PinnedCertificate);
}

}  // namespace kx
