// The workbench's pages alone under the offscreen platform: the Sign options panel against the
// stored Sign flow and with every key reference form, Verify with each trust choice and a
// tampered message, Encrypt and Decrypt in both key forms, and Send against Apache httpd (the
// transport tests' soap.cgi and a CGI that answers with a signed message), each page's
// screenshot written to the build's artifacts folder.
#include <kxsoap/app/DecryptPage.h>
#include <kxsoap/app/EncryptPage.h>
#include <kxsoap/app/SendPage.h>
#include <kxsoap/app/SignOptionsPanel.h>
#include <kxsoap/app/Unit1.h>
#include <kxsoap/app/VerifyPage.h>
#include <kxsoap/app/WorkbenchWork.h>

#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/platform/rtl/rtlUnits.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/xmlsec/kxXmlAlgorithms.h>
#include <kxsoap/xmlsec/kxXmlReference.h>
#include <kxsoap/xmlsec/kxXmlSignature.h>
#include <kxtest/kxHttpd.h>
#include <kxtest/kxXmlSecTestSupport.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace kx {
namespace {

using namespace xmlsectest;

// Opens the PKCS #12 files of the app fixtures, both for the signers here and as the correct
// password typed into the Encrypt and Decrypt pages.
constexpr const char* Password = "kx-workbench";

// Owns the one QApplication of the test run. Widgets may only be built while it exists, and gtest
// sets up global environments before it constructs the first fixture, so the fixtures below can
// hold pages as plain members.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeUnits();
    // QApplication takes argc by reference and keeps using argv, so both must live as long as the
    // application; hence the statics. The name is a char array because argv needs writable
    // strings.
    static int argc = 1;
    static char name[] = "test_WorkbenchPages";
    static char* argv[] = {name, nullptr};
    FApp = std::make_unique<QApplication>(argc, argv);
  }
  // Destroys the application right after the last test, while the rest of the program is still
  // intact, and not during static destruction.
  void TearDown() override { FApp.reset(); }

 private:
  std::unique_ptr<QApplication> FApp;
};
// The initializer runs before main and registers the environment in time for RUN_ALL_TESTS. gtest
// takes ownership of the object, so nothing here deletes it; the variable exists just to have an
// initializer.
[[maybe_unused]] ::testing::Environment* const QtEnv =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

std::string AppFixture(const std::string& Name) { return kxtest::Fixture("app", Name); }

// Writes the page as the user sees it to artifacts/<Name>.
void Screenshot(QWidget& Page, const char* Name) {
  // The fixed size keeps the pictures comparable between runs, and processing events after show()
  // lets the layout settle before the page is grabbed.
  Page.resize(760, 820);
  Page.show();
  QApplication::processEvents();
  const std::filesystem::path shot = std::filesystem::path(KX_BINARY_DIR) / "artifacts" / Name;
  // QPixmap::save does not create folders; it would just return false. An existing folder is not
  // an error for create_directories.
  std::filesystem::create_directories(shot.parent_path());
  EXPECT_TRUE(Page.grab().save(QString::fromStdString(shot.string()))) << Name;
}

// The sample envelope signed over both of its Ids with a PKCS #12 file of the app set.
std::string SignedSample(const std::string& P12 = "alice.p12") {
  // The store owns the certificate that signer points to, so it has to stay in scope until
  // SignMessage has returned.
  TkxCertificateStore store;
  store.ImportFromFile(AppFixture(P12), Password);
  // The first certificate of the import signs. A fixture that holds several, such as
  // carol-with-ca.p12, therefore has to yield its signer first.
  TkxCertificate* signer = &store.Items().Items(0);
  TkxSoapMessage message;
  message.LoadEnvelopeText(SampleEnvelope(), std::string());
  TkxSoapSignatureInfo* info = message.Signatures().Add();
  info->References().AddReference("#MsgOperation");
  info->References().AddReference("#MsgBody");
  message.OnGetSigningCertificate = [signer](TkxSoapMessage&, TkxXmlKeyInfo*,
                                             TkxCertificate*& ACertificate, TkxCertificateList&,
                                             bool& Handled) {
    // Hands the message a pointer into the local store; Handled reports that the certificate has
    // been supplied.
    ACertificate = signer;
    Handled = true;
  };
  // Signing comes last because it works from the references and the handler set above. The signed
  // envelope is then read back from RequestSource.
  message.SignMessage();
  return JoinLines(message.RequestSource());
}

// The page keeps the verdict as an int under VerdictRole in the first column. An item without that
// data reads as 0, since an invalid QVariant converts to 0, so the result is then whichever
// verdict has the value 0.
TVerdict VerdictOf(const QTreeWidgetItem* Item) {
  return static_cast<TVerdict>(Item->data(0, VerdictRole).toInt());
}

// The child of a signature item whose first column is Caption.
const QTreeWidgetItem* Child(const QTreeWidgetItem* Parent, const QString& Caption) {
  // Looks at direct children only and compares the whole caption, case included; the first match
  // wins.
  for (int i = 0; i < Parent->childCount(); ++i)
    if (Parent->child(i)->text(0) == Caption) return Parent->child(i);
  // ADD_FAILURE marks the test as failed but does not leave the function, so something still has
  // to be returned.
  ADD_FAILURE() << "no item " << Caption.toStdString();
  // An empty item in place of a null pointer lets callers chain text() or data() without a crash
  // after the failure is recorded. It is static because the pointer is used after the return.
  static QTreeWidgetItem none;
  return &none;
}

// ---- Sign options ---------------------------------------------------------------------------

// The Sign flow of the workbench up to SignMessage, on a window's message; the new signature.
TkxSoapSignatureInfo& PrepareSign(TForm1& Form) {
  // The returned reference points into the window's message. A second call on the same window
  // clears the signature list, so callers stop using the earlier reference by then.
  TStringList envelope;
  envelope.SetText(SampleEnvelope());
  Form.kxSoapMessage->LoadEnvelope(envelope, std::string());
  // Tests call this repeatedly on one window. Emptying the list first makes the signature added
  // next the only one, with just the two references below.
  Form.kxSoapMessage->Signatures().Clear();
  TkxSoapSignatureInfo* info = Form.kxSoapMessage->Signatures().Add();
  info->References().AddReference("#MsgOperation");
  info->References().AddReference("#MsgBody");
  return *info;
}

// Flattens the message's persisted properties into text, so two messages can be compared as a
// whole with one string comparison. Whatever the writer leaves out is not compared.
std::string State(TkxSoapMessage& Message) { return WriteObjectProperties(Message); }

// Two windows run the same flow, and the one without a panel is the baseline. Apply with untouched
// options must add nothing to the other, and options that were used once must leave no trace after
// they are switched off.
TEST(SignOptionsPanel, UntouchedOptionsLeaveTheStoredSignFlowAsItIs) {
  TForm1 plain, withPanel;
  TkxSoapSignatureInfo& expected = PrepareSign(plain);
  TSignOptionsPanel panel;
  EXPECT_FALSE(panel.UsesOwnKey());
  TkxSoapSignatureInfo& applied = PrepareSign(withPanel);
  panel.Apply(*withPanel.kxSoapMessage, applied);

  EXPECT_EQ(applied.SignatureMethod(), kxalg::RsaSha1);
  EXPECT_EQ(applied.KeyClassName(), expected.KeyClassName());
  EXPECT_EQ(applied.KeyClassName(), "TkxXmlX509CertificateKeyInfo");
  EXPECT_EQ(applied.KeyParameters().X509DataIncludeFlags(),
            expected.KeyParameters().X509DataIncludeFlags());
  ASSERT_EQ(applied.References().Count(), 2);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(applied.References().Items(i)->DigestMethod(), kxalg::DigestSha1);
  // Everything the message persists, the signature description included.
  EXPECT_EQ(State(*withPanel.kxSoapMessage), State(*plain.kxSoapMessage));

  // Options turned on and off again leave the same state.
  panel.chkTimestamp->setChecked(true);
  panel.chkSignTimestamp->setChecked(true);
  panel.chkUsernameToken->setChecked(true);
  panel.edtUserName->setText("carol");
  panel.memAddressing->setPlainText("To=urn:kx:service");
  panel.chkSignAddressing->setChecked(true);
  // The same message object is loaded again rather than a new window made, so anything Apply left
  // behind on it would show up in the comparisons that follow.
  TkxSoapSignatureInfo& again = PrepareSign(withPanel);
  panel.Apply(*withPanel.kxSoapMessage, again);
  // Shows that the options do reach the persisted state; without this the equality at the end
  // could hold simply because State misses them.
  EXPECT_NE(State(*withPanel.kxSoapMessage), State(*plain.kxSoapMessage));
  // The "sign timestamp" box stays ticked and the user name keeps its text. With the timestamp and
  // the token themselves off, those leftovers must have no effect.
  panel.chkTimestamp->setChecked(false);
  panel.chkUsernameToken->setChecked(false);
  panel.memAddressing->clear();
  panel.chkSignAddressing->setChecked(false);
  TkxSoapSignatureInfo& back = PrepareSign(withPanel);
  panel.Apply(*withPanel.kxSoapMessage, back);
  EXPECT_EQ(State(*withPanel.kxSoapMessage), State(*plain.kxSoapMessage));
}

// Signs with the same options once per key reference form and checks the resulting text with
// VerifyMessageText. Nothing but the text passes from signing to verifying, so the key reference
// has to work from what was written into the message.
TEST(SignOptionsPanel, ChosenOptionsSignAndVerifyWithKeyFiles) {
  TForm1 form;
  TSignOptionsPanel panel;
  panel.cbxSignatureMethod->setCurrentText("rsa-sha256");
  panel.cbxDigestMethod->setCurrentText("sha512");
  panel.chkTimestamp->setChecked(true);
  panel.spnTimestampTtl->setValue(600);
  panel.chkSignTimestamp->setChecked(true);
  panel.chkUsernameToken->setChecked(true);
  panel.edtUserName->setText("carol");
  panel.edtUserPassword->setText("s3cret");
  panel.chkPasswordDigest->setChecked(true);
  // One address per line, written as name=value. These two lines become two headers, which are
  // signed as #WSA-1 and #WSA-2.
  panel.memAddressing->setPlainText("To=urn:kx:service\nAction=urn:kx:ping");
  panel.chkSignAddressing->setChecked(true);
  // The flow already references #MsgBody. Ticking this as well must not list the Body twice, as
  // the expected URIs below show.
  panel.chkSignBody->setChecked(true);
  // Index 2 is the key file form in this panel. The Decrypt page's key box has it at index 1, so
  // the numbers cannot be carried from one to the other.
  panel.Key->cbxForm->setCurrentIndex(2);
  panel.Key->edtKeyFile->setText(QString::fromStdString(AppFixture("alice.key")));
  panel.Key->edtCertFile->setText(QString::fromStdString(AppFixture("alice.pem")));
  ASSERT_TRUE(panel.UsesOwnKey());

  const std::vector<std::string> keyRefs = {
      "bst", "ski", "thumbprint", "x509", "issuer-serial", "x509-ski", "x509-subject", "x509-cert"};
  // One window and one panel serve all passes, so a setting left over from the previous reference
  // form would disturb the next.
  for (const std::string& keyRef : keyRefs) {
    SCOPED_TRACE(keyRef);
    // On a combo box that is not editable, a text missing from the list is ignored. A misspelt
    // name would then silently repeat the previous form, so these names must match the panel's
    // entries.
    panel.cbxKeyReference->setCurrentText(QString::fromStdString(keyRef));
    TkxSoapSignatureInfo& info = PrepareSign(form);
    panel.Apply(*form.kxSoapMessage, info);
    // The store belongs to this pass and has to outlive SignMessage. The handler is set anew on
    // each pass because the signer it captures goes with this store.
    TkxCertificateStore store;
    TkxCertificate* signer = &panel.LoadSigner(store);
    form.kxSoapMessage->OnGetSigningCertificate = [signer](TkxSoapMessage&, TkxXmlKeyInfo*,
                                                           TkxCertificate*& ACertificate,
                                                           TkxCertificateList&, bool& Handled) {
      ACertificate = signer;
      Handled = true;
    };
    form.kxSoapMessage->SignMessage();
    const std::string text = JoinLines(form.kxSoapMessage->RequestSource());
    // The name is counted in the start tag and again in the end tag, which makes 2 for one token.
    // The search for "<wsa:To" below includes the bracket, so it matches start tags and expects 1.
    EXPECT_EQ(CountOf(text, "UsernameToken"), 2u) << text;
    EXPECT_EQ(CountOf(text, "#PasswordDigest"), 1u);
    EXPECT_EQ(CountOf(text, "<wsa:To"), 1u) << text;

    const TVerifyReport report =
        VerifyMessageText(text, {TTrustChoice::PinnedCertificate, AppFixture("alice.pem")});
    // An assertion, not an expectation, because the code below reads the first signature of the
    // report.
    ASSERT_TRUE(report.Verified) << report.Error << "\n" << text;
    ASSERT_EQ(report.Signatures.size(), 1u);
    const TSignatureReport& s = report.Signatures[0];
    EXPECT_EQ(s.SignatureMethod, kxalg::RsaSha256);
    EXPECT_EQ(s.Trust, TVerdict::Ok);
    std::vector<std::string> uris;
    for (const TReferenceReport& r : s.References) {
      uris.push_back(r.Uri);
      EXPECT_EQ(r.DigestMethod, kxalg::DigestSha512);
    }
    // Order matters in this comparison: the two references of the flow come first, then the
    // timestamp, then the address headers in the order of their lines. The numbers are the same on
    // each pass although the window is reused.
    EXPECT_EQ(uris,
              (std::vector<std::string>{"#MsgOperation", "#MsgBody", "#TS-1", "#WSA-1", "#WSA-2"}));
  }
}

// Starts from a Body without an Id and a signature without references, so whatever Apply adds is
// plain to see.
TEST(SignOptionsPanel, ABodyWithoutIdGetsOneAndABadAddressLineIsRefused) {
  TForm1 form;
  TSignOptionsPanel panel;
  panel.chkSignBody->setChecked(true);
  TStringList envelope;
  envelope.SetText(
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<soap:Body><TestData>data</TestData></soap:Body></soap:Envelope>");
  form.kxSoapMessage->LoadEnvelope(envelope, std::string());
  form.kxSoapMessage->Signatures().Clear();
  TkxSoapSignatureInfo& info = *form.kxSoapMessage->Signatures().Add();
  panel.Apply(*form.kxSoapMessage, info);
  // The signature was added empty, so this one reference comes from the "sign Body" option.
  ASSERT_EQ(info.References().Count(), 1);
  // A reference needs an Id to point to. Apply therefore gives the Body one, "Body-1", and the
  // reference and the message's BodyID must agree on it.
  EXPECT_EQ(info.References().Items(0)->URI(), "#Body-1");
  EXPECT_EQ(form.kxSoapMessage->BodyID(), "Body-1");

  // The line has a space where the "=" belongs.
  panel.memAddressing->setPlainText("To urn:kx:service");
  // Taken after the first Apply, so the snapshot already contains Body-1 and its reference. The
  // refused call must leave exactly this state, which means that the address lines are checked
  // before anything is changed.
  const std::string before = State(*form.kxSoapMessage);
  EXPECT_THROW(panel.Apply(*form.kxSoapMessage, info), Exception);
  EXPECT_EQ(State(*form.kxSoapMessage), before) << "nothing written before the check";
}

// ---- Verify ---------------------------------------------------------------------------------

class VerifyPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Collects the page's error messages, so a test can tell an error, which lands in Errors, from
    // a refused signature, which is a result in the tree.
    Page.ErrorDisplay = [this](const QString& Message) { Errors << Message; };
  }
  // Drives the page through its widgets as a user would. File defaults to empty, which also clears
  // a file name left by an earlier call on the same page.
  void Verify(const std::string& Text, TTrustChoice::TForm Trust, const std::string& File = {}) {
    Page.SetSourceText(QString::fromStdString(Text));
    // The enumerator is used directly as the list index, so the order of the combo box entries has
    // to follow TTrustChoice::TForm.
    Page.Trust->cbxTrust->setCurrentIndex(Trust);
    Page.Trust->edtTrustFile->setText(QString::fromStdString(File));
    // The click is handled before mouseClick returns, and verification runs within it, so tests
    // read the result straight away.
    QTest::mouseClick(Page.btnVerify, Qt::LeftButton);
  }
  // Null when the tree is empty, so tests assert the number of top-level items before they use it.
  QTreeWidgetItem* Signature() { return Page.tvResult->topLevelItem(0); }

  TVerifyPage Page;
  QStringList Errors;
};

TEST_F(VerifyPageTest, ShowsEachReferenceAndSelectsItsElement) {
  // The page has to be visible and large enough from the start, because a later step clicks a tree
  // row by its position.
  Page.resize(760, 820);
  Page.show();
  Verify(SignedSample(), TTrustChoice::PinnedCertificate, AppFixture("alice.pem"));
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
  ASSERT_EQ(Page.tvResult->topLevelItemCount(), 1);
  QTreeWidgetItem* signature = Signature();
  EXPECT_EQ(VerdictOf(signature), TVerdict::Ok);
  EXPECT_EQ(signature->text(2), "rsa-sha1");
  const QTreeWidgetItem* operation = Child(signature, "#MsgOperation");
  const QTreeWidgetItem* body = Child(signature, "#MsgBody");
  EXPECT_EQ(operation->text(1), "/Envelope/Header/Operation");
  EXPECT_EQ(body->text(1), "/Envelope/Body");
  EXPECT_EQ(body->text(2), "sha1");
  EXPECT_EQ(VerdictOf(body), TVerdict::Ok);
  EXPECT_TRUE(Child(signature, "Signer")->text(1).contains("Workbench Alice"));
  EXPECT_EQ(VerdictOf(Child(signature, "Trust")), TVerdict::Ok);
  EXPECT_TRUE(Page.ResultText().contains("Signature 1: verified"));
  EXPECT_FALSE(body->icon(0).isNull());

  // A click on a reference selects its element's start tag.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Page));
  // visualItemRect is in the coordinates of the viewport, so the click is sent to the viewport and
  // not to the tree widget itself.
  const QRect row = Page.tvResult->visualItemRect(body);
  // A row scrolled out of view would make the click miss; this check reports that cause instead of
  // a wrong selection.
  ASSERT_TRUE(Page.tvResult->viewport()->rect().contains(row.center()));
  QTest::mouseClick(Page.tvResult->viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_EQ(Page.memSource->textCursor().selectedText(), R"(<soap:Body Id="MsgBody">)");
  // Calls the handler without a click for the second reference. Child returns a const item while
  // the method takes a mutable one, hence the cast.
  Page.SelectReferencedElement(const_cast<QTreeWidgetItem*>(operation));
  EXPECT_EQ(Page.memSource->textCursor().selectedText(), R"(<Operation Id="MsgOperation">)");
  Screenshot(Page, "verify.png");
}

TEST_F(VerifyPageTest, EachTrustChoiceGivesItsVerdict) {
  struct Case {
    const char* Name;
    std::string P12;
    TTrustChoice::TForm Trust;
    std::string File;
    TVerdict Expected;
  };
  // Covers the outcomes of trust separately from the signature check. The CA file case passes for
  // carol's file, which brings its CA along, and warns for alice's. The system store case relies
  // on the test certificates being unknown to the machine.
  const Case cases[] = {
      {"no trust choice", "alice.p12", TTrustChoice::None, "", TVerdict::NotChecked},
      {"chain to the CA", "carol-with-ca.p12", TTrustChoice::CaFile, AppFixture("ca.pem"),
       TVerdict::Ok},
      {"not under the CA", "alice.p12", TTrustChoice::CaFile, AppFixture("ca.pem"),
       TVerdict::Warning},
      {"another pinned signer", "bob.p12", TTrustChoice::PinnedCertificate, AppFixture("alice.pem"),
       TVerdict::Failed},
      {"system store", "alice.p12", TTrustChoice::SystemStore, "", TVerdict::Warning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The same page is used for all cases, so each run also has to replace the report of the one
    // before.
    Verify(SignedSample(c.P12), c.Trust, c.File);
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
    ASSERT_EQ(Page.tvResult->topLevelItemCount(), 1);
    if (c.Expected == TVerdict::Failed) {
      // The pinned certificate is the one every signature must verify with.
      EXPECT_FALSE(Page.Report().Verified);
      EXPECT_EQ(VerdictOf(Child(Signature(), "Signer")), TVerdict::NotChecked);
    } else {
      // A missing or doubtful trust does not undo the cryptographic result. With no trust choice,
      // for example, Verified is true, the Trust row is NotChecked and the signature as a whole
      // shows Warning; it is Ok only where Trust is Ok.
      EXPECT_TRUE(Page.Report().Verified) << Page.Report().Error;
      EXPECT_EQ(VerdictOf(Child(Signature(), "Trust")), c.Expected);
      EXPECT_EQ(VerdictOf(Signature()),
                c.Expected == TVerdict::Ok ? TVerdict::Ok : TVerdict::Warning);
    }
  }
}

TEST_F(VerifyPageTest, ATamperedMessageMarksTheFailingReference) {
  std::string text = SignedSample();
  const size_t at = text.find("<TestData>data");
  ASSERT_NE(at, std::string::npos);
  // 14 is the length of "<TestData>data": 10 characters for the tag and 4 for the text. The
  // replacement is just as long and keeps the XML well-formed, so the digest of the Body is what
  // no longer fits.
  text.replace(at, 14, "<TestData>date");
  Verify(text, TTrustChoice::PinnedCertificate, AppFixture("alice.pem"));
  ASSERT_TRUE(Errors.isEmpty()) << "a refusal is a result, not an error";
  EXPECT_FALSE(Page.Report().Verified);
  EXPECT_TRUE(Page.lblStatus->text().contains("reference \"#MsgBody\""))
      << Page.lblStatus->text().toStdString();
  ASSERT_EQ(Page.tvResult->topLevelItemCount(), 1);
  EXPECT_EQ(VerdictOf(Signature()), TVerdict::Failed);
  EXPECT_EQ(VerdictOf(Child(Signature(), "#MsgBody")), TVerdict::Failed);
  EXPECT_EQ(Child(Signature(), "#MsgBody")->text(1), "/Envelope/Body");
  // The untouched reference is shown as NotChecked and not as Ok, even though it stands first in
  // the signature. A refused message gives no positive verdict for it.
  EXPECT_EQ(VerdictOf(Child(Signature(), "#MsgOperation")), TVerdict::NotChecked);
  EXPECT_TRUE(Page.ResultText().startsWith("Refused: "));
}

TEST_F(VerifyPageTest, AMissingTrustFileIsAnErrorAndKeepsTheReport) {
  // Produces a report first, so there is something that the failing run could wrongly replace.
  Verify(SignedSample(), TTrustChoice::None);
  const QString before = Page.ResultText();
  Verify(SignedSample(), TTrustChoice::CaFile, AppFixture("no-such-ca.pem"));
  ASSERT_EQ(Errors.size(), 1);
  EXPECT_TRUE(Errors[0].contains("no-such-ca.pem")) << Errors[0].toStdString();
  EXPECT_EQ(Page.ResultText(), before);
  EXPECT_EQ(Page.tvResult->topLevelItemCount(), 1);
}

// The result is a start offset and the offset just past the tag. "<a>" and the line break take 0
// to 3, so the b tag with its 20 characters is 4 to 24. After "t</b>" the c tag starts at 29 and
// ends at 40. The tags cover a prefixed name, both quote styles, an empty element and "ID" in
// capitals.
TEST(VerifyPageText, StartTagById) {
  const QString text = "<a>\n<b wsu:Id=\"X\" c='1'>t</b><c Id='Y'/><d ID=\"XY\">";
  EXPECT_EQ(FindStartTagById(text, "X"), std::make_pair(4, 24));
  EXPECT_EQ(text.mid(29, 11), "<c Id='Y'/>");
  EXPECT_EQ(FindStartTagById(text, "Y"), std::make_pair(29, 40));
  // The whole value has to match: the earlier "X" must not satisfy a search for "XY".
  EXPECT_EQ(FindStartTagById(text, "XY").first, 40);
  // Not found is reported as a start of -1, and an empty Id counts as not found.
  EXPECT_EQ(FindStartTagById(text, "Z").first, -1);
  EXPECT_EQ(FindStartTagById(text, "").first, -1);
}

// ---- Encrypt and Decrypt --------------------------------------------------------------------

class CryptPages : public ::testing::Test {
 protected:
  void SetUp() override {
    Encrypt.ErrorDisplay = [this](const QString& Message) { Errors << Message; };
    Decrypt.ErrorDisplay = [this](const QString& Message) { Errors << Message; };
  }
  // Encrypts the sample's Body for Recipient; the encrypted text.
  QString EncryptSample(const std::string& Recipient, const std::string& Pass = {},
                        const char* Id = "MsgBody") {
    // After a failure the page keeps its earlier result, and that is what would be returned. Tests
    // that use the returned text therefore check Errors first.
    Encrypt.SetSourceText(QString::fromStdString(SampleEnvelope()));
    Encrypt.edtRecipientFile->setText(QString::fromStdString(Recipient));
    Encrypt.edtRecipientPassword->setText(QString::fromStdString(Pass));
    Encrypt.memIds->setPlainText(Id);
    QTest::mouseClick(Encrypt.btnEncrypt, Qt::LeftButton);
    return Encrypt.ResultText();
  }
  // Fills the fields of both key forms and lets the index decide which are used: 0 for the PKCS
  // #12 file, 1 for the key and certificate files. The password field is shared by both.
  void DecryptWith(const QString& Text, int Form, const std::string& Pass) {
    Decrypt.SetSourceText(Text);
    Decrypt.Key->cbxForm->setCurrentIndex(Form);
    Decrypt.Key->edtP12File->setText(QString::fromStdString(AppFixture("alice.p12")));
    Decrypt.Key->edtKeyFile->setText(QString::fromStdString(AppFixture("alice.key")));
    Decrypt.Key->edtCertFile->setText(QString::fromStdString(AppFixture("alice.pem")));
    Decrypt.Key->edtPassword->setText(QString::fromStdString(Pass));
    QTest::mouseClick(Decrypt.btnDecrypt, Qt::LeftButton);
  }

  TEncryptPage Encrypt;
  TDecryptPage Decrypt;
  QStringList Errors;
};

// A round trip from page to page: the text that the Encrypt page shows is the input of the Decrypt
// page. Content cipher, key transport, kind of recipient file and key form vary together over
// three cases, not in every combination.
TEST_F(CryptPages, EncryptedForACertificateDecryptsWithEitherKeyForm) {
  struct Case {
    const char* Content;
    const char* Transport;
    bool Whole;  // a header block as a whole, else the Body's content
    std::string Recipient, Pass;
    int DecryptForm;  // 0 PKCS #12, 1 key files
  };
  const Case cases[] = {
      {"aes256-gcm", "rsa-oaep-mgf1p", false, AppFixture("alice.pem"), "", 0},
      {"aes128-cbc", "rsa-oaep", true, AppFixture("alice.p12"), Password, 1},
      {"aes192-gcm", "rsa-1_5", false, AppFixture("alice.pem"), "", 1},
  };
  // Indexed by Whole: false (0) picks the Body's content, true (1) the start tag of the header
  // block. The fragment of the part being encrypted must disappear, and the other stays readable.
  const char* const plain[] = {"<TestData>data</TestData>", "<Operation Id=\"MsgOperation\">"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Content) + " " + c.Transport);
    Errors.clear();
    Encrypt.cbxContentMethod->setCurrentText(c.Content);
    Encrypt.cbxKeyTransport->setCurrentText(c.Transport);
    Encrypt.chkWholeElements->setChecked(c.Whole);
    const QString encrypted =
        EncryptSample(c.Recipient, c.Pass, c.Whole ? "MsgOperation" : "MsgBody");
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
    EXPECT_FALSE(encrypted.contains(plain[c.Whole])) << encrypted.toStdString();
    EXPECT_TRUE(encrypted.contains("EncryptedKey"));
    EXPECT_TRUE(encrypted.contains(c.Whole ? "xmlenc#Element" : "xmlenc#Content"));
    // Compares two conditions, so the URI has to be present for rsa-oaep-mgf1p and absent for the
    // other transports. This relies on that method being the first entry of KeyTransportNames.
    EXPECT_TRUE(encrypted.contains(QString::fromStdString(KeyTransportNames()[0].Uri)) ==
                (std::string(c.Transport) == "rsa-oaep-mgf1p"));

    // The PKCS #12 file needs its password, while the key files are read with an empty one.
    DecryptWith(encrypted, c.DecryptForm, c.DecryptForm == 0 ? Password : "");
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
    // Both fragments are expected in each case, the one that was encrypted and the one that never
    // was.
    for (const char* text : plain)
      EXPECT_TRUE(Decrypt.ResultText().contains(text)) << Decrypt.ResultText().toStdString();
    EXPECT_FALSE(Decrypt.ResultText().contains("EncryptedKey"));
  }
  Screenshot(Encrypt, "encrypt.png");
  Screenshot(Decrypt, "decrypt.png");
}

TEST_F(CryptPages, FailuresAreShownAndKeepTheResult) {
  const QString encrypted = EncryptSample(AppFixture("alice.pem"));
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();

  // A successful run first, whose result each failing run below has to leave in place.
  DecryptWith(encrypted, 0, Password);
  const QString decrypted = Decrypt.ResultText();
  ASSERT_TRUE(decrypted.contains("<TestData>"));
  // A wrong password, another recipient's key, and a message that is not encrypted.
  const std::pair<QString, std::string> failures[] = {
      {encrypted, "not-the-password"}, {QString::fromStdString(SampleEnvelope()), Password}};
  for (const auto& [text, pass] : failures) {
    // Cleared on each pass, so the count of 1 below belongs to this failure alone.
    Errors.clear();
    DecryptWith(text, 0, pass);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_FALSE(Errors[0].isEmpty());
    EXPECT_EQ(Decrypt.ResultText(), decrypted);
  }
  Errors.clear();
  // The loop ended with the unencrypted sample and the right password. Putting the encrypted text
  // back and changing just the key file leaves the wrong key as the one cause of the failure.
  Decrypt.SetSourceText(encrypted);
  Decrypt.Key->edtP12File->setText(QString::fromStdString(AppFixture("bob.p12")));
  QTest::mouseClick(Decrypt.btnDecrypt, Qt::LeftButton);
  EXPECT_EQ(Errors.size(), 1);
  EXPECT_EQ(Decrypt.ResultText(), decrypted);

  Errors.clear();
  const QString shown = Encrypt.ResultText();
  EncryptSample(AppFixture("no-such-recipient.pem"));
  ASSERT_EQ(Errors.size(), 1);
  EXPECT_TRUE(Errors[0].contains("no-such-recipient.pem")) << Errors[0].toStdString();
  EXPECT_EQ(Encrypt.ResultText(), shown);
  Errors.clear();
  Encrypt.memIds->setPlainText("NoSuchId");
  QTest::mouseClick(Encrypt.btnEncrypt, Qt::LeftButton);
  ASSERT_EQ(Errors.size(), 1);
  EXPECT_EQ(Encrypt.ResultText(), shown);
}

// ---- Send -----------------------------------------------------------------------------------

class SendPageTest : public ::testing::Test {
 protected:
  // The server and its ports are static: one Apache process is started for the whole suite, while
  // each test gets a fresh page from the fixture.
  static inline std::unique_ptr<kxtest::THttpd> Server;
  static inline int Http = 0, Https = 0;
  static inline std::string Tls;

  static void SetUpTestSuite() {
    Tls = kxtest::FixtureDir("transport");
    // The ports are fixed before the server object is made, because they go into its constructor,
    // into the virtual host below and into the URLs the tests build.
    Http = kxtest::FreePort();
    Https = kxtest::FreePort();
    Server = std::make_unique<kxtest::THttpd>("kxsoap-pages", std::vector<int>{Http, Https});
    const std::string dir = Server->Dir();
    mkdir((dir + "/cgi").c_str(), 0755);
    kxtest::RunChecked(
        {"cp", std::string(KX_SOURCE_DIR) + "/tests/transport/soap.cgi", dir + "/cgi/soap.cgi"});
    // Answers every request with the signed message of signed.xml.
    WriteFile(dir + "/cgi/signed.cgi",
              "#!/bin/sh\ncat >/dev/null\nprintf 'Status: 200 OK\\r\\nContent-Type: text/xml; "
              "charset=utf-8\\r\\n\\r\\n'\ncat " +
                  dir + "/cgi/signed.xml\n");
    // Signed once while the suite is set up. The global environment has run InitializeUnits by
    // then, since gtest sets it up before any suite.
    WriteFile(dir + "/cgi/signed.xml", SignedSample());
    // Apache runs a CGI program only if it is executable; the signed message needs no more than to
    // be readable.
    for (const char* f : {"/cgi/soap.cgi", "/cgi/signed.cgi", "/cgi/signed.xml"})
      chmod((dir + f).c_str(), 0755);
    // The options take the password from the command line (-b), create the file (-c) and store a
    // SHA-1 hash (-s). The TLS test types in the same user and password.
    kxtest::RunProgram({"htpasswd", "-b", "-c", "-s", dir + "/basic.pw", "alice", "Open Sesame"});
    chmod((dir + "/basic.pw").c_str(), 0644);
    std::string conf = "Timeout 30\nSSLSessionCache none\n";
    // ScriptAlias maps the prefix to the script, and the rest of the URL reaches it as PATH_INFO.
    // A request for /plain/echo thus runs soap.cgi with "/echo", which is how one script can give
    // different answers.
    conf += "ScriptAlias /plain " + dir + "/cgi/soap.cgi\n";
    conf += "ScriptAlias /basic " + dir + "/cgi/soap.cgi\n";
    conf += "ScriptAlias /signed " + dir + "/cgi/signed.cgi\n";
    // Protects /basic by its URL, so the same script is reachable with authorization there and
    // without it under /plain.
    conf +=
        "<Location /basic>\n AuthType Basic\n AuthName \"kx basic\"\n AuthBasicProvider file\n"
        " AuthUserFile " +
        dir + "/basic.pw\n Require valid-user\n</Location>\n";
    // TLS is switched on for the second port alone; the first is answered by the main server. The
    // aliases and the protected location are inherited by the virtual host, so they work over
    // both.
    conf += "<VirtualHost 127.0.0.1:" + std::to_string(Https) + ">\n SSLEngine on\n" +
            " SSLCertificateFile " + Tls + "/server.pem\n SSLCertificateKeyFile " + Tls +
            "/server.key\n</VirtualHost>\n";
    Server->Start(conf, {"authz_core", "authz_user", "authn_core", "authn_file", "auth_basic",
                         "alias", "cgi", "socache_shmcb", "ssl"});
  }
  // Destroys the server when the suite ends and not during static destruction at program exit.
  static void TearDownTestSuite() { Server.reset(); }

  void SetUp() override {
    Page.ErrorDisplay = [this](const QString& Message) { Errors << Message; };
    Page.SetSourceText(QString::fromStdString(SampleEnvelope()));
  }
  static QString Url(const std::string& Path) {
    return QString::fromStdString("http://127.0.0.1:" + std::to_string(Http) + Path);
  }
  static QString SecureUrl(const std::string& Path) {
    return QString::fromStdString("https://localhost:" + std::to_string(Https) + Path);
  }
  void Send(const QString& Url) {
    Errors.clear();
    Page.edtUrl->setText(Url);
    QTest::mouseClick(Page.btnSend, Qt::LeftButton);
    // The exchange runs as background work, and its outcome is in place once this returns. An
    // assertion that fails in here leaves just this helper and not the test that called it.
    ASSERT_TRUE(Page.Work->WaitForFinished());
  }

  TSendPage Page;
  QStringList Errors;
};

TEST_F(SendPageTest, ResponsesWithStatusFaultAndTls) {
  Page.edtSoapAction->setText("urn:kx:ping");
  Send(Url("/plain/echo"));
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
  EXPECT_TRUE(Page.lblStatus->text().startsWith("HTTP 200 OK"))
      << Page.lblStatus->text().toStdString();
  EXPECT_TRUE(Page.ResultText().contains("<k:Action>urn:kx:ping</k:Action>"))
      << Page.ResultText().toStdString();
  EXPECT_FALSE(Page.tvVerify->isVisible());

  // A SOAP fault arrives with HTTP 500, yet it is an answer of the service and not a failed
  // exchange: Errors stays empty and the fault's code, reason and role appear in the status.
  Send(Url("/plain/fault11"));
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
  const QString status = Page.lblStatus->text();
  EXPECT_TRUE(status.startsWith("HTTP 500")) << status.toStdString();
  EXPECT_TRUE(status.contains("SOAP Fault: s:Server")) << status.toStdString();
  EXPECT_TRUE(status.contains("Reason: Out of coffee"));
  EXPECT_TRUE(status.contains("Role: urn:kx:kitchen"));

  // Basic authorization over TLS with the test CA, then without verification.
  Page.cbxAuthScheme->setCurrentText("Basic");
  Page.edtUser->setText("alice");
  Page.edtPassword->setText("Open Sesame");
  Page.edtCAFile->setText(QString::fromStdString(Tls + "/root.pem"));
  Send(SecureUrl("/basic/echo"));
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
  // The script echoes the user that the server authenticated, so this proves that the credentials
  // were accepted and not merely sent.
  EXPECT_TRUE(Page.ResultText().contains("<k:User>alice</k:User>"));
  EXPECT_TRUE(Page.lblStatus->text().contains("Authorization: Basic"))
      << Page.lblStatus->text().toStdString();
  EXPECT_FALSE(Page.lblStatus->text().contains("Insecure"));
  // Without the CA file the certificate can no longer be verified, so the exchange succeeds only
  // because verification is switched off. The status has to say so; the user and password stay
  // filled in.
  Page.edtCAFile->clear();
  Page.chkInsecure->setChecked(true);
  Send(SecureUrl("/basic/echo"));
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
  EXPECT_TRUE(Page.lblStatus->text().contains("Insecure:")) << Page.lblStatus->text().toStdString();
}

TEST_F(SendPageTest, TheResponseIsVerifiedWithTheTrustChoice) {
  Page.ResponseTrust->cbxTrust->setCurrentIndex(TTrustChoice::PinnedCertificate);
  Page.ResponseTrust->edtTrustFile->setText(QString::fromStdString(AppFixture("alice.pem")));
  // isVisible() is false for a child whose window is not shown, so the page has to be on screen
  // before the verification tree can be checked.
  Page.show();
  Send(Url("/signed"));
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
  EXPECT_TRUE(Page.lblStatus->text().contains("Response verified"))
      << Page.lblStatus->text().toStdString();
  EXPECT_TRUE(Page.tvVerify->isVisible());
  ASSERT_EQ(Page.tvVerify->topLevelItemCount(), 1);
  EXPECT_EQ(VerdictOf(Page.tvVerify->topLevelItem(0)), TVerdict::Ok);
  Screenshot(Page, "send.png");

  // An unsigned response is refused.
  Send(Url("/plain/echo"));
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
  EXPECT_TRUE(Page.lblStatus->text().contains("Response refused"))
      << Page.lblStatus->text().toStdString();
}

// One good exchange is followed by three that fail at different stages: connecting, the TLS
// handshake and the URL itself. Response and status of the good one must survive them all.
TEST_F(SendPageTest, AFailedExchangeIsAnErrorAndKeepsTheResponse) {
  Send(Url("/plain/echo"));
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
  const QString shown = Page.ResultText();
  const QString status = Page.lblStatus->text();
  const struct {
    QString Url;
    const char* Expected;
  } failures[] = {
      {QString::fromStdString("http://127.0.0.1:" + std::to_string(kxtest::FreePort()) + "/x"),
       "Cannot connect to"},
      {SecureUrl("/plain/echo"), "The TLS connection to"},  // the system store does not know the CA
      {"ftp://example.test/", "Not an http:// or https:// URL"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.Url.toStdString());
    // Send clears Errors first, so exactly one message is expected for each failure.
    Send(f.Url);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].startsWith(f.Expected)) << Errors[0].toStdString();
    EXPECT_EQ(Page.ResultText(), shown);
    EXPECT_EQ(Page.lblStatus->text(), status);
  }
}

}  // namespace
}  // namespace kx
