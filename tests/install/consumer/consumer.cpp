// A program of a user's project, built against an installed kxsoap: it loads the key-exchange
// module first (which links the provider module), then loads a SOAP 1.2 envelope and prints the
// SHA-1 digest of "abc", computed by the provider module.
#include <kxsoap/crypto/kxCryptExt.h>
#include <kxsoap/crypto/kxCryptHash.h>
#include <kxsoap/platform/rtl/rtlStringList.h>
#include <kxsoap/platform/rtl/rtlUnits.h>
#include <kxsoap/soap/kxSoapMessage.h>

#include <cstdio>
#include <iostream>

int main() {
  kx::InitializeUnits();
  kx::LoadCryptExtLibrary();
  kx::TkxSoapMessage message;
  kx::TStringList lines;
  lines.SetText(
      "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\">"
      "<env:Body><Ping/></env:Body></env:Envelope>");
  message.LoadEnvelope(lines, "");
  kx::TkxSha1 hash;
  hash.Init();
  hash.Update("abc", 0, 3);
  char hex[3];
  std::string digest;
  for (uint8_t b : hash.Done()) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    digest += hex;
  }
  std::cout << (message.SoapVersion() == kx::svSoap1_2 ? "soap1.2" : "soap1.1") << " " << digest
            << "\n";
  return 0;
}
