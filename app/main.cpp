// kxsoap-workbench: starts the units of the library, opens the workbench window and runs the
// message loop until the window closes.
#include <kxsoap/app/Unit1.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlUnits.h>

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("kxsoap-workbench");
  QApplication::setWindowIcon(QIcon(":/kxsoap/kxsoap-workbench.png"));
  try {
    kx::InitializeUnits();
    kx::TForm1 Form1;
    Form1.show();
    return QApplication::exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QObject::tr("kxsoap workbench"),
                          QString::fromStdString(e.what()));
    return 1;
  }
}
