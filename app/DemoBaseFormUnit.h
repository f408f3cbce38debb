// The base window of the workbench: a logo band of three pictures across the top that opens
// the support page when clicked, and an empty main panel below it for the derived window.
#pragma once

#include <kxsoap/platform/rtl/rtlComponent.h>

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class QUrl;

namespace kx {

class TImage;

// A reusable top-level window (a component too, so that the components it owns can be read
// from stored settings). Outer size 639 x 480, centred when first shown.
class TkxDemoBaseForm : public QWidget, public TComponent {
  Q_OBJECT
 public:
  explicit TkxDemoBaseForm(QWidget* Parent = nullptr);
  ~TkxDemoBaseForm() override;

  // The address the logo opens; the base answers SupportPageUrl.
  virtual QString GetSupportPageUrl() const;
  const QString& SupportPageUrl() const { return FSupportPageUrl; }
  void SetSupportPageUrl(const QString& Value) { FSupportPageUrl = Value; }

  // Opens GetSupportPageUrl through UrlOpener (the desktop's handler for the address).
  void imLogoLeftClick();

  // Hands an address to the desktop; replaceable so that tests open nothing.
  std::function<bool(const QUrl& Url)> UrlOpener;

  QWidget* pnlLogo = nullptr;
  TImage* imLogoLeft = nullptr;
  TImage* imLogoMiggle = nullptr;
  TImage* imLogoRight = nullptr;
  QWidget* pnlMain = nullptr;

 protected:
  void showEvent(QShowEvent* Event) override;
  // The outer size the window takes when it is first shown (a derived window with more chrome
  // around the main panel asks for more).
  void SetOuterSize(const QSize& Value);

 private:
  QString FSupportPageUrl;
  QSize FOuterSize;
  bool FPlaced = false;
};

// The address of the user guide that ships with the program: the installed copy when there is
// one, else the copy in the source tree it was built from.
QString DefaultSupportPageUrl();

}  // namespace kx
