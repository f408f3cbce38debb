// The whole workbench window: the Sign page of TForm1 with its options, and the Verify,
// Encrypt, Decrypt and Send pages after it.
#pragma once

namespace kx {

class TDecryptPage;
class TEncryptPage;
class TForm1;
class TSendPage;
class TVerifyPage;

// The pages that AddWorkbenchPages added (owned by the window's tabs).
struct TWorkbenchPages {
  TVerifyPage* Verify = nullptr;
  TEncryptPage* Encrypt = nullptr;
  TDecryptPage* Decrypt = nullptr;
  TSendPage* Send = nullptr;
};

// Adds the Sign page's Options and the other pages to Form's window. Each page takes part in
// File and Edit, shows its errors through Form's ErrorDisplay and its background work in the
// tool bar.
TWorkbenchPages AddWorkbenchPages(TForm1& Form);

}  // namespace kx
