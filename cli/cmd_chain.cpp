// kxsoap chain: the certificate chain of a PKCS #12 file's first certificate, or of a PEM or DER
// certificate, with trust statuses.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliFiles.h>
#include <kxsoap/cli/kxCliJson.h>
#include <kxsoap/cli/kxCliKeys.h>
#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/crypto/kxCertificate.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/crypto/kxCryptAPI.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <ostream>
#include <string>
#include <vector>

namespace kx::cli {
namespace {

std::string Hex32(uint32_t Value) { return "0x" + IntToHex(Value, 8); }

struct TStatusWord {
  uint32_t Bit;
  const char* Word;
};

// The trust status bits by the words the output gives them, in bit order.
constexpr TStatusWord kErrorWords[] = {
    {CERT_TRUST_IS_NOT_TIME_VALID, "not-time-valid"},
    {CERT_TRUST_IS_REVOKED, "revoked"},
    {CERT_TRUST_IS_NOT_SIGNATURE_VALID, "not-signature-valid"},
    {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, "not-valid-for-usage"},
    {CERT_TRUST_IS_UNTRUSTED_ROOT, "untrusted-root"},
    {CERT_TRUST_REVOCATION_STATUS_UNKNOWN, "revocation-status-unknown"},
    {CERT_TRUST_IS_CYCLIC, "cyclic"},
    {CERT_TRUST_INVALID_EXTENSION, "invalid-extension"},
    {CERT_TRUST_INVALID_POLICY_CONSTRAINTS, "invalid-policy-constraints"},
    {CERT_TRUST_INVALID_BASIC_CONSTRAINTS, "invalid-basic-constraints"},
    {CERT_TRUST_INVALID_NAME_CONSTRAINTS, "invalid-name-constraints"},
    {CERT_TRUST_IS_PARTIAL_CHAIN, "partial-chain"},
    {CERT_TRUST_IS_OFFLINE_REVOCATION, "offline-revocation"},
};
constexpr TStatusWord kInfoWords[] = {
    {CERT_TRUST_HAS_EXACT_MATCH_ISSUER, "exact-match-issuer"},
    {CERT_TRUST_HAS_KEY_MATCH_ISSUER, "key-match-issuer"},
    {CERT_TRUST_HAS_NAME_MATCH_ISSUER, "name-match-issuer"},
    {CERT_TRUST_IS_SELF_SIGNED, "self-signed"},
    {CERT_TRUST_HAS_PREFERRED_ISSUER, "preferred-issuer"},
    {CERT_TRUST_IS_PEER_TRUSTED, "peer-trusted"},
};

// The words of the bits set in Status; a bit without a word is given as its hex value.
template <size_t N>
std::vector<std::string> StatusWords(uint32_t Status, const TStatusWord (&Words)[N]) {
  std::vector<std::string> words;
  for (const TStatusWord& w : Words) {
    if (Status & w.Bit) words.emplace_back(w.Word);
    Status &= ~w.Bit;
  }
  for (uint32_t bit = 1; Status; bit <<= 1) {
    if (Status & bit) words.push_back(Hex32(bit));
    Status &= ~bit;
  }
  return words;
}

// Words separated by ", "; "none" for no bit.
std::string JoinWords(const std::vector<std::string>& Words) {
  std::string text;
  for (const std::string& w : Words) text += (text.empty() ? "" : ", ") + w;
  return text.empty() ? "none" : text;
}

// One status as JSON members: Name the hex value, Name + "Words" the words.
void StatusMembers(TCliJsonWriter& Json, const std::string& Name, uint32_t Status,
                   const std::vector<std::string>& Words) {
  Json.Member(Name, Hex32(Status));
  Json.Member(Name + "Words", Words);
}

int RunChain(TCliArgs& Args, TCliIO& IO) {
  std::string p12 = Args.Value("p12");
  const std::string cert = Args.Value("cert");
  const std::string chainFile = Args.Value("chain");
  if (!p12.empty() && !cert.empty())
    throw ECliUsageError("give --p12 FILE or --cert FILE, not both");
  if (p12.empty() && cert.empty()) throw ECliUsageError("--p12 FILE is required");
  if (!chainFile.empty() && cert.empty())
    throw ECliUsageError("--chain FILE goes with --cert FILE");
  std::string password = p12.empty() ? std::string() : ReadSecret(Args, cliopt::Password(), IO);
  const bool json = Args.Has("json");
  Args.CheckAllUsed();

  TkxCertificateStore store;
  if (!p12.empty()) {
    LoadP12Certificate(IO, p12, password, store, ": give it as --cert");
  } else {
    LoadCertificateFile(IO, "cert", cert, store, chainFile);
  }
  TkxCertificate& end = store.Items().Items(0);

  struct TElement {
    uint32_t Error, Info;
  };
  std::vector<TElement> statuses;
  store.OnCertificateVerified = [&statuses](TkxCertificateStore&, TkxCertificate&, uint32_t Error,
                                            uint32_t Info) {
    statuses.push_back({Error, Info});
  };
  TkxCertificateList chain(true);
  TkxCertificateChainStatus overall =
      store.BuildCertificateChain(end.Context()->hCertStore, end, chain);
  const bool trusted = overall.TrustErrorStatus == CERT_TRUST_NO_ERROR;

  if (json) {
    TCliJsonWriter out(IO.Out);
    out.BeginObject();
    out.Key("certificates");
    out.BeginArray();
    for (int i = 0; i < chain.Count(); ++i) {
      const TkxCertificate& c = chain.Items(i);
      const TElement& s = statuses[static_cast<size_t>(i)];
      out.BeginObject();
      out.Member("subjectDisplayName", c.SubjectDisplayName());
      out.Member("subject", c.GetSubjectName(false));
      out.Member("thumbprint", c.Thumbprint());
      StatusMembers(out, "trustErrorStatus", s.Error, StatusWords(s.Error, kErrorWords));
      StatusMembers(out, "trustInfoStatus", s.Info, StatusWords(s.Info, kInfoWords));
      out.EndObject();
    }
    out.EndArray();
    StatusMembers(out, "trustErrorStatus", overall.TrustErrorStatus,
                  StatusWords(overall.TrustErrorStatus, kErrorWords));
    StatusMembers(out, "trustInfoStatus", overall.TrustInfoStatus,
                  StatusWords(overall.TrustInfoStatus, kInfoWords));
    out.Member("trusted", trusted);
    out.EndObject();
    out.Finish();
    return trusted ? ecSuccess : ecNotTrusted;
  }

  for (int i = 0; i < chain.Count(); ++i) {
    const TkxCertificate& c = chain.Items(i);
    const TElement& s = statuses[static_cast<size_t>(i)];
    IO.Out << "Certificate: " << c.SubjectDisplayName() << "\n"
           << "Subject: " << c.GetSubjectName(false) << "\n"
           << "Thumbprint: " << c.Thumbprint() << "\n"
           << "TrustErrorStatus: " << Hex32(s.Error) << "\n"
           << "TrustErrors: " << JoinWords(StatusWords(s.Error, kErrorWords)) << "\n"
           << "TrustInfoStatus: " << Hex32(s.Info) << "\n"
           << "TrustInfo: " << JoinWords(StatusWords(s.Info, kInfoWords)) << "\n\n";
  }
  IO.Out << "ChainTrustErrorStatus: " << Hex32(overall.TrustErrorStatus) << "\n"
         << "ChainTrustErrors: " << JoinWords(StatusWords(overall.TrustErrorStatus, kErrorWords))
         << "\n"
         << "ChainTrustInfoStatus: " << Hex32(overall.TrustInfoStatus) << "\n"
         << "ChainTrustInfo: " << JoinWords(StatusWords(overall.TrustInfoStatus, kInfoWords))
         << "\n"
         << "Chain: " << (trusted ? "trusted" : "not trusted") << "\n";
  return trusted ? ecSuccess : ecNotTrusted;
}

TCliCommandRegistration Registration({
    "chain",
    "print the certificate chain of a PKCS #12 file or a certificate with trust statuses",
    "kxsoap chain --p12 FILE (--password-env VAR | --password-file FILE) [--json]\n"
    "       kxsoap chain --cert FILE [--chain FILE] [--json]",
    "Builds the chain of the file's first certificate (the one with the private key) from the\n"
    "file's certificates (and those of --chain) and the system trust store, and prints it root\n"
    "first: for each certificate its display name, subject, thumbprint and its trust error and\n"
    "info status (hexadecimal, CryptoAPI trust status bits, and as words), then the chain's\n"
    "overall statuses and whether the chain is trusted (no trust error bit).\n",
    {
        cliopt::P12().WithHelp("the PKCS #12 file"),
        cliopt::Cert().WithHelp("the certificate (PEM, the first of the file, or DER), instead of "
                                "--p12; the file's other certificates may be in the chain"),
        cliopt::Chain().WithHelp("further certificates the chain may take (PEM or DER)"),
        cliopt::SecretEnv(cliopt::Password(), "the PKCS #12 password"),
        cliopt::SecretFile(cliopt::Password(), "the PKCS #12 password"),
        FlagOption("json", "print the chain as one JSON object (see below)"),
    },
    "Status words: errors not-time-valid, revoked, not-signature-valid, not-valid-for-usage,\n"
    "untrusted-root, revocation-status-unknown, cyclic, invalid-extension,\n"
    "invalid-policy-constraints, invalid-basic-constraints, invalid-name-constraints,\n"
    "partial-chain, offline-revocation; info exact-match-issuer, key-match-issuer,\n"
    "name-match-issuer, self-signed, preferred-issuer, peer-trusted. A bit without a word is\n"
    "given as its hexadecimal value; \"none\" stands for no bit.\n"
    "\n"
    "--json prints an object: \"certificates\", an array root first, each with\n"
    "\"subjectDisplayName\", \"subject\", \"thumbprint\", \"trustErrorStatus\" and\n"
    "\"trustInfoStatus\" (hexadecimal strings) and \"trustErrorStatusWords\" and\n"
    "\"trustInfoStatusWords\" (arrays of the words); then the chain's \"trustErrorStatus\",\n"
    "\"trustErrorStatusWords\", \"trustInfoStatus\", \"trustInfoStatusWords\" and \"trusted\"\n"
    "(true or false).\n"
    "\n"
    "Exit codes: 0 the chain is trusted; 1 the file cannot be read or imported; 2 wrong\n"
    "options; 3 the chain is not trusted (a trust error bit is set).\n",
    RunChain,
});

}  // namespace
}  // namespace kx::cli
