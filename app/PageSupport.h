// What the workbench's pages share: the short algorithm names of the command-line tool, error
// texts with their context, a key chooser (PKCS #12 file, or key and certificate files), a trust
// chooser for received signatures, and the loading of key and certificate files.
#pragma once

#include <kxsoap/xmlsec/kxXmlAlgorithmNames.h>

#include <QString>
#include <QWidget>

#include <exception>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;

namespace kx {

class TStringList;
class TkxCertificate;
class TkxCertificateStore;
class TkxTrustPolicy;

// A short name and the URI it stands for (the tables are the library's: kxXmlAlgorithmNames.h).
using TAlgorithmName = TkxAlgorithmName;
// Fills Combo with the names of Names (each item's data is its URI) and selects Selected.
void FillAlgorithmCombo(QComboBox& Combo, const std::vector<TAlgorithmName>& Names,
                        const char* Selected);

// The lines of List joined with line feeds, as a text box shows them.
std::string JoinLines(const TStringList& List);

// An error as the user reads it: the message, and ": " and its context when it has one.
QString ErrorText(const std::exception& Error);

// Where a key with its certificate comes from.
struct TKeySource {
  enum TForm { None, Pkcs12, KeyFiles };
  TForm Form = None;
  std::string P12File;  // Pkcs12
  std::string KeyFile;  // KeyFiles: the private key (PEM or DER) and its certificate
  std::string CertFile;
  std::string Password;  // of the PKCS #12 file or of an encrypted key
};

// Imports the key's files into Store (exportable) and returns the certificate with the private
// key. @throws EFOpenError, EkxCryptError; Exception when a PKCS #12 file holds no private key.
TkxCertificate& LoadKeyCertificate(const TKeySource& Source, TkxCertificateStore& Store);
// Imports a certificate file into Store and returns its first certificate: PEM or DER, or a
// PKCS #12 file (opened with Password). @throws EFOpenError, EkxCryptError, Exception.
TkxCertificate& LoadCertificateFile(const std::string& FileName, const std::string& Password,
                                    TkxCertificateStore& Store);

// The key chooser: a form (optionally a first "none" entry with the caller's caption), the
// PKCS #12 file or the key and certificate files, and the password.
class TKeySourceFields : public QWidget {
  Q_OBJECT
 public:
  explicit TKeySourceFields(const QString& NoneCaption = QString(), QWidget* Parent = nullptr);
  TKeySource Source() const;

  QComboBox* cbxForm = nullptr;
  QLineEdit* edtP12File = nullptr;
  QLineEdit* edtKeyFile = nullptr;
  QLineEdit* edtCertFile = nullptr;
  QLineEdit* edtPassword = nullptr;

 private:
  void FormChanged();
  bool FHasNone = false;
};

// Who received signatures are trusted from.
struct TTrustChoice {
  enum TForm { None, CaFile, PinnedCertificate, SystemStore };
  TForm Form = None;
  std::string File;  // CaFile, PinnedCertificate (PEM or DER)
};

// A trust choice made ready for a verification: the policy, and the pinned certificate that
// every signature must verify with (nullptr unless pinned).
struct TPreparedTrust {
  bool Given = false;
  TkxCertificate* Pinned = nullptr;
};
// Fills Policy from Choice, importing a pinned certificate into Store.
// @throws EFOpenError, EkxCryptError naming the file.
TPreparedTrust PrepareTrust(const TTrustChoice& Choice, TkxTrustPolicy& Policy,
                            TkxCertificateStore& Store);

// The trust chooser: a form and the file of a CA or pinned certificate.
class TTrustFields : public QWidget {
  Q_OBJECT
 public:
  explicit TTrustFields(const QString& NoneCaption, QWidget* Parent = nullptr);
  TTrustChoice Choice() const;

  QComboBox* cbxTrust = nullptr;
  QLineEdit* edtTrustFile = nullptr;

 private:
  void FormChanged();
};

}  // namespace kx
