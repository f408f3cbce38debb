// The workbench window's pages put together.
#include <kxsoap/app/WorkbenchWindow.h>

#include <kxsoap/app/DecryptPage.h>
#include <kxsoap/app/EncryptPage.h>
#include <kxsoap/app/SendPage.h>
#include <kxsoap/app/Unit1.h>
#include <kxsoap/app/VerifyPage.h>
#include <kxsoap/app/WorkbenchShell.h>
#include <kxsoap/app/WorkbenchWork.h>

namespace kx {

namespace {

template <class TPage>
TPage* AddPage(TForm1& Form, const QString& Title) {
  auto* page = new TPage;
  // The page keeps its own seam; it leads to the window's error display.
  page->ErrorDisplay = [&Form](const QString& Message) {
    if (Form.ErrorDisplay) Form.ErrorDisplay(Message);
  };
  Form.Shell->AddPage(page, Title, page);
  Form.Shell->AttachWork(*page->Work);
  return page;
}

}  // namespace

TWorkbenchPages AddWorkbenchPages(TForm1& Form) {
  Form.AddSignOptions();
  TWorkbenchPages pages;
  pages.Verify = AddPage<TVerifyPage>(Form, QObject::tr("Verify"));
  pages.Encrypt = AddPage<TEncryptPage>(Form, QObject::tr("Encrypt"));
  pages.Decrypt = AddPage<TDecryptPage>(Form, QObject::tr("Decrypt"));
  pages.Send = AddPage<TSendPage>(Form, QObject::tr("Send"));
  return pages;
}

}  // namespace kx
