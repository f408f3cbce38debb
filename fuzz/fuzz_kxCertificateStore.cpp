// Fuzzes the certificate store's imports of outside files: the input as PKCS #12 bytes (with the
// corpus's password, and with none) and as a key file that also holds its certificates (PEM
// blocks or DER). Every import either fills the store or raises the crypto error, and what it
// imported is readable.
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/crypto/kxCryptUtils.h>
#include <kxsoap/platform/rtl/rtlStreams.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace kx;

void ReadItems(const TkxCertificateStore& Store) {
  for (int i = 0; i < Store.Items().Count(); ++i) {
    const TkxCertificate& c = Store.Items().Items(i);
    (void)c.SubjectDisplayName();
    (void)c.HasPrivateKey();
    (void)c.GetEncoded();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 32 * 1024) return 0;
  const std::string_view data(reinterpret_cast<const char*>(Data), Size);
  for (const char* password : {"kx-secret", ""}) {
    TkxCertificateStore store;
    TMemoryStream stream;
    stream.WriteBuffer(Data, static_cast<int64_t>(Size));
    stream.SetPosition(0);
    try {
      store.ImportFromStream(stream, password, ImportOption(ioExportable));
      ReadItems(store);
    } catch (const EkxCryptError&) {
    }
  }
  TkxCertificateStore store;
  try {
    store.ImportKeyAndCertificates(data, "kx-secret", data);
    ReadItems(store);
  } catch (const EkxCryptError&) {
  }
  return 0;
}
