// kxsoap-workbench: starts the units of the library, opens the workbench window with all its
// pages (with the envelope file named on the command line, if any) and runs the message loop
// until the window closes.
#include <kxsoap/app/Unit1.h>

#include <kxsoap/app/WorkbenchDialogs.h>
#include <kxsoap/app/WorkbenchShell.h>
#include <kxsoap/app/WorkbenchWindow.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlUnits.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setOrganizationName("kxsoap");
  QApplication::setApplicationName("kxsoap-workbench");
  QApplication::setApplicationVersion(kx::WorkbenchVersion());
  QApplication::setWindowIcon(QIcon(":/kxsoap/kxsoap-workbench.png"));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QObject::tr("Sign, verify, encrypt and decrypt SOAP envelopes with WS-Security."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument("file", QObject::tr("An envelope file to open at start."), "[file]");
  parser.process(application);
  try {
    kx::InitializeUnits();
    kx::TForm1 Form1;
    kx::AddWorkbenchPages(Form1);
    Form1.Shell->OpenStartFiles(parser.positionalArguments());
    Form1.show();
    return QApplication::exec();
  } catch (const std::exception& e) {
    kx::TMessageDialog dialog(kx::TMessageDialog::mkError, QObject::tr("kxsoap workbench"),
                              QString::fromStdString(e.what()));
    dialog.exec();
    return 1;
  }
}
