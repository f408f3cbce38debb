// Key and certificate files: PEM blocks, the kind of a file, and the certificates it holds.
#include <kxsoap/crypto/kxCryptFiles.h>

#include <kxsoap/crypto/kxCryptUtils.h>
#include <kxsoap/text/kxEncoder.h>

#include <cstdint>

namespace kx {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kDashes = "-----";

// ---- DER: just enough structure to tell the kinds apart ----

constexpr uint8_t kInteger = 0x02, kBitString = 0x03, kOctetString = 0x04, kOid = 0x06,
                  kSequence = 0x30;

// One definite-length element of DER data.
struct TDerItem {
  uint8_t Tag = 0;
  std::string_view Content;
};

// Reads the element at the front of Data and moves Data past it; false when it does not fit.
bool ReadDer(std::string_view& Data, TDerItem& Item) {
  if (Data.size() < 2) return false;
  Item.Tag = static_cast<uint8_t>(Data[0]);
  size_t length = static_cast<uint8_t>(Data[1]);
  size_t header = 2;
  if (length & 0x80) {
    const size_t count = length & 0x7F;
    if (count == 0 || count > 4 || Data.size() < 2 + count) return false;
    length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<uint8_t>(Data[2 + i]);
    header += count;
  }
  if (Data.size() - header < length) return false;
  Item.Content = Data.substr(header, length);
  Data.remove_prefix(header + length);
  return true;
}

// The tags of the first elements of a SEQUENCE that makes up the whole of Data (at most Max).
std::vector<TDerItem> SequenceItems(std::string_view Data, size_t Max) {
  TDerItem outer;
  if (!ReadDer(Data, outer) || outer.Tag != kSequence || !Data.empty()) return {};
  std::vector<TDerItem> items;
  std::string_view rest = outer.Content;
  TDerItem item;
  while (items.size() < Max && ReadDer(rest, item)) items.push_back(item);
  return items;
}

bool IsSmallInteger(const TDerItem& Item, uint8_t Value) {
  return Item.Tag == kInteger && Item.Content.size() == 1 &&
         static_cast<uint8_t>(Item.Content[0]) == Value;
}

// Whether an AlgorithmIdentifier (SEQUENCE starting with an OID) is at hand.
bool IsAlgorithm(const TDerItem& Item) {
  std::string_view inner = Item.Content;
  TDerItem oid;
  return Item.Tag == kSequence && ReadDer(inner, oid) && oid.Tag == kOid;
}

TkxCryptFileKind DetectDer(std::string_view Data) {
  // PKCS #12 files written with indefinite lengths (BER) start with SEQUENCE, INTEGER 3.
  if (Data.size() > 5 && static_cast<uint8_t>(Data[0]) == kSequence &&
      static_cast<uint8_t>(Data[1]) == 0x80 &&
      Data.substr(2, 3) == std::string_view("\x02\x01\x03", 3))
    return TkxCryptFileKind::Pkcs12;
  const std::vector<TDerItem> items = SequenceItems(Data, 3);
  if (items.size() < 2) return TkxCryptFileKind::Unknown;
  const TDerItem& a = items[0];
  const TDerItem& b = items[1];
  if (IsSmallInteger(a, 3) && b.Tag == kSequence) return TkxCryptFileKind::Pkcs12;
  if ((IsSmallInteger(a, 0) || IsSmallInteger(a, 1)) && IsAlgorithm(b) && items.size() == 3 &&
      items[2].Tag == kOctetString)
    return TkxCryptFileKind::DerPkcs8Key;
  if (IsSmallInteger(a, 0) && b.Tag == kInteger) return TkxCryptFileKind::DerRsaKey;
  if (IsSmallInteger(a, 1) && b.Tag == kOctetString) return TkxCryptFileKind::DerEcKey;
  if (a.Tag == kSequence && IsAlgorithm(b) && items.size() == 3 && items[2].Tag == kBitString)
    return TkxCryptFileKind::DerCertificate;
  if (IsAlgorithm(a) && b.Tag == kOctetString && items.size() == 2)
    return TkxCryptFileKind::DerEncryptedPkcs8Key;
  return TkxCryptFileKind::Unknown;
}

// ---- PEM ----

bool IsBase64Char(char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '+' ||
         C == '/';
}

// The Base64 content of a block, white space removed; damaged content raises DamagedPem.
TkxByteArray DecodePemBody(std::string_view Body, const std::string& Label) {
  std::string text;
  text.reserve(Body.size());
  for (char c : Body) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    text += c;
  }
  size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  bool valid = !text.empty() && text.size() % 4 == 0;
  for (size_t i = 0; valid && i < text.size() - padding; ++i) valid = IsBase64Char(text[i]);
  if (!valid) Raise(crypt_err::DamagedPem, "the " + Label + " block is not Base64");
  return TkxEncoder::DecodeTextToBytes(text, cmBase64);
}

// The kind of one block.
TkxCryptFileKind BlockKind(const TkxPemBlock& Block) {
  const bool encrypted = Block.Headers.find("DEK-Info:") != std::string::npos;
  if (Block.Label == "CERTIFICATE" || Block.Label == "X509 CERTIFICATE")
    return TkxCryptFileKind::PemCertificate;
  if (Block.Label == "PRIVATE KEY") return TkxCryptFileKind::PemPkcs8Key;
  if (Block.Label == "ENCRYPTED PRIVATE KEY") return TkxCryptFileKind::PemEncryptedPkcs8Key;
  if (Block.Label == "RSA PRIVATE KEY")
    return encrypted ? TkxCryptFileKind::PemEncryptedRsaKey : TkxCryptFileKind::PemRsaKey;
  if (Block.Label == "EC PRIVATE KEY")
    return encrypted ? TkxCryptFileKind::PemEncryptedEcKey : TkxCryptFileKind::PemEcKey;
  if (Block.Label == "PUBLIC KEY" || Block.Label == "RSA PUBLIC KEY")
    return TkxCryptFileKind::PemPublicKey;
  return TkxCryptFileKind::PemOther;
}

// The block that decides a PEM file's kind: the first private key, else the first
// certificate, else the first block; null when there is none.
const TkxPemBlock* DecidingBlock(const std::vector<TkxPemBlock>& Blocks) {
  for (const TkxPemBlock& b : Blocks)
    if (IsPrivateKeyKind(BlockKind(b))) return &b;
  for (const TkxPemBlock& b : Blocks)
    if (IsCertificateKind(BlockKind(b))) return &b;
  return Blocks.empty() ? nullptr : &Blocks.front();
}

// The blocks of Data, or none when they are damaged (the detector never raises).
std::vector<TkxPemBlock> TryReadPemBlocks(std::string_view Data) {
  try {
    return ReadPemBlocks(Data);
  } catch (const EkxCryptError&) {
    return {};
  }
}

}  // namespace

bool IsPemData(std::string_view Data) { return Data.find(kBegin) != std::string_view::npos; }

std::vector<TkxPemBlock> ReadPemBlocks(std::string_view Data) {
  std::vector<TkxPemBlock> blocks;
  size_t pos = 0;
  while ((pos = Data.find(kBegin, pos)) != std::string_view::npos) {
    const size_t labelStart = pos + kBegin.size();
    const size_t labelEnd = Data.find(kDashes, labelStart);
    const size_t lineEnd = Data.find('\n', labelStart);
    if (labelEnd == std::string_view::npos ||
        (lineEnd != std::string_view::npos && lineEnd < labelEnd))
      Raise(crypt_err::DamagedPem, "a BEGIN line without its closing dashes");
    TkxPemBlock block;
    block.Label = std::string(Data.substr(labelStart, labelEnd - labelStart));
    const std::string endLine = "-----END " + block.Label + "-----";
    const size_t bodyStart = labelEnd + kDashes.size();
    const size_t end = Data.find(endLine, bodyStart);
    if (end == std::string_view::npos)
      Raise(crypt_err::DamagedPem, "the " + block.Label + " block has no END line");
    std::string_view body = Data.substr(bodyStart, end - bodyStart);
    if (body.substr(0, 2) == "\r\n") {
      body.remove_prefix(2);
    } else if (body.substr(0, 1) == "\n") {
      body.remove_prefix(1);
    }
    // Header lines ("Name: value") come first, ended by an empty line.
    if (body.find(':') != std::string_view::npos) {
      size_t blank = body.find("\n\n");
      size_t skip = 2;
      if (const size_t crlf = body.find("\r\n\r\n");
          crlf != std::string_view::npos && crlf < blank) {
        blank = crlf;
        skip = 4;
      }
      if (blank == std::string_view::npos)
        Raise(crypt_err::DamagedPem, "the " + block.Label + " block's headers do not end");
      block.Headers = std::string(body.substr(0, blank));
      body.remove_prefix(blank + skip);
    }
    block.Der = DecodePemBody(body, block.Label);
    block.Text = std::string(Data.substr(pos, end + endLine.size() - pos)) + "\n";
    blocks.push_back(std::move(block));
    pos = end + endLine.size();
  }
  return blocks;
}

TkxCryptFileKind DetectCryptFileKind(std::string_view Data) {
  if (!IsPemData(Data)) return DetectDer(Data);
  const std::vector<TkxPemBlock> blocks = TryReadPemBlocks(Data);
  const TkxPemBlock* block = DecidingBlock(blocks);
  return block ? BlockKind(*block) : TkxCryptFileKind::Unknown;
}

std::string DescribeCryptFile(std::string_view Data) {
  switch (DetectCryptFileKind(Data)) {
    case TkxCryptFileKind::Pkcs12:
      return "a PKCS #12 file";
    case TkxCryptFileKind::PemCertificate:
      return "a PEM certificate";
    case TkxCryptFileKind::DerCertificate:
      return "a DER certificate";
    case TkxCryptFileKind::PemPkcs8Key:
      return "a PEM private key (PKCS #8)";
    case TkxCryptFileKind::PemEncryptedPkcs8Key:
      return "a PEM private key (encrypted PKCS #8)";
    case TkxCryptFileKind::PemRsaKey:
      return "a PEM private key (RSA)";
    case TkxCryptFileKind::PemEncryptedRsaKey:
      return "a PEM private key (RSA, encrypted)";
    case TkxCryptFileKind::PemEcKey:
      return "a PEM private key (EC)";
    case TkxCryptFileKind::PemEncryptedEcKey:
      return "a PEM private key (EC, encrypted)";
    case TkxCryptFileKind::DerPkcs8Key:
      return "a DER private key (PKCS #8)";
    case TkxCryptFileKind::DerEncryptedPkcs8Key:
      return "a DER private key (encrypted PKCS #8)";
    case TkxCryptFileKind::DerRsaKey:
      return "a DER private key (RSA)";
    case TkxCryptFileKind::DerEcKey:
      return "a DER private key (EC)";
    case TkxCryptFileKind::PemPublicKey:
      return "a PEM public key";
    case TkxCryptFileKind::PemOther: {
      const std::vector<TkxPemBlock> blocks = TryReadPemBlocks(Data);
      return "PEM data of another kind ('" + blocks.front().Label + "')";
    }
    case TkxCryptFileKind::Unknown:
      break;
  }
  return IsPemData(Data) ? "damaged PEM data" : "data of an unknown kind";
}

bool IsPrivateKeyKind(TkxCryptFileKind Kind) {
  switch (Kind) {
    case TkxCryptFileKind::PemPkcs8Key:
    case TkxCryptFileKind::PemEncryptedPkcs8Key:
    case TkxCryptFileKind::PemRsaKey:
    case TkxCryptFileKind::PemEncryptedRsaKey:
    case TkxCryptFileKind::PemEcKey:
    case TkxCryptFileKind::PemEncryptedEcKey:
    case TkxCryptFileKind::DerPkcs8Key:
    case TkxCryptFileKind::DerEncryptedPkcs8Key:
    case TkxCryptFileKind::DerRsaKey:
    case TkxCryptFileKind::DerEcKey:
      return true;
    default:
      return false;
  }
}

bool IsEncryptedKeyKind(TkxCryptFileKind Kind) {
  return Kind == TkxCryptFileKind::PemEncryptedPkcs8Key ||
         Kind == TkxCryptFileKind::PemEncryptedRsaKey ||
         Kind == TkxCryptFileKind::PemEncryptedEcKey ||
         Kind == TkxCryptFileKind::DerEncryptedPkcs8Key;
}

bool IsCertificateKind(TkxCryptFileKind Kind) {
  return Kind == TkxCryptFileKind::PemCertificate || Kind == TkxCryptFileKind::DerCertificate;
}

std::vector<TkxByteArray> ReadCertificateData(std::string_view Data) {
  std::vector<TkxByteArray> certificates;
  if (IsPemData(Data)) {
    for (TkxPemBlock& block : ReadPemBlocks(Data)) {
      if (BlockKind(block) == TkxCryptFileKind::PemCertificate)
        certificates.push_back(std::move(block.Der));
    }
  } else if (const TkxCryptFileKind kind = DetectDer(Data);
             kind == TkxCryptFileKind::DerCertificate || kind == TkxCryptFileKind::Unknown) {
    // Data of no kind known here is left to the certificate decoder, whose error names it.
    certificates.emplace_back(Data.begin(), Data.end());
  }
  if (certificates.empty()) Raise(crypt_err::NotACertificate, DescribeCryptFile(Data));
  return certificates;
}

}  // namespace kx
