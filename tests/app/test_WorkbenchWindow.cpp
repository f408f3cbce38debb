// The whole workbench window under the offscreen platform: the Sign page and the Verify,
// Encrypt, Decrypt and Send pages as tabs, files opened into and saved from a page, page errors
// through the window's error display, work in the background, and the Sign page's options.
#include <kxsoap/app/DecryptPage.h>
#include <kxsoap/app/EncryptPage.h>
#include <kxsoap/app/PageSupport.h>
#include <kxsoap/app/SendPage.h>
#include <kxsoap/app/SignOptionsPanel.h>
#include <kxsoap/app/Unit1.h>
#include <kxsoap/app/VerifyPage.h>
#include <kxsoap/app/WorkbenchEditor.h>
#include <kxsoap/app/WorkbenchShell.h>
#include <kxsoap/app/WorkbenchWindow.h>
#include <kxsoap/app/WorkbenchWork.h>
#include <kxsoap/xmlsec/kxXmlAlgorithms.h>
#include <kxsoap/xmlsec/kxXmlSignature.h>
#include <kxtest/kxFiles.h>

#include "kxWorkbenchTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kx {
namespace {

using namespace workbenchtest;

[[maybe_unused]] ::testing::Environment* const QtEnv =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

constexpr const char* Password = "kx-workbench";

size_t CountOf(const QString& Text, const char* Part) {
  return static_cast<size_t>(Text.count(QString::fromLatin1(Part)));
}

class WorkbenchWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    Form = std::make_unique<TForm1>();
    Form->ErrorDisplay = [this](const QString& Message) { Errors << Message; };
    Pages = AddWorkbenchPages(*Form);
    Form->show();
    Form->Shell->ClearRecentFiles();
    Dir = kxtest::ScratchDir("window");
  }

  TWorkbenchShell& Shell() { return *Form->Shell; }
  QString Path(const char* Name) const { return QString::fromStdString(Dir + "/" + Name); }

  // Signs the Sign page's envelope with alice's PKCS #12 file; the signed text.
  QString Sign() {
    Errors.clear();
    Form->edtCertFile->setText(QString::fromStdString(AppFixture("alice.p12")));
    Form->edtCertPassword->setText(Password);
    QTest::mouseClick(Form->btnSign, Qt::LeftButton);
    EXPECT_TRUE(Form->SignWork->WaitForFinished());
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
    return Form->memResult->toPlainText();
  }

  std::unique_ptr<TForm1> Form;
  TWorkbenchPages Pages;
  QStringList Errors;
  std::string Dir;
};

TEST_F(WorkbenchWindow, ThePagesAreTabsAfterSignAndTakePartInFileAndEdit) {
  const QStringList titles = {"Sign", "Verify", "Encrypt", "Decrypt", "Send"};
  QTabWidget& tabs = *Shell().pgcPages;
  ASSERT_EQ(tabs.count(), titles.size());
  const std::vector<std::pair<QWidget*, TWorkbenchDocumentPage*>> documents = {
      {Form->pnlMain, Form.get()},
      {Pages.Verify, Pages.Verify},
      {Pages.Encrypt, Pages.Encrypt},
      {Pages.Decrypt, Pages.Decrypt},
      {Pages.Send, Pages.Send}};
  const std::filesystem::path artifacts = std::filesystem::path(KX_BINARY_DIR) / "artifacts";
  std::filesystem::create_directories(artifacts);
  for (int i = 0; i < tabs.count(); ++i) {
    SCOPED_TRACE(titles[i].toStdString());
    EXPECT_EQ(tabs.tabText(i), titles[i]);
    EXPECT_EQ(tabs.widget(i), documents[static_cast<size_t>(i)].first);
    tabs.setCurrentIndex(i);
    TWorkbenchDocumentPage* document = Shell().CurrentDocument();
    ASSERT_EQ(document, documents[static_cast<size_t>(i)].second);
    // The boxes holding XML highlight it; every page has a result to save and copy.
    EXPECT_NE(qobject_cast<TXmlEditor*>(document->SourceEditor()), nullptr);
    if (i != 1) {
      EXPECT_NE(qobject_cast<TXmlEditor*>(document->ResultEditor()), nullptr);
    }
    EXPECT_TRUE(Shell().actOpen->isEnabled());
    EXPECT_TRUE(Shell().actSave->isEnabled());
    EXPECT_TRUE(Shell().actCopyResult->isEnabled());
    QCoreApplication::processEvents();
    const QString name = "workbench-page-" + titles[i].toLower() + ".png";
    EXPECT_TRUE(
        Form->grab().save(QString::fromStdString((artifacts / name.toStdString()).string())));
  }
}

TEST_F(WorkbenchWindow, AFileOpensIntoVerifyAndItsReportSaves) {
  const QString signedText = Sign();
  kxtest::WriteFile(Dir + "/signed.xml", signedText.toStdString());
  const QString sign = Form->memSource->toPlainText();

  Shell().pgcPages->setCurrentWidget(Pages.Verify);
  ASSERT_TRUE(Shell().OpenFile(Path("signed.xml")));
  EXPECT_EQ(Pages.Verify->SourceText(), signedText);
  EXPECT_EQ(Form->memSource->toPlainText(), sign) << "opened into the current page only";
  Pages.Verify->Trust->cbxTrust->setCurrentIndex(TTrustChoice::PinnedCertificate);
  Pages.Verify->Trust->edtTrustFile->setText(QString::fromStdString(AppFixture("alice.pem")));

  // Below and above the page's size for background work: the same report.
  for (const qsizetype size : {qsizetype{256 * 1024}, qsizetype{0}}) {
    SCOPED_TRACE(size);
    Pages.Verify->BackgroundSize = size;
    Pages.Verify->memReport->clear();
    QTest::mouseClick(Pages.Verify->btnVerify, Qt::LeftButton);
    EXPECT_EQ(Pages.Verify->Work->IsBusy(), size == 0);
    ASSERT_TRUE(Pages.Verify->Work->WaitForFinished());
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
    ASSERT_TRUE(Pages.Verify->Report().Verified) << Pages.Verify->Report().Error;
    EXPECT_EQ(Pages.Verify->Report().Signatures.at(0).Trust, TVerdict::Ok);
    EXPECT_EQ(Pages.Verify->memReport->toPlainText(), Pages.Verify->ResultText());
    EXPECT_TRUE(Pages.Verify->btnVerify->isEnabled());
  }

  ASSERT_TRUE(Shell().SaveResult(Path("report.txt")));
  QFile saved(Path("report.txt"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(saved.readAll()), Pages.Verify->ResultText());
  EXPECT_TRUE(Pages.Verify->ResultText().contains("#MsgBody"))
      << Pages.Verify->ResultText().toStdString();
  EXPECT_EQ(Shell().RecentFiles().value(0), Path("signed.xml"));
}

TEST_F(WorkbenchWindow, PageErrorsShowThroughTheWindowsErrorDisplay) {
  const std::string missing = Dir + "/missing.pem";
  const QString missingFile = QString::fromStdString(missing);
  struct Case {
    const char* Page;
    TBackgroundWork* Work;
    std::function<void()> Press;
  };
  const Case cases[] = {
      {"Verify", Pages.Verify->Work.get(),
       [&] {
         Pages.Verify->Trust->cbxTrust->setCurrentIndex(TTrustChoice::CaFile);
         Pages.Verify->Trust->edtTrustFile->setText(missingFile);
         QTest::mouseClick(Pages.Verify->btnVerify, Qt::LeftButton);
       }},
      {"Encrypt", Pages.Encrypt->Work.get(),
       [&] {
         Pages.Encrypt->edtRecipientFile->setText(missingFile);
         QTest::mouseClick(Pages.Encrypt->btnEncrypt, Qt::LeftButton);
       }},
      {"Decrypt", Pages.Decrypt->Work.get(),
       [&] {
         Pages.Decrypt->Key->edtP12File->setText(missingFile);
         QTest::mouseClick(Pages.Decrypt->btnDecrypt, Qt::LeftButton);
       }},
      {"Send", Pages.Send->Work.get(),
       [&] {
         Pages.Send->edtUrl->setText("http://127.0.0.1:1/closed");
         QTest::mouseClick(Pages.Send->btnSend, Qt::LeftButton);
       }},
  };
  const QString envelope = Form->memSource->toPlainText();
  for (const qsizetype size : {qsizetype{256 * 1024}, qsizetype{0}}) {
    Pages.Verify->BackgroundSize = Pages.Encrypt->BackgroundSize = Pages.Decrypt->BackgroundSize =
        size;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Page) + (size ? " now" : " in the background"));
      auto* page = dynamic_cast<TWorkbenchDocumentPage*>(
          Shell().pgcPages->widget(static_cast<int>(&c - cases) + 1));
      ASSERT_NE(page, nullptr);
      page->SetSourceText(envelope);
      page->ResultEditor()->setPlainText("kept");
      Errors.clear();
      c.Press();
      ASSERT_TRUE(c.Work->WaitForFinished());
      ASSERT_EQ(Errors.size(), 1);
      if (std::string(c.Page) == "Send")
        EXPECT_TRUE(Errors[0].contains("127.0.0.1")) << Errors[0].toStdString();
      else
        EXPECT_TRUE(Errors[0].contains("missing.pem")) << Errors[0].toStdString();
      EXPECT_EQ(page->ResultEditor()->toPlainText(), "kept");
    }
  }
}

TEST_F(WorkbenchWindow, TheSignOptionsChangeTheSignatureOnlyWhenTouched) {
  ASSERT_NE(Form->btnOptions, nullptr);
  QTest::mouseClick(Form->btnOptions, Qt::LeftButton);
  ASSERT_TRUE(Form->dlgOptions->isVisible());
  TSignOptionsPanel& options = *Form->SignOptions;

  const auto methodOf = [](const QString& Text) {
    const TVerifyReport report = VerifyMessageText(Text.toStdString(), {});
    EXPECT_TRUE(report.Verified) << report.Error << "\n" << Text.toStdString();
    return report.Signatures.empty() ? std::string() : report.Signatures[0].SignatureMethod;
  };

  // Untouched: the stored settings' signature.
  QString text = Sign();
  EXPECT_EQ(methodOf(text), kxalg::RsaSha1);
  EXPECT_EQ(CountOf(text, "Timestamp"), 0u);

  options.cbxSignatureMethod->setCurrentText("rsa-sha256");
  options.chkTimestamp->setChecked(true);
  for (const qsizetype size : {qsizetype{256 * 1024}, qsizetype{0}}) {
    SCOPED_TRACE(size);
    Form->BackgroundSignSize = size;
    text = Sign();
    EXPECT_EQ(methodOf(text), kxalg::RsaSha256);
    EXPECT_GE(CountOf(text, "Timestamp"), 1u) << text.toStdString();
  }
  Form->BackgroundSignSize = 256 * 1024;

  // Its own key signs instead of the Sign page's PKCS #12 file.
  options.Key->cbxForm->setCurrentIndex(2);
  options.Key->edtKeyFile->setText(QString::fromStdString(AppFixture("bob.key")));
  options.Key->edtCertFile->setText(QString::fromStdString(AppFixture("bob.pem")));
  ASSERT_TRUE(options.UsesOwnKey());
  text = Sign();
  const TVerifyReport bob = VerifyMessageText(
      text.toStdString(), {TTrustChoice::PinnedCertificate, AppFixture("bob.pem")});
  EXPECT_TRUE(bob.Verified) << bob.Error;

  // Back to the first values: the stored settings' signature again, with the page's key.
  options.Key->cbxForm->setCurrentIndex(0);
  options.chkTimestamp->setChecked(false);
  options.cbxSignatureMethod->setCurrentText("rsa-sha1");
  text = Sign();
  EXPECT_EQ(methodOf(text), kxalg::RsaSha1);
  EXPECT_EQ(CountOf(text, "Timestamp"), 0u);
  const TVerifyReport alice = VerifyMessageText(
      text.toStdString(), {TTrustChoice::PinnedCertificate, AppFixture("alice.pem")});
  EXPECT_TRUE(alice.Verified) << alice.Error;
}

}  // namespace
}  // namespace kx
