// The signing workbench under the offscreen platform: the window's initial contents and
// geometry, the stored settings of its components, Sign with PKCS #12 files made by openssl
// (checked here and by xmlsec1), the error display, the browse dialog and the logo link.
#include <kxsoap/app/Unit1.h>

#include <kxsoap/app/WorkbenchControls.h>
#include <kxsoap/app/WorkbenchShell.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/platform/rtl/rtlUnits.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxtest/kxXmlSecTestSupport.h>

#include "kxWorkbenchTestSupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kx {
namespace {

using namespace xmlsectest;

constexpr const char* Password = "kx-workbench";
constexpr const char* Soap11 = "http://schemas.xmlsoap.org/soap/envelope/";

// One QApplication for the whole test program, with the window's settings in a scratch folder.
[[maybe_unused]] ::testing::Environment* const QtEnv =
    ::testing::AddGlobalTestEnvironment(new workbenchtest::QtEnvironment);

// A fixture of the workbench's set ("app") of tests/support/make_fixtures.sh.
std::string AppFixture(const std::string& Name) { return kxtest::Fixture("app", Name); }

// The base64 body of a PEM certificate, without line breaks.
std::string PemBody(const std::string& PemFile) {
  std::string body;
  for (const std::string& line : [&] {
         std::vector<std::string> lines;
         std::istringstream in(ReadFile(PemFile));
         for (std::string l; std::getline(in, l);) lines.push_back(l);
         return lines;
       }()) {
    if (line.rfind("-----", 0) != 0) body += line;
  }
  return body;
}

std::string WithoutBlanks(const std::string& Text) {
  std::string out;
  for (char c : Text)
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t') out += c;
  return out;
}

std::vector<std::string> ElementNames(const IXMLDOMNode& Parent) {
  std::vector<std::string> names;
  for (IXMLDOMNode child = Parent.firstChild(); child; child = child.nextSibling())
    if (child.nodeType() == NODE_ELEMENT) names.push_back(child.baseName());
  return names;
}

QStringList Lines(const QPlainTextEdit& Memo) {
  TStringList lines;
  GetMemoLines(Memo, lines);
  QStringList out;
  for (int i = 0; i < lines.Count(); ++i) out << QString::fromStdString(lines[i]);
  return out;
}

class Workbench : public ::testing::Test {
 protected:
  void SetUp() override {
    Form = std::make_unique<TForm1>();
    Form->ErrorDisplay = [this](const QString& Message) { Errors << Message; };
    Form->UrlOpener = [this](const QUrl& Url) {
      Opened << Url;
      return true;
    };
    Form->show();
  }

  void Sign(const std::string& P12, const std::string& Pass = Password) {
    Form->edtCertFile->setText(QString::fromStdString(P12));
    Form->edtCertPassword->setText(QString::fromStdString(Pass));
    QTest::mouseClick(Form->btnSign, Qt::LeftButton);
  }

  std::string Result() const { return Form->memResult->toPlainText().toStdString(); }

  // Verifies the shown message with xmlsec1 and the given certificate; the exit code.
  int Xmlsec1Verify(const std::string& CertPem) {
    const std::string dir = ScratchDir("workbench");
    WriteFile(dir + "/signed.xml", Result());
    const TCommandResult r = kxtest::Xmlsec1Verify(
        dir + "/signed.xml",
        {.IdNodes = {"Operation", std::string(Soap11) + ":Body"}, .PubKeyCertPem = CertPem});
    LastXmlsecOutput = r.Output;
    return r.ExitCode;
  }

  // The Security header of the shown message; fails the test when it cannot be parsed.
  IXMLDOMNode Security() {
    Document = IXMLDOMDocument::Create();
    Document.preserveWhiteSpace(true);
    EXPECT_TRUE(Document.loadXML(Result())) << Result();
    return FindChildElement(FindChildElement(Document.documentElement(), "Header"), "Security");
  }

  std::unique_ptr<TForm1> Form;
  QStringList Errors;
  QList<QUrl> Opened;
  IXMLDOMDocument Document;
  std::string LastXmlsecOutput;
};

TEST_F(Workbench, OpensWithTheListedContentsAndGeometry) {
  EXPECT_EQ(Form->windowTitle(), "SOAP Digital Signature - Sample");
  // The outer size includes the frame and, above the design's height, the menu and tool bars
  // over the logo band and the tabs over the main panel, which is the first page ("Sign").
  const int bars = Form->pnlLogo->y();
  const int tabs = Form->Shell->pgcPages->tabBar()->height();
  EXPECT_GT(bars, 0);
  EXPECT_GT(tabs, 0);
  EXPECT_EQ(Form->frameGeometry().size(), QSize(639, 480 + bars + tabs));
  const int width = Form->width(), height = Form->height();
  EXPECT_EQ(Form->font().pixelSize(), 11);
  EXPECT_EQ(Form->pnlLogo->geometry(), QRect(0, bars, width, 78));
  EXPECT_EQ(Form->Shell->pgcPages->widget(0), Form->pnlMain);
  EXPECT_EQ(Form->Shell->pgcPages->tabText(0), "Sign");
  EXPECT_EQ(QRect(Form->pnlMain->mapTo(Form.get(), QPoint(0, 0)), Form->pnlMain->size()),
            QRect(0, bars + 78 + tabs, width, height - bars - 78 - tabs));
  EXPECT_EQ(Form->pnlMain->size(), Form->DesignPageSize());
  EXPECT_EQ(Form->imLogoLeft->geometry(), QRect(0, 0, 406, 78));
  EXPECT_EQ(Form->imLogoRight->geometry(), QRect(width - 209, 0, 209, 78));
  EXPECT_EQ(Form->imLogoMiggle->geometry(), QRect(406, 0, width - 406 - 209, 78));
  EXPECT_TRUE(Form->imLogoMiggle->hasScaledContents());

  struct Placed {
    const char* Name;
    QRect Geometry;  // an empty size: a label, checked by its position only
  };
  const Placed placed[] = {
      {"Label4", {12, 6, 0, 0}},
      {"memSource", {12, 24, 417, 145}},
      {"Label3", {441, 6, 0, 0}},
      {"memReferences", {440, 24, 174, 145}},
      {"Label1", {13, 179, 0, 0}},
      {"edtCertFile", {88, 176, 313, 21}},
      {"btnBrowse", {405, 175, 25, 22}},
      {"Label2", {13, 203, 0, 0}},
      {"edtCertPassword", {88, 200, 89, 21}},
      {"btnSign", {516, 194, 97, 25}},
      {"Bevel1", {11, 226, 605, 2}},
      {"Label5", {14, 231, 0, 0}},
      {"memResult", {13, 248, 598, 105}},
  };
  // Places on the Sign page, relative to it.
  for (const Placed& p : placed) {
    SCOPED_TRACE(p.Name);
    auto* control = Form->pnlMain->findChild<QWidget*>(p.Name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->parentWidget(), Form->pnlMain);
    if (p.Geometry.width() == 0)
      EXPECT_EQ(control->pos(), p.Geometry.topLeft());
    else
      EXPECT_EQ(control->geometry(), p.Geometry);
  }

  const std::pair<QLabel*, const char*> captions[] = {
      {Form->Label4, "Source SOAP message"}, {Form->Label3, "SOAP data items to Sign"},
      {Form->Label1, "Certificate File"},    {Form->Label2, "Password"},
      {Form->Label5, "Signed SOAP message"},
  };
  for (const auto& [label, caption] : captions) EXPECT_EQ(label->text(), caption);
  EXPECT_EQ(Form->btnBrowse->text(), "...");
  EXPECT_EQ(Form->btnSign->text(), "Sign");

  const QStringList envelope = {
      R"(<?xml version="1.0" encoding="UTF-8"?>)",
      R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">)",
      R"(    <soap:Header>)",
      R"(      <Operation Id="MsgOperation">TestAction</Operation>)",
      R"(    </soap:Header>)",
      R"(    <soap:Body Id="MsgBody">)",
      R"(      <TestData>data</TestData>)",
      R"(    </soap:Body>)",
      R"(</soap:Envelope>)"};
  EXPECT_EQ(Lines(*Form->memSource), envelope);
  EXPECT_EQ(Lines(*Form->memReferences), QStringList({"MsgOperation", "MsgBody"}));
  EXPECT_EQ(Form->edtCertFile->text(), "*.p12");
  EXPECT_EQ(Form->edtCertPassword->text(), "");
  EXPECT_EQ(Form->edtCertPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Lines(*Form->memResult), QStringList({"Result", ""}));
  EXPECT_TRUE(Form->memResult->isReadOnly());
  EXPECT_FALSE(Form->memSource->isReadOnly());

  // Scroll bars and wrapping.
  for (QPlainTextEdit* memo : {Form->memSource, Form->memResult}) {
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  }
  EXPECT_EQ(Form->memReferences->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_NE(Form->memReferences->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(Form->Bevel1->frameShape(), QFrame::HLine);
}

TEST_F(Workbench, StoredSettingsReplaceTheComponentDefaults) {
  const TkxSoapMessage& message = *Form->kxSoapMessage;
  EXPECT_EQ(message.Header().CharSet(), "utf-8");
  EXPECT_EQ(message.Header().Connection(), "Keep-Alive");
  EXPECT_EQ(message.Header().Accept(), "text/html, */*");
  EXPECT_EQ(message.Header().AcceptLanguage(), "en-us");
  EXPECT_EQ(message.Addressing().Count(), 0);
  EXPECT_EQ(message.Signatures().Count(), 0);
  EXPECT_EQ(message.EncryptedKey().KeyClassName(), "TkxXmlSKIKeyInfo");
  EXPECT_EQ(message.EncryptedKey().EncryptionMethod(),
            "http://www.w3.org/2001/04/xmlenc#rsa-oaep-mgf1p");
  EXPECT_EQ(message.EncryptedKey().References().Count(), 0);
  EXPECT_EQ(message.Namespaces().Count(), 0);
  EXPECT_EQ(message.EncodingStyle(), "http://schemas.xmlsoap.org/soap/encoding/");
  EXPECT_EQ(message.SecurityConfig().IdName(), "Id");
  EXPECT_TRUE(static_cast<bool>(message.OnGetSigningCertificate));

  const TkxXmlSecurityConfig& config = message.SecurityConfig();
  const std::pair<const char*, int32_t> hashes[] = {
      {"md2", 0x8001}, {"md5", 0x8003}, {"sha1", 0x8004}};
  ASSERT_EQ(config.HashAlgorithms().Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(config.HashAlgorithms().Items(i)->Name(), hashes[i].first);
    EXPECT_EQ(config.HashAlgorithms().Items(i)->Identifier(), hashes[i].second);
  }
  struct Cipher {
    const char* Name;
    int32_t Identifier, KeySize;
  };
  const Cipher ciphers[] = {{"aes256", 0x6610, 32}, {"aes192", 0x660F, 24}, {"aes128", 0x660E, 16}};
  ASSERT_EQ(config.CryptAlgorithms().Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(config.CryptAlgorithms().Items(i)->Name(), ciphers[i].Name);
    EXPECT_EQ(config.CryptAlgorithms().Items(i)->Identifier(), ciphers[i].Identifier);
    EXPECT_EQ(config.CryptAlgorithms().Items(i)->KeySize(), ciphers[i].KeySize);
  }
  const std::pair<const char*, const char*> namespaces[] = {
      {"env", "http://www.w3.org/2003/05/soap-envelope"},
      {"soapenv", "http://schemas.xmlsoap.org/soap/envelope/"},
      {"ds", "http://www.w3.org/2000/09/xmldsig#"},
      {"wsse", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"},
      {"wsu", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"},
      {"wsa", "http://www.w3.org/2005/08/addressing"},
      {"xenc", "http://www.w3.org/2001/04/xmlenc#"},
      {"wsse11", "http://docs.oasis-open.org/wss/oasis-wss-wssecurity-secext-1.1.xsd"},
  };
  // The component's own default list is longer: the stored one replaces it.
  EXPECT_GT(TkxSoapMessage().SecurityConfig().Namespaces().Count(), 8);
  ASSERT_EQ(config.Namespaces().Count(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(config.Namespaces().Items(i)->Prefix(), namespaces[i].first);
    EXPECT_EQ(config.Namespaces().Items(i)->NameSpace(), namespaces[i].second);
  }

  const TkxCertificateStore& store = *Form->kxCertificateStore;
  EXPECT_EQ(store.StoreName(), "MY");
  EXPECT_EQ(store.CSP(), "Microsoft Base Cryptographic Provider v1.0");
  EXPECT_EQ(store.ValidFrom(), 40008.0);
  EXPECT_EQ(store.ValidTo(), 40373.0);
}

TEST_F(Workbench, SignShowsTheSignedEnvelope) {
  Sign(AppFixture("alice.p12"));
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();

  IXMLDOMNode security = Security();
  ASSERT_TRUE(security) << Result();
  EXPECT_EQ(ElementNames(security), (std::vector<std::string>{"BinarySecurityToken", "Signature"}));
  EXPECT_EQ(WithoutBlanks(FindChildElement(security, "BinarySecurityToken").text()),
            PemBody(AppFixture("alice.pem")));

  std::vector<std::string> uris;
  IXMLDOMNode signedInfo = FindChildElement(FindChildElement(security, "Signature"), "SignedInfo");
  for (IXMLDOMNode node = signedInfo.firstChild(); node; node = node.nextSibling())
    if (node.baseName() == "Reference") uris.push_back(IXMLDOMElement(node).getAttribute("URI"));
  EXPECT_EQ(uris, (std::vector<std::string>{"#MsgOperation", "#MsgBody"}));

  EXPECT_EQ(Xmlsec1Verify(AppFixture("alice.pem")), 0) << LastXmlsecOutput << "\n" << Result();
  EXPECT_NE(Xmlsec1Verify(AppFixture("bob.pem")), 0) << "verified with another signer's key";

  // The window as the user sees it after a successful Sign.
  const std::filesystem::path shot =
      std::filesystem::path(KX_BINARY_DIR) / "artifacts" / "workbench.png";
  std::filesystem::create_directories(shot.parent_path());
  EXPECT_TRUE(Form->grab().save(QString::fromStdString(shot.string())));
}

TEST_F(Workbench, EachPressSignsWithTheNamedFile) {
  // References that already carry "#" are kept as they are.
  Form->memReferences->setPlainText("#MsgOperation\nMsgBody");
  for (const char* who : {"alice", "bob", "alice"}) {
    SCOPED_TRACE(who);
    Sign(AppFixture(std::string(who) + ".p12"));
    ASSERT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
    EXPECT_EQ(CountOf(Result(), "URI=\"#MsgOperation\""), 1u);
    EXPECT_EQ(CountOf(Result(), "URI=\"#MsgBody\""), 1u);
    IXMLDOMNode security = Security();
    EXPECT_EQ(ElementNames(security),
              (std::vector<std::string>{"BinarySecurityToken", "Signature"}))
        << "signing again starts from memSource";
    EXPECT_EQ(WithoutBlanks(FindChildElement(security, "BinarySecurityToken").text()),
              PemBody(AppFixture(std::string(who) + ".pem")));
    EXPECT_EQ(Xmlsec1Verify(AppFixture(std::string(who) + ".pem")), 0) << LastXmlsecOutput;
  }
}

TEST_F(Workbench, SignsWithTheKeyCertificateOfAFileWithItsCa) {
  Sign(AppFixture("carol-with-ca.p12"));
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
  EXPECT_EQ(WithoutBlanks(FindChildElement(Security(), "BinarySecurityToken").text()),
            PemBody(AppFixture("carol.pem")));
  EXPECT_EQ(Xmlsec1Verify(AppFixture("carol.pem")), 0) << LastXmlsecOutput;
}

TEST_F(Workbench, AFailedSignShowsTheMessageAndKeepsTheResult) {
  struct Case {
    const char* Name;
    std::string File, Pass;
    const char* References;
    const char* Envelope;  // nullptr: the sample
    std::string Message;   // the start of the expected message
  };
  const std::string missing = AppFixture("no-such-file.p12");
  const Case cases[] = {
      {"wrong password", AppFixture("alice.p12"), "not-the-password", "MsgOperation\nMsgBody",
       nullptr, "The specified network password is not correct"},
      {"missing file", missing, Password, "MsgOperation\nMsgBody", nullptr,
       "Cannot open file \"" + missing + "\""},
      {"empty reference line", AppFixture("alice.p12"), Password, "MsgOperation\n\nMsgBody",
       nullptr, "Can not find the specified SOAP data"},
      {"no references", AppFixture("alice.p12"), Password, "", nullptr,
       "The SOAP References are not defined for the SOAP request object"},
      {"malformed envelope", AppFixture("alice.p12"), Password, "MsgOperation\nMsgBody",
       "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\n<soap:Body "
       "Id=\"MsgBody\">",
       ""},
  };
  const QString before = "previous\nresult";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Errors.clear();
    Form->memResult->setPlainText(before);
    Form->memReferences->setPlainText(c.References);
    if (c.Envelope) Form->memSource->setPlainText(c.Envelope);
    Sign(c.File, c.Pass);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_FALSE(Errors[0].trimmed().isEmpty());
    EXPECT_TRUE(Errors[0].startsWith(QString::fromStdString(c.Message))) << Errors[0].toStdString();
    EXPECT_EQ(Form->memResult->toPlainText(), before);
  }
  // The window stays usable: the sample signs afterwards.
  Errors.clear();
  TStringList sample;
  sample.SetText(SampleEnvelope());
  SetMemoLines(*Form->memSource, sample);
  Form->memReferences->setPlainText("MsgOperation\nMsgBody");
  Sign(AppFixture("alice.p12"));
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
  EXPECT_EQ(Xmlsec1Verify(AppFixture("alice.pem")), 0) << LastXmlsecOutput;
}

TEST_F(Workbench, BrowseDialogCancelKeepsAndConfirmReplaces) {
  bool confirm = false;
  QStringList filters;
  QString selectedFilter, suffix;
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
  bool sizeGrip = false;
  Form->OpenDialog->Runner = [&](QFileDialog& Dialog, QString& FileName) {
    filters = Dialog.nameFilters();
    selectedFilter = Dialog.selectedNameFilter();
    mode = Dialog.fileMode();
    suffix = Dialog.defaultSuffix();
    sizeGrip = Dialog.isSizeGripEnabled();
    if (confirm) FileName = "/home/user/certs/signer.pfx";
    return confirm;
  };
  Form->edtCertFile->setText("kept.p12");
  QTest::mouseClick(Form->btnBrowse, Qt::LeftButton);
  EXPECT_EQ(Form->edtCertFile->text(), "kept.p12");
  EXPECT_EQ(filters, QStringList({"*.cer (*.cer)", "*.p12 (*.p12)", "*.pfx (*.pfx)", "All (*.*)"}));
  EXPECT_EQ(selectedFilter, "*.p12 (*.p12)");
  EXPECT_EQ(mode, QFileDialog::ExistingFile);
  EXPECT_EQ(suffix, "p12");
  EXPECT_TRUE(sizeGrip);

  confirm = true;
  QTest::mouseClick(Form->btnBrowse, Qt::LeftButton);
  EXPECT_EQ(Form->edtCertFile->text(), "/home/user/certs/signer.pfx");
}

TEST_F(Workbench, EachLogoPictureOpensTheSupportPage) {
  Form->SetSupportPageUrl("https://support.example.test/kxsoap");
  for (TImage* image : {Form->imLogoLeft, Form->imLogoMiggle, Form->imLogoRight}) {
    SCOPED_TRACE(image->objectName().toStdString());
    EXPECT_EQ(image->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(image->pixmap().isNull());
    Opened.clear();
    QTest::mouseClick(image, Qt::LeftButton);
    ASSERT_EQ(Opened.size(), 1);
    EXPECT_EQ(Opened[0], QUrl("https://support.example.test/kxsoap"));
  }
  // By default the logo opens the user guide that comes with the program.
  EXPECT_TRUE(TForm1().GetSupportPageUrl().endsWith("/USAGE.md"));
}

TEST(WorkbenchReferences, UriOfALine) {
  const std::pair<const char*, const char*> rows[] = {
      {"MsgBody", "#MsgBody"}, {"#MsgBody", "#MsgBody"}, {"", ""}, {"a#b", "#a#b"}};
  for (const auto& [line, uri] : rows) EXPECT_EQ(TForm1::ReferenceUri(line), uri) << line;
}

}  // namespace
}  // namespace kx
