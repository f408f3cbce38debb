// Differential fuzzing of the big integers against OpenSSL's: the input's two halves are read
// as big-endian bytes (and their decimal texts read back), and the sum, product, quotient,
// remainder, shifts, comparison and radix texts must equal OpenSSL's. The serial-number texts
// convert to each other and back.
#include <kxsoap/crypto/kxBigInt.h>
#include <kxsoap/crypto/kxBigIntegerHelper.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace kx;

using Bn = std::unique_ptr<BIGNUM, void (*)(BIGNUM*)>;
using Ctx = std::unique_ptr<BN_CTX, void (*)(BN_CTX*)>;

Bn NewBn() { return Bn(BN_new(), BN_free); }

std::string Decimal(const BIGNUM* N) {
  char* text = BN_bn2dec(N);
  std::string out(text);
  OPENSSL_free(text);
  return out;
}

void Expect(const char* What, const TkxBigInt& Ours, const BIGNUM* Theirs) {
  const std::string ours = BigIntToString(Ours, 10);
  const std::string theirs = Decimal(Theirs);
  if (ours != theirs) {
    std::fprintf(stderr, "%s\nours:    %s\nopenssl: %s\n", What, ours.c_str(), theirs.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 2048) return 0;
  const size_t half = Size / 2;
  const TkxByteArray aBytes(Data, Data + half), bBytes(Data + half, Data + Size);
  const TkxBigInt a = BigIntFromBytes(aBytes), b = BigIntFromBytes(bBytes);
  Bn x = NewBn(), y = NewBn(), r = NewBn(), q = NewBn();
  Ctx ctx(BN_CTX_new(), BN_CTX_free);
  BN_bin2bn(aBytes.data(), static_cast<int>(aBytes.size()), x.get());
  BN_bin2bn(bBytes.data(), static_cast<int>(bBytes.size()), y.get());
  Expect("from bytes", a, x.get());
  if (BigIntFromDecimal(BigIntToString(a, 10)) != a) std::abort();
  BN_add(r.get(), x.get(), y.get());
  Expect("sum", a + b, r.get());
  BN_mul(r.get(), x.get(), y.get(), ctx.get());
  Expect("product", a * b, r.get());
  if (!b.IsZero()) {
    BN_div(q.get(), r.get(), x.get(), y.get(), ctx.get());
    Expect("quotient", a / b, q.get());
    Expect("remainder", a % b, r.get());
  }
  const uint32_t bits = Size ? Data[0] % 97 : 0;
  BN_lshift(r.get(), x.get(), static_cast<int>(bits));
  Expect("left shift", a << bits, r.get());
  BN_rshift(r.get(), x.get(), static_cast<int>(bits));
  Expect("right shift", a >> bits, r.get());
  if ((TkxBigInt::Compare(a, b) < 0) != (BN_cmp(x.get(), y.get()) < 0)) std::abort();
  char* hex = BN_bn2hex(x.get());
  std::string theirsHex(hex);
  OPENSSL_free(hex);
  theirsHex.erase(0, std::min(theirsHex.find_first_not_of('0'), theirsHex.size() - 1));
  const int radix = 2 + (Size ? Data[Size - 1] % 35 : 0);
  const std::string text = BigIntToString(a, radix);
  if (radix == 16 && text != theirsHex) std::abort();
  // The serial-number conversions, of the input as text as it is and of a's hex text.
  const std::string input(reinterpret_cast<const char*>(Data), Size);
  try {
    (void)TkxBigIntegerHelper::HexToDecimal(input);
  } catch (const EConvertError&) {
  }
  try {
    (void)TkxBigIntegerHelper::DecimalToHex(input);
  } catch (const EConvertError&) {
  }
  const std::string dec = TkxBigIntegerHelper::HexToDecimal(BigIntToString(a, 16));
  if (dec != Decimal(x.get())) std::abort();
  if (TkxBigIntegerHelper::HexToDecimal(TkxBigIntegerHelper::DecimalToHex(dec)) != dec)
    std::abort();
  return 0;
}
