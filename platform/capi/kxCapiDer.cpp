// DER reading and writing, caller-buffer structures and X.500 name decoding.
#include <kxsoap/platform/capi/kxCapiDer.h>

#include <openssl/x509.h>

namespace kx::capi {

bool DerReader::Next(DerItem& item) {
  const uint8_t* p = FPos;
  if (FEnd - p < 2) return false;
  const uint8_t t = *p++;
  if ((t & 0x1F) == 0x1F) return false;  // high tag numbers are not used by these structures
  size_t len = *p++;
  if (len & 0x80) {
    const size_t count = len & 0x7F;
    if (count == 0 || count > 4 || static_cast<size_t>(FEnd - p) < count) return false;
    len = 0;
    for (size_t i = 0; i < count; ++i) len = (len << 8) | *p++;
  }
  if (static_cast<size_t>(FEnd - p) < len) return false;
  item.Tag = t;
  item.Data = p;
  item.Len = len;
  item.Raw = FPos;
  item.RawLen = static_cast<size_t>(p + len - FPos);
  FPos = p + len;
  return true;
}

std::string OidToText(const uint8_t* p, size_t n) {
  if (n == 0 || (p[n - 1] & 0x80)) return {};
  std::string out;
  uint64_t v = 0;
  bool first = true;
  for (size_t i = 0; i < n; ++i) {
    if (v == 0 && p[i] == 0x80) return {};  // non-minimal encoding
    if (v > (UINT64_MAX >> 7)) return {};
    v = (v << 7) | (p[i] & 0x7F);
    if (p[i] & 0x80) continue;
    if (first) {
      const uint64_t arc1 = v < 40 ? 0 : v < 80 ? 1 : 2;
      out = std::to_string(arc1);
      out += '.';
      out += std::to_string(v - arc1 * 40);
      first = false;
    } else {
      out += '.';
      out += std::to_string(v);
    }
    v = 0;
  }
  return out;
}

Bytes OidFromText(const std::string& text) {
  std::vector<uint64_t> arcs;
  uint64_t v = 0;
  bool digit = false;
  for (char c : text + ".") {
    if (c >= '0' && c <= '9') {
      if (v > UINT64_MAX / 10 - 9) return {};
      v = v * 10 + static_cast<uint64_t>(c - '0');
      digit = true;
    } else if (c == '.' && digit) {
      arcs.push_back(v);
      v = 0;
      digit = false;
    } else {
      return {};
    }
  }
  if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) return {};
  Bytes out;
  auto put = [&out](uint64_t x) {
    uint8_t tmp[10];
    int n = 0;
    do {
      tmp[n++] = static_cast<uint8_t>(x & 0x7F);
      x >>= 7;
    } while (x);
    while (n > 1) out.push_back(tmp[--n] | 0x80);
    out.push_back(tmp[0]);
  };
  put(arcs[0] * 40 + arcs[1]);
  for (size_t i = 2; i < arcs.size(); ++i) put(arcs[i]);
  return out;
}

void AppendTlv(Bytes& out, uint8_t tagByte, const uint8_t* content, size_t n) {
  out.push_back(tagByte);
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else {
    uint8_t tmp[8];
    int count = 0;
    for (size_t x = n; x; x >>= 8) tmp[count++] = static_cast<uint8_t>(x);
    out.push_back(static_cast<uint8_t>(0x80 | count));
    while (count) out.push_back(tmp[--count]);
  }
  out.insert(out.end(), content, content + n);
}

size_t BlobBuilder::Alloc(size_t size, size_t align) {
  size_t off = (FImage.size() + align - 1) / align * align;
  FImage.resize(off + size, 0);
  return off;
}

size_t BlobBuilder::AddBytes(const void* p, size_t n, size_t align) {
  size_t off = Alloc(n, align);
  if (n) std::memcpy(FImage.data() + off, p, n);
  return off;
}

size_t BlobBuilder::AddString(const std::string& s) { return AddBytes(s.c_str(), s.size() + 1); }

size_t BlobBuilder::AddWString(const std::u16string& s) {
  return AddBytes(s.c_str(), (s.size() + 1) * sizeof(char16_t), alignof(char16_t));
}

BOOL BlobBuilder::Emit(void* dest, DWORD* destSize) const {
  if (!ReturnBytes(FImage.data(), FImage.size(), dest, destSize)) return FALSE;
  if (!dest) return TRUE;
  auto* base = static_cast<uint8_t*>(dest);
  for (const auto& [field, target] : FLinks) {
    uint8_t* ptr = base + target;
    std::memcpy(base + field, &ptr, sizeof ptr);
  }
  return TRUE;
}

bool ParseName(const uint8_t* p, size_t n, ParsedName& name) {
  name.clear();
  DerReader top(p, n);
  DerItem seq;
  if (!top.Next(seq) || seq.Tag != tag::Sequence || !top.AtEnd()) return false;
  DerReader rdns(seq);
  while (!rdns.AtEnd()) {
    DerItem set;
    if (!rdns.Next(set) || set.Tag != tag::Set) return false;
    std::vector<NameAttribute> rdn;
    DerReader attrs(set);
    while (!attrs.AtEnd()) {
      DerItem atv, oid, value;
      if (!attrs.Next(atv) || atv.Tag != tag::Sequence) return false;
      DerReader parts(atv);
      if (!parts.Next(oid) || oid.Tag != tag::Oid || !parts.Next(value) || !parts.AtEnd())
        return false;
      NameAttribute a;
      a.Oid = OidToText(oid.Data, oid.Len);
      if (a.Oid.empty()) return false;
      a.Tag = value.Tag;
      a.Value.assign(value.Data, value.Data + value.Len);
      a.Raw.assign(value.Raw, value.Raw + value.RawLen);
      rdn.push_back(std::move(a));
    }
    name.push_back(std::move(rdn));
  }
  return true;
}

std::u16string NameValueText(const NameAttribute& a) {
  const uint8_t* p = a.Value.data();
  const size_t n = a.Value.size();
  switch (a.Tag) {
    case tag::Utf8String:
      return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(p), n));
    case tag::BmpString: {
      std::u16string out;
      for (size_t i = 0; i + 1 < n; i += 2)
        out.push_back(static_cast<char16_t>((p[i] << 8) | p[i + 1]));
      return out;
    }
    case tag::UniversalString: {
      std::u16string out;
      for (size_t i = 0; i + 3 < n; i += 4) {
        uint32_t cp = (uint32_t{p[i]} << 24) | (uint32_t{p[i + 1]} << 16) |
                      (uint32_t{p[i + 2]} << 8) | p[i + 3];
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        if (cp >= 0x10000) {
          cp -= 0x10000;
          out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
          out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
          out.push_back(static_cast<char16_t>(cp));
        }
      }
      return out;
    }
    case tag::NumericString:
    case tag::PrintableString:
    case tag::TeletexString:
    case tag::VideotexString:
    case tag::Ia5String:
    case tag::GraphicString:
    case tag::VisibleString:
    case tag::GeneralString:
      return Latin1ToUtf16(p, n);
    default: {
      std::string hex(1, '#');
      hex += HexUpper(a.Raw.data(), a.Raw.size());
      return Utf8ToUtf16(hex);
    }
  }
}

Bytes PublicKeyInfoDer(const CERT_PUBLIC_KEY_INFO* info) {
  if (!info || !info->Algorithm.pszObjId) return {};
  if ((info->Algorithm.Parameters.cbData && !info->Algorithm.Parameters.pbData) ||
      (info->PublicKey.cbData && !info->PublicKey.pbData) || info->PublicKey.cUnusedBits > 7) {
    return {};
  }
  const Bytes oid = OidFromText(info->Algorithm.pszObjId);
  if (oid.empty()) return {};
  Bytes alg;
  AppendTlv(alg, tag::Oid, oid.data(), oid.size());
  alg.insert(alg.end(), info->Algorithm.Parameters.pbData,
             info->Algorithm.Parameters.pbData + info->Algorithm.Parameters.cbData);
  Bytes bits{static_cast<uint8_t>(info->PublicKey.cUnusedBits)};
  bits.insert(bits.end(), info->PublicKey.pbData, info->PublicKey.pbData + info->PublicKey.cbData);
  Bytes body;
  AppendTlv(body, tag::Sequence, alg.data(), alg.size());
  AppendTlv(body, tag::BitString, bits.data(), bits.size());
  Bytes spki;
  AppendTlv(spki, tag::Sequence, body.data(), body.size());
  return spki;
}

PKeyPtr PublicKeyFromDer(const Bytes& spki) {
  if (spki.empty() || spki.size() > 0x7FFFFFFF) return nullptr;
  const unsigned char* q = spki.data();
  return PKeyPtr(d2i_PUBKEY_ex(nullptr, &q, static_cast<long>(spki.size()), LibCtx(), nullptr));
}

PKeyPtr PublicKeyFromInfo(const CERT_PUBLIC_KEY_INFO* info) {
  return PublicKeyFromDer(PublicKeyInfoDer(info));
}

}  // namespace kx::capi
