// The workbench on a real X display (run under xvfb-run, no window manager): the error dialog
// of a failed Sign, as the X server shows it, is painted (not black) and holds the message;
// screenshots of the window and the dialog go to the build's artifacts folder.
#include <kxsoap/app/Unit1.h>

#include <kxsoap/app/WorkbenchDialogs.h>

#include "kxWorkbenchTestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace kx {
namespace {

using namespace workbenchtest;

[[maybe_unused]] ::testing::Environment* const QtEnv =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

std::filesystem::path Artifact(const char* Name) {
  const std::filesystem::path dir = std::filesystem::path(KX_BINARY_DIR) / "artifacts";
  std::filesystem::create_directories(dir);
  return dir / Name;
}

// What the X server shows of Widget's window, frame included when there is one.
QImage OnScreen(QWidget& Widget) {
  const QRect area = Widget.frameGeometry();
  return Widget.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// The share of Image's pixels that are light (lightness above 160), in percent.
int LightPercent(const QImage& Image) {
  if (Image.isNull()) return 0;
  qint64 light = 0;
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x)
      if (Image.pixelColor(x, y).lightness() > 160) ++light;
  return int(light * 100 / (qint64(Image.width()) * Image.height()));
}

TEST(WorkbenchDisplay, TheErrorDialogOfAFailedSignIsPaintedAndCopyable) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run with the xcb platform";
  TForm1 form;
  form.UrlOpener = [](const QUrl&) { return true; };
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_TRUE(OnScreen(form).save(QString::fromStdString(Artifact("workbench-xvfb.png").string())));

  // The window's own error display, a modal dialog: looked at while it runs, then closed.
  QString shown, copied;
  QImage dialogShot;
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<TMessageDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    seen = true;
    if (QTest::qWaitForWindowExposed(dialog)) {
      QTest::qWait(200);
      dialogShot = OnScreen(*dialog);
    }
    shown = dialog->memMessage->toPlainText();
    dialog->btnCopy->click();
    copied = QApplication::clipboard()->text();
    dialog->btnClose->click();
  });
  form.edtCertFile->setText(QString::fromStdString(AppFixture("alice.p12")));
  form.edtCertPassword->setText("not-the-password");
  form.btnSignClick();

  ASSERT_TRUE(seen) << "no error dialog was shown";
  EXPECT_TRUE(shown.startsWith("The specified network password is not correct"))
      << shown.toStdString();
  EXPECT_EQ(copied, shown);
  ASSERT_FALSE(dialogShot.isNull());
  EXPECT_TRUE(dialogShot.save(QString::fromStdString(Artifact("error-dialog.png").string())));
  // Mostly light (the background and the text box), not a black box; and some dark text.
  EXPECT_GT(LightPercent(dialogShot), 60);
  EXPECT_LT(LightPercent(dialogShot), 100) << "nothing drawn on the background";
}

}  // namespace
}  // namespace kx
