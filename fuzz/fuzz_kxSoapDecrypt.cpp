// Structure-aware fuzzing of the receiver's decryption (EncryptedKey, its key info and
// ReferenceList, EncryptedData, the ciphers and key transports) with the recipient's fixed key:
// the seeds are the encrypted messages of tests/data/soap/encrypted, the mutator the SOAP
// targets' structure mutator. Besides crashes, leaks and hangs: a decryption that succeeds
// leaves well-formed XML, and an envelope part that failed to decrypt is left as it was.
#include "kxSoapCorpus.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace kx;
using namespace kxfuzz;

[[noreturn]] void Fail(const char* What, const std::string& Text) {
  std::fprintf(stderr, "%s\n--- message ---\n%s\n", What, Text.c_str());
  std::abort();
}

std::string PartText(TkxSoapMessage& Message) {
  TkxXmlItem* part = Message.FirstXmlPart();
  return part ? part->XmlText() : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)Receiver();
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* Data, size_t Size, size_t MaxSize,
                                          unsigned int Seed) {
  return MutateMessage(Data, Size, MaxSize, Seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 64 * 1024) return 0;
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  TkxSoapMessage message;
  Receiver().Load(message, text);
  const std::string loaded = PartText(message);
  try {
    message.DecryptMessage();
  } catch (const Exception&) {
    if (PartText(message) != loaded) Fail("a failed decryption changed the message", text);
    return 0;
  }
  IXMLDOMDocument document = IXMLDOMDocument::Create();
  if (!document.loadXML(PartText(message)))
    Fail("a decryption succeeded with text that is not XML", PartText(message));
  return 0;
}
