// The base window: logo band, main panel, window size and placement, the support page link.
#include <kxsoap/app/DemoBaseFormUnit.h>

#include <kxsoap/app/WorkbenchControls.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QPixmap>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

namespace kx {

namespace {

constexpr int OuterWidth = 639;
constexpr int OuterHeight = 480;
constexpr int LogoHeight = 78;

TImage* MakeLogoImage(QWidget* Parent, const char* Name, const char* Picture) {
  auto* image = new TImage(Parent);
  image->setObjectName(QString::fromLatin1(Name));
  image->setPixmap(QPixmap(QString::fromLatin1(Picture)));
  image->setCursor(Qt::PointingHandCursor);
  return image;
}

}  // namespace

QString DefaultSupportPageUrl() {
  const QString installed = QDir(QCoreApplication::applicationDirPath())
                                .absoluteFilePath("../share/doc/kxsoap-workbench/USAGE.md");
  if (QFileInfo::exists(installed))
    return QUrl::fromLocalFile(QDir::cleanPath(installed)).toString();
  return QUrl::fromLocalFile(QStringLiteral(KX_WORKBENCH_SOURCE_DIR "/docs/USAGE.md")).toString();
}

TkxDemoBaseForm::TkxDemoBaseForm(QWidget* Parent)
    : QWidget(Parent),
      FSupportPageUrl(DefaultSupportPageUrl()),
      FOuterSize(OuterWidth, OuterHeight) {
  setObjectName("kxDemoBaseForm");
  setWindowTitle(tr("kxDemoBaseForm"));
  // Tahoma at 11 pixels; where it is missing, a close sans-serif of the same height.
  QFont font;
  font.setFamilies({"Tahoma", "DejaVu Sans Condensed", "Liberation Sans", "DejaVu Sans"});
  font.setPixelSize(11);
  setFont(font);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  resize(FOuterSize);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  pnlLogo = new QWidget(this);
  pnlLogo->setObjectName("pnlLogo");
  pnlLogo->setFixedHeight(LogoHeight);
  auto* band = new QHBoxLayout(pnlLogo);
  band->setContentsMargins(0, 0, 0, 0);
  band->setSpacing(0);
  imLogoLeft = MakeLogoImage(pnlLogo, "imLogoLeft", ":/kxsoap/logo-left.png");
  imLogoLeft->setFixedSize(406, LogoHeight);
  imLogoMiggle = MakeLogoImage(pnlLogo, "imLogoMiggle", ":/kxsoap/logo-middle.png");
  imLogoMiggle->setScaledContents(true);
  imLogoMiggle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  imLogoMiggle->setFixedHeight(LogoHeight);
  imLogoRight = MakeLogoImage(pnlLogo, "imLogoRight", ":/kxsoap/logo-right.png");
  imLogoRight->setFixedSize(209, LogoHeight);
  band->addWidget(imLogoLeft);
  band->addWidget(imLogoMiggle, 1);
  band->addWidget(imLogoRight);
  for (TImage* image : {imLogoLeft, imLogoMiggle, imLogoRight})
    connect(image, &TImage::clicked, this, &TkxDemoBaseForm::imLogoLeftClick);

  pnlMain = new QWidget(this);
  pnlMain->setObjectName("pnlMain");
  layout->addWidget(pnlLogo);
  layout->addWidget(pnlMain, 1);

  UrlOpener = [](const QUrl& Url) { return QDesktopServices::openUrl(Url); };
}

TkxDemoBaseForm::~TkxDemoBaseForm() = default;

void TkxDemoBaseForm::SetOuterSize(const QSize& Value) {
  FOuterSize = Value;
  resize(Value);
}

QString TkxDemoBaseForm::GetSupportPageUrl() const { return FSupportPageUrl; }

void TkxDemoBaseForm::imLogoLeftClick() {
  const QUrl url(GetSupportPageUrl());
  if (url.isValid() && UrlOpener) UrlOpener(url);
}

void TkxDemoBaseForm::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (FPlaced) return;
  FPlaced = true;
  // The outer size includes the window manager's frame, known once the window is shown.
  const QSize frame = frameGeometry().size() - size();
  if (frame.width() > 0 || frame.height() > 0) resize(FOuterSize - frame);
  if (const QScreen* display = screen()) {
    const QRect area = display->availableGeometry();
    move(area.x() + (area.width() - FOuterSize.width()) / 2,
         area.y() + (area.height() - FOuterSize.height()) / 2);
  }
}

}  // namespace kx
