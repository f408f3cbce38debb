// Small text helpers of the runtime.
#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>

#include <climits>

namespace kx {

std::string IntToStr(int64_t Value) { return std::to_string(Value); }

bool TryStrToInt64(const std::string& S, int64_t& Value) {
  std::string t = Trim(S);
  if (t.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (t[i] == '+' || t[i] == '-') negative = t[i++] == '-';
  int base = 10;
  if (i < t.size() && t[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= t.size()) return false;
  unsigned __int128 acc = 0;
  for (; i < t.size(); ++i) {
    int d;
    char c = t[i];
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    acc = acc * base + d;
    if (acc > static_cast<unsigned __int128>(INT64_MAX) + 1) return false;
  }
  if (!negative && acc > static_cast<unsigned __int128>(INT64_MAX)) return false;
  Value = negative ? static_cast<int64_t>(-static_cast<__int128>(acc)) : static_cast<int64_t>(acc);
  return true;
}

bool TryStrToInt(const std::string& S, int32_t& Value) {
  int64_t v;
  if (!TryStrToInt64(S, v) || v < INT32_MIN || v > INT32_MAX) return false;
  Value = static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt(const std::string& S) {
  int32_t v;
  if (!TryStrToInt(S, v)) Raise(rtl_err::InvalidInteger, S);
  return v;
}

int64_t StrToInt64(const std::string& S) {
  int64_t v;
  if (!TryStrToInt64(S, v)) Raise(rtl_err::InvalidInteger, S);
  return v;
}

int32_t StrToIntDef(const std::string& S, int32_t Default) {
  int32_t v;
  return TryStrToInt(S, v) ? v : Default;
}

std::string IntToHex(uint64_t Value, int Digits) {
  static const char* hex = "0123456789ABCDEF";
  std::string r;
  do {
    r.insert(r.begin(), hex[Value & 0xF]);
    Value >>= 4;
  } while (Value != 0);
  while (static_cast<int>(r.size()) < Digits) r.insert(r.begin(), '0');
  return r;
}

std::string UpperCase(const std::string& S) {
  std::string r = S;
  for (char& c : r) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return r;
}

std::string LowerCase(const std::string& S) {
  std::string r = S;
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return r;
}

namespace {
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

std::string TrimLeft(const std::string& S) {
  size_t i = 0;
  while (i < S.size() && IsBlank(S[i])) ++i;
  return S.substr(i);
}

std::string TrimRight(const std::string& S) {
  size_t n = S.size();
  while (n > 0 && IsBlank(S[n - 1])) --n;
  return S.substr(0, n);
}

std::string Trim(const std::string& S) { return TrimLeft(TrimRight(S)); }

int CompareStr(const std::string& A, const std::string& B) {
  int c = A.compare(B);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int CompareText(const std::string& A, const std::string& B) {
  size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(A[i]), b = static_cast<unsigned char>(B[i]);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
    if (a != b) return a < b ? -1 : 1;
  }
  return A.size() < B.size() ? -1 : A.size() > B.size() ? 1 : 0;
}

bool SameText(const std::string& A, const std::string& B) {
  return A.size() == B.size() && CompareText(A, B) == 0;
}

bool StartsText(const std::string& Prefix, const std::string& S) {
  return S.size() >= Prefix.size() && SameText(S.substr(0, Prefix.size()), Prefix);
}

std::string ReplaceAll(const std::string& S, const std::string& From, const std::string& To) {
  if (From.empty()) return S;
  std::string r;
  size_t pos = 0;
  for (;;) {
    size_t hit = S.find(From, pos);
    if (hit == std::string::npos) break;
    r.append(S, pos, hit - pos);
    r += To;
    pos = hit + From.size();
  }
  r.append(S, pos, std::string::npos);
  return r;
}

}  // namespace kx
