// The message corpus of tests/data/soap (the seeds of the SOAP fuzz targets): every signed
// message, made here, by zeep (python-xmlsec) and by xmlsec1, verifies with the clock at the
// corpus's date and without trust checks, each with the signer of its key; every encrypted
// message decrypts with the recipient's fixed key to well-formed XML without encrypted parts.
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/platform/dom/domXml.h>
#include <kxsoap/platform/rtl/rtlDateTime.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/soap/kxSoapUtils.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kx {
namespace {

namespace fs = std::filesystem;

const fs::path CorpusDir = fs::path(KX_TEST_DATA_DIR) / "soap";

std::string ReadData(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<fs::path> Messages(const char* Folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(CorpusDir / Folder))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string PartText(TkxSoapMessage& Message) { return Message.FirstXmlPart()->XmlText(); }

class SoapCorpus : public ::testing::Test {
 protected:
  // 2027-01-02T10:02:00Z: after every Created of the corpus, within its username token's age.
  void SetUp() override {
    SetClockOverride([] { return 1798884120.0; });
  }
  void TearDown() override { SetClockOverride(nullptr); }

  // A receiver whose address book knows both signers (for key infos that only name them).
  void Load(TkxSoapMessage& Message, const fs::path& File) {
    Message.AddressBookStore().ImportCertificateFile((CorpusDir / "keys/signer.pem").string());
    Message.AddressBookStore().ImportCertificateFile((CorpusDir / "keys/ec-signer.pem").string());
    Message.LoadEnvelopeText(ReadData(File), std::string());
  }
};

TEST_F(SoapCorpus, EverySignedMessageVerifies) {
  const std::vector<fs::path> files = Messages("signed");
  ASSERT_GE(files.size(), 10u);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    TkxSoapMessage message;
    Load(message, file);
    EXPECT_NO_THROW(message.VerifyMessage());
    ASSERT_GE(message.SignerCertificates().Count(), 1);
    for (int i = 0; i < message.SignerCertificates().Count(); ++i)
      EXPECT_NE(message.SignerCertificates().Items(i).SubjectDisplayName().find("Corpus"),
                std::string::npos);
    EXPECT_FALSE(message.SignedPaths().empty());
  }
}

TEST_F(SoapCorpus, OutsideTheCorpusDateTheTimestampsFail) {
  SetClockOverride([] { return 1798884120.0 - 86400; });  // a day before: Created is ahead
  TkxSoapMessage message;
  Load(message, CorpusDir / "signed/kx-rsa-sha256-body-route-ts.xml");
  EXPECT_THROW(message.VerifyMessage(), EkxSoapMessageError);
}

TEST_F(SoapCorpus, EveryEncryptedMessageDecryptsWithTheFixedKey) {
  TkxCertificateStore recipient;
  recipient.ImportKeyAndCertificateFiles((CorpusDir / "keys/recipient.key").string(), "",
                                         (CorpusDir / "keys/recipient.pem").string());
  TkxCertificate* key = &recipient.Items().Items(0);
  const std::vector<fs::path> files = Messages("encrypted");
  ASSERT_GE(files.size(), 10u);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    TkxSoapMessage message;
    Load(message, file);
    message.OnGetEncryptionCertificate =
        [key](TkxSoapMessage&, TkxXmlKeyInfo*, TkxCertificate*& ACertificate, TkxCertificateList&,
              std::string&, TkxCertificateStoreLocation&, bool&) { ACertificate = key; };
    ASSERT_NO_THROW(message.DecryptMessage());
    const std::string text = PartText(message);
    IXMLDOMDocument document = IXMLDOMDocument::Create();
    EXPECT_TRUE(document.loadXML(text));
    EXPECT_EQ(text.find("EncryptedData"), std::string::npos);
    EXPECT_TRUE(text.find("Transfer") != std::string::npos ||
                text.find("Order") != std::string::npos || text.find("Route") != std::string::npos);
  }
}

}  // namespace
}  // namespace kx
