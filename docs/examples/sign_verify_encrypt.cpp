// A tour of the library from C++: sign a SOAP envelope with a certificate from a PKCS #12 file,
// verify it as its receiver would, encrypt its Body for a recipient and decrypt it again.
//   sign_verify_encrypt FILE.p12 PASSWORD
// The one certificate of the file signs and, as the recipient, decrypts. Prints each message.
#include <kxsoap/crypto/kxCertificate.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStringList.h>
#include <kxsoap/platform/rtl/rtlUnits.h>
#include <kxsoap/soap/kxSoapMessage.h>

#include <iostream>
#include <string>

namespace {

const char* const Envelope =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
    "    <soap:Header>\r\n"
    "      <Operation Id=\"MsgOperation\">TestAction</Operation>\r\n"
    "    </soap:Header>\r\n"
    "    <soap:Body Id=\"MsgBody\">\r\n"
    "      <TestData>data</TestData>\r\n"
    "    </soap:Body>\r\n"
    "</soap:Envelope>\r\n";

// Replaces the message's content by one envelope.
void Load(kx::TkxSoapMessage& Message, const std::string& Text) {
  kx::TStringList lines;
  lines.SetText(Text);
  Message.LoadEnvelope(lines, "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: sign_verify_encrypt FILE.p12 PASSWORD\n";
    return 2;
  }
  kx::InitializeUnits();
  try {
    // The certificates of the PKCS #12 file; the one with a private key signs and decrypts.
    kx::TkxCertificateStore store;
    store.ImportFromFile(argv[1], argv[2]);
    kx::TkxCertificate* own = nullptr;
    for (int i = 0; i < store.Items().Count() && !own; ++i)
      if (store.Items().Items(i).HasPrivateKey()) own = &store.Items().Items(i);
    if (!own) {
      std::cerr << "no certificate with a private key in " << argv[1] << "\n";
      return 1;
    }

    // 1. Sign the header's Operation and the Body: one signature with two references.
    kx::TkxSoapMessage sender;
    Load(sender, Envelope);
    kx::TkxSoapSignatureInfo* signature = sender.Signatures().Add();
    signature->References().AddReference("#MsgOperation");
    signature->References().AddReference("#MsgBody");
    sender.OnGetSigningCertificate = [own](kx::TkxSoapMessage&, kx::TkxXmlKeyInfo*,
                                           kx::TkxCertificate*& ACertificate,
                                           kx::TkxCertificateList&, bool&) { ACertificate = own; };
    sender.SignMessage();
    const std::string signedText = sender.RequestSource().Text();
    std::cout << "--- signed\n" << signedText;

    // 2. Verify as the receiver: the signer's certificate comes from the binary security token.
    kx::TkxSoapMessage receiver;
    Load(receiver, signedText);
    receiver.VerifyMessage();
    std::cout << "--- verified: signed by "
              << receiver.SignerCertificates().Items(0).SubjectDisplayName() << "\n";

    // 3. Encrypt the Body's content for the recipient (here the same certificate).
    kx::TkxSoapMessage encrypting;
    Load(encrypting, signedText);
    encrypting.EncryptedKey().References().AddReference("#MsgBody");
    encrypting.AddressBookStore().ImportFromFile(argv[1], argv[2]);
    encrypting.EncryptMessage();
    const std::string encryptedText = encrypting.RequestSource().Text();
    std::cout << "--- encrypted\n" << encryptedText;

    // 4. Decrypt with the recipient's private key, supplied through the event.
    kx::TkxSoapMessage decrypting;
    Load(decrypting, encryptedText);
    decrypting.OnGetEncryptionCertificate =
        [own](kx::TkxSoapMessage&, kx::TkxXmlKeyInfo*, kx::TkxCertificate*& ACertificate,
              kx::TkxCertificateList&, std::string&, kx::TkxCertificateStoreLocation&,
              bool&) { ACertificate = own; };
    decrypting.DecryptMessage();
    const std::string decryptedText = decrypting.RequestSource().Text();
    std::cout << "--- decrypted\n" << decryptedText;
    if (decryptedText.find("<TestData>data</TestData>") == std::string::npos) {
      std::cerr << "the decrypted Body differs from the original\n";
      return 1;
    }
    // The decrypted message still carries the signature over the original content.
    Load(receiver, decryptedText);
    receiver.VerifyMessage();
    std::cout << "--- decrypted message verified\n";
    return 0;
  } catch (const kx::Exception& e) {
    std::cerr << e.Message() << "\n";
    return 1;
  }
}
