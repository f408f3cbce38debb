// Small DER reader and writer, the builder of caller-buffer structures, and the decoding of
// X.500 names shared by the decode and name functions of the provider library.
#pragma once

#include <kxsoap/platform/capi/kxCapiInternal.h>

#include <cstring>
#include <string>
#include <vector>

namespace kx::capi {

// DER tags used here.
namespace tag {
constexpr uint8_t Boolean = 0x01, Integer = 0x02, BitString = 0x03, OctetString = 0x04, Null = 0x05,
                  Oid = 0x06, Utf8String = 0x0C, NumericString = 0x12, PrintableString = 0x13,
                  TeletexString = 0x14, VideotexString = 0x15, Ia5String = 0x16,
                  GraphicString = 0x19, VisibleString = 0x1A, GeneralString = 0x1B,
                  UniversalString = 0x1C, BmpString = 0x1E, Sequence = 0x30, Set = 0x31;
}

// One TLV: its tag byte, its content, and the whole encoding.
struct DerItem {
  uint8_t Tag = 0;
  const uint8_t* Data = nullptr;
  size_t Len = 0;
  const uint8_t* Raw = nullptr;
  size_t RawLen = 0;
};

// Reads consecutive TLVs from a buffer: definite lengths, low tag numbers only.
class DerReader {
 public:
  DerReader(const uint8_t* p, size_t n) : FPos(p), FEnd(p + n) {}
  explicit DerReader(const DerItem& constructed) : DerReader(constructed.Data, constructed.Len) {}
  bool Next(DerItem& item);
  bool AtEnd() const { return FPos == FEnd; }

 private:
  const uint8_t* FPos;
  const uint8_t* FEnd;
};

// Dotted text of an OID's content bytes; empty when malformed.
std::string OidToText(const uint8_t* p, size_t n);
// Content bytes of a dotted OID; empty when malformed.
Bytes OidFromText(const std::string& text);
// Appends a TLV to out.
void AppendTlv(Bytes& out, uint8_t tagByte, const uint8_t* content, size_t n);

// Builds a structure with embedded pointers in a flat byte image and copies it to the caller's
// buffer, where the pointers are made to point into that buffer (size-query rule included).
class BlobBuilder {
 public:
  size_t Alloc(size_t size, size_t align = 8);
  size_t AddBytes(const void* p, size_t n, size_t align = 1);
  size_t AddString(const std::string& s);      // with its terminator
  size_t AddWString(const std::u16string& s);  // with its terminator
  template <class T>
  void Put(size_t offset, const T& value) {
    std::memcpy(FImage.data() + offset, &value, sizeof(T));
  }
  // The pointer at fieldOffset is to point at targetOffset.
  void Link(size_t fieldOffset, size_t targetOffset) {
    FLinks.push_back({fieldOffset, targetOffset});
  }
  BOOL Emit(void* dest, DWORD* destSize) const;

 private:
  Bytes FImage;
  std::vector<std::pair<size_t, size_t>> FLinks;
};

// An X.500 name: relative distinguished names in encoded order, each a list of attributes.
struct NameAttribute {
  std::string Oid;
  uint8_t Tag = 0;
  Bytes Value;  // the content bytes of the value
  Bytes Raw;    // the whole DER of the value
};
using ParsedName = std::vector<std::vector<NameAttribute>>;
bool ParseName(const uint8_t* p, size_t n, ParsedName& name);
// Text of an attribute value as UTF-16 (string types decoded; others "#" and hex of the DER).
std::u16string NameValueText(const NameAttribute& a);

// The DER encoding of a subject public key info structure; empty when it is malformed.
Bytes PublicKeyInfoDer(const CERT_PUBLIC_KEY_INFO* info);
// The public key of a DER subject public key info, or null.
PKeyPtr PublicKeyFromDer(const Bytes& spki);
// The public key described by a subject public key info, or null.
PKeyPtr PublicKeyFromInfo(const CERT_PUBLIC_KEY_INFO* info);

}  // namespace kx::capi
