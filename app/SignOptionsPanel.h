// The options of the Sign page: signature and digest methods, how the key info names the
// signer, the Security header's timestamp and username token, WS-Addressing headers, what is
// signed besides the listed Ids, and the signer's key from key and certificate files.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace kx {

class TkxCertificate;
class TkxCertificateStore;
class TkxSoapMessage;
class TkxSoapSignatureInfo;
class TKeySourceFields;

// A panel whose untouched options are those of the workbench's stored settings (rsa-sha1, sha1,
// the certificate as a binary security token, nothing signed but the listed Ids), so that
// applying it unchanged leaves the Sign flow as it is.
class TSignOptionsPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TSignOptionsPanel(QWidget* Parent = nullptr);

  // Writes the options into Message (its envelope loaded) and Info (a signature of Message with
  // the listed references): methods, key info, timestamp, username token, addressing headers and
  // the references they add; the digest method goes to every reference. Options turned off
  // again take back what an earlier Apply wrote. @throws Exception for an addressing line that
  // is not NAME=VALUE.
  void Apply(TkxSoapMessage& Message, TkxSoapSignatureInfo& Info);
  // Whether the signer's key comes from the panel's files instead of the Sign page's PKCS #12.
  bool UsesOwnKey() const;
  // Imports the panel's key files into Store; the certificate with the private key.
  TkxCertificate& LoadSigner(TkxCertificateStore& Store) const;

  QComboBox* cbxSignatureMethod = nullptr;
  QComboBox* cbxDigestMethod = nullptr;
  QComboBox* cbxKeyReference = nullptr;
  QCheckBox* chkTimestamp = nullptr;
  QSpinBox* spnTimestampTtl = nullptr;
  QCheckBox* chkSignTimestamp = nullptr;
  QCheckBox* chkUsernameToken = nullptr;
  QLineEdit* edtUserName = nullptr;
  QLineEdit* edtUserPassword = nullptr;
  QCheckBox* chkPasswordDigest = nullptr;
  QPlainTextEdit* memAddressing = nullptr;
  QCheckBox* chkSignAddressing = nullptr;
  QCheckBox* chkSignBody = nullptr;
  TKeySourceFields* Key = nullptr;

 private:
  bool FWroteAddressing = false;
  bool FSetBodyId = false;
};

}  // namespace kx
