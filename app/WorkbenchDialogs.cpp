// Self-painting message dialog and the user guide viewer.
#include <kxsoap/app/WorkbenchDialogs.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace kx {

// Builds the workbench's own dialogs on one fixed palette, so that their colours don't come from
// the platform theme. The message dialog keeps its text in a read-only box, which is also where
// the copy button takes it from. The guide viewer renders Markdown that WorkbenchGuide reads from
// the program's resources. Both set their palette on the dialog itself, from which the child
// widgets inherit it, and both close through accept.
QPalette DialogPalette() {
  QPalette palette;
  const QColor window(0xF0, 0xF0, 0xF0), base(Qt::white), text(Qt::black);
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Window, window);
    palette.setColor(group, QPalette::Button, window);
    palette.setColor(group, QPalette::Base, base);
    palette.setColor(group, QPalette::AlternateBase, window);
    palette.setColor(group, QPalette::WindowText, text);
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::ButtonText, text);
    palette.setColor(group, QPalette::Highlight, QColor(0x30, 0x60, 0xC0));
    palette.setColor(group, QPalette::HighlightedText, Qt::white);
  }
  // These greys must follow the loop, which has just given the disabled group the same black as
  // the others. WindowText stays black even when disabled.
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
  return palette;
}

TMessageDialog::TMessageDialog(TKind Kind, const QString& Title, const QString& Message,
                               QWidget* Parent)
    : QDialog(Parent) {
  setObjectName(Kind == mkError ? "ErrorDialog" : "MessageDialog");
  setWindowTitle(Title);
  setPalette(DialogPalette());
  setAutoFillBackground(true);
  setSizeGripEnabled(true);

  imIcon = new QLabel(this);
  imIcon->setObjectName("imIcon");
  const QStyle::StandardPixmap icon =
      Kind == mkError ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxInformation;
  imIcon->setPixmap(style()->standardIcon(icon).pixmap(32, 32));
  imIcon->setAlignment(Qt::AlignTop);

  memMessage = new QPlainTextEdit(this);
  memMessage->setObjectName("memMessage");
  memMessage->setReadOnly(true);
  // Must come after setReadOnly, which sets the interaction flags itself and allows selection by
  // mouse only; in the reverse order selecting with the keyboard would be lost.
  memMessage->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Set as plain text, so markup characters in a message show literally.
  memMessage->setPlainText(Message);
  memMessage->setAutoFillBackground(true);
  // The viewport is a widget of its own that covers the text area, so it needs the background fill
  // as well as the box around it.
  memMessage->viewport()->setAutoFillBackground(true);
  memMessage->setMinimumSize(420, 120);

  btnCopy = new QPushButton(tr("&Copy"), this);
  btnCopy->setObjectName("btnCopy");
  connect(btnCopy, &QPushButton::clicked, this, &TMessageDialog::btnCopyClick);
  btnClose = new QPushButton(tr("Close"), this);
  btnClose->setObjectName("btnClose");
  // Enter then closes the dialog unless another button has the focus.
  btnClose->setDefault(true);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

  auto* top = new QHBoxLayout;
  top->addWidget(imIcon);
  // The stretch factor gives the text box the extra width, and the one on the row below does the
  // same for height; icon and buttons keep their size.
  top->addWidget(memMessage, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnCopy);
  buttons->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);
  resize(520, 200);
}

void TMessageDialog::btnCopyClick() {
  // Takes the whole message, whatever part of it is selected.
  QApplication::clipboard()->setText(memMessage->toPlainText());
}

QString WorkbenchGuide() {
  QFile file(QStringLiteral(":/kxsoap/WORKBENCH.md"));
  // A resource that can't be opened gives an empty string, and the viewer then shows an empty page
  // instead of raising an error.
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

TGuideViewer::TGuideViewer(QWidget* Parent) : QDialog(Parent) {
  setObjectName("GuideViewer");
  setWindowTitle(tr("kxsoap workbench - User Guide"));
  setPalette(DialogPalette());
  setAutoFillBackground(true);
  Browser = new QTextBrowser(this);
  Browser->setObjectName("Browser");
  // External links go to the desktop's browser instead of being loaded into this one.
  Browser->setOpenExternalLinks(true);
  Browser->setMarkdown(WorkbenchGuide());
  auto* close = new QPushButton(tr("Close"), this);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Browser, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  resize(720, 600);
}

}  // namespace kx
