// The workbench window: its controls, the stored settings of its components and the signing
// workflow.
#include <kxsoap/app/Unit1.h>

#include <kxsoap/app/SignOptionsPanel.h>
#include <kxsoap/app/WorkbenchControls.h>
#include <kxsoap/app/WorkbenchDialogs.h>
#include <kxsoap/app/WorkbenchEditor.h>
#include <kxsoap/app/WorkbenchShell.h>
#include <kxsoap/app/WorkbenchWork.h>
#include <kxsoap/crypto/kxCertificate.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/soap/kxSoapMessage.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>

namespace kx {

namespace {

const char* const SampleEnvelope[] = {
    R"(<?xml version="1.0" encoding="UTF-8"?>)",
    R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">)",
    R"(    <soap:Header>)",
    R"(      <Operation Id="MsgOperation">TestAction</Operation>)",
    R"(    </soap:Header>)",
    R"(    <soap:Body Id="MsgBody">)",
    R"(      <TestData>data</TestData>)",
    R"(    </soap:Body>)",
    R"(</soap:Envelope>)",
};

template <class T>
T* Place(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height) {
  auto* control = new T(Parent);
  control->setObjectName(QString::fromLatin1(Name));
  control->setGeometry(Left, Top, Width, Height);
  return control;
}

QLabel* PlaceLabel(QWidget* Parent, const char* Name, int Left, int Top, const QString& Caption) {
  auto* label = new QLabel(Caption, Parent);
  label->setObjectName(QString::fromLatin1(Name));
  label->adjustSize();
  label->move(Left, Top);
  return label;
}

void SetMemoLines(QPlainTextEdit& Memo, std::initializer_list<const char*> Lines) {
  TStringList list;
  for (const char* line : Lines) list.Add(line);
  SetMemoLines(Memo, list);
}

// How a control of the Sign page follows the page's growth beyond its design size, per
// edge: not at all, by the source box's share of the extra width (two thirds), the references
// box's (one third), all of it, or by the top or bottom boxes' half of the extra height.
enum class TGrowth { None, Source, References, Width, Top, Bottom };

// The values of Panel's fields in one text, to tell whether the user changed any.
QString FieldValues(const QWidget& Panel) {
  QStringList values;
  for (const QWidget* field : Panel.findChildren<QWidget*>()) {
    if (const auto* combo = qobject_cast<const QComboBox*>(field))
      values << QString::number(combo->currentIndex());
    else if (const auto* check = qobject_cast<const QCheckBox*>(field))
      values << QString::number(check->isChecked());
    else if (const auto* line = qobject_cast<const QLineEdit*>(field))
      values << line->text();
    else if (const auto* spin = qobject_cast<const QSpinBox*>(field))
      values << QString::number(spin->value());
    else if (const auto* text = qobject_cast<const QPlainTextEdit*>(field))
      values << text->toPlainText();
  }
  return values.join(QChar(0));
}

// The main panel's room in the design: the outer window size (639 x 480) without the logo band.
constexpr QSize DesignMainPanel(639, 480 - 78);

}  // namespace

struct TForm1::TAnchored {
  QWidget* Control;
  QRect Design;
  TGrowth Left, Top, Width, Height;
};

std::string StoredFormSettings() {
  QFile file(QStringLiteral(":/kxsoap/Unit1.kxform"));
  if (!file.open(QIODevice::ReadOnly))
    throw EReadError("The stored settings of the window are missing");
  return file.readAll().toStdString();
}

TForm1::TForm1(QWidget* Parent) : TkxDemoBaseForm(Parent), FDesignPage(DesignMainPanel) {
  setObjectName("Form1");
  SetName("Form1");
  setWindowTitle(tr("SOAP Digital Signature - Sample"));
  CreateControls();

  kxSoapMessage = std::make_unique<TkxSoapMessage>(this);
  kxSoapMessage->SetName("kxSoapMessage");
  kxCertificateStore = std::make_unique<TkxCertificateStore>(this);
  kxCertificateStore->SetName("kxCertificateStore");
  ReadComponentFromText(StoredFormSettings(), *this);

  ErrorDisplay = [this](const QString& Message) {
    TMessageDialog dialog(TMessageDialog::mkError, windowTitle(), Message, this);
    dialog.exec();
  };

  // The frame around the pages; the main panel becomes the Sign page.
  Shell = new TWorkbenchShell(*this, *pnlMain, [this](const QString& Message) {
    if (ErrorDisplay) ErrorDisplay(Message);
  });
  pnlMain->installEventFilter(this);
  Shell->AddPage(pnlMain, tr("Sign"), this);
  SignWork = std::make_unique<TBackgroundWork>();
  SignWork->setObjectName("SignWork");
  Shell->AttachWork(*SignWork);
  connect(SignWork.get(), &TBackgroundWork::finished, this, [this] { btnSign->setEnabled(true); });
}

TForm1::~TForm1() = default;

QSize TForm1::DesignPageSize() const { return FDesignPage; }

void TForm1::AddPage(QWidget* Page, const QString& Title) { Shell->AddPage(Page, Title); }

void TForm1::AddSignOptions() {
  if (btnOptions) return;
  btnOptions = Place<QPushButton>(pnlMain, "btnOptions", 436, 194, 74, 25);
  btnOptions->setText(tr("Options..."));
  btnOptions->show();
  FAnchored.push_back({btnOptions, btnOptions->geometry(), TGrowth::Width, TGrowth::Top,
                       TGrowth::None, TGrowth::None});
  LayoutSignPage();
  connect(btnOptions, &QPushButton::clicked, this, &TForm1::btnOptionsClick);

  dlgOptions = new QDialog(this);
  dlgOptions->setObjectName("dlgOptions");
  dlgOptions->setWindowTitle(tr("Sign Options"));
  auto* layout = new QVBoxLayout(dlgOptions);
  SignOptions = new TSignOptionsPanel(dlgOptions);
  layout->addWidget(SignOptions);
  auto* close = new QPushButton(tr("Close"), dlgOptions);
  layout->addWidget(close, 0, Qt::AlignRight);
  connect(close, &QPushButton::clicked, dlgOptions, &QDialog::hide);
  FOptionsDefaults = FieldValues(*SignOptions);
  OptionsStore = std::make_unique<TkxCertificateStore>();
}

void TForm1::btnOptionsClick() {
  if (!dlgOptions) return;
  dlgOptions->show();
  dlgOptions->raise();
  dlgOptions->activateWindow();
}

QPlainTextEdit* TForm1::SourceEditor() const { return memSource; }
QPlainTextEdit* TForm1::ResultEditor() const { return memResult; }
QPlainTextEdit* TForm1::ReferencesEditor() const { return memReferences; }

void TForm1::showEvent(QShowEvent* Event) {
  if (!FFitted) {
    FFitted = true;
    // The window opens as much taller than its design size as the frame around the Sign page
    // needs, so that the page gets the room the design gives the main panel: the outer design
    // size without the window manager's frame and the logo band.
    layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QSize chrome = size() - pnlMain->size();
    const QSize frame = frameGeometry().size() - size();
    FDesignPage = DesignMainPanel - frame;
    SetOuterSize(FDesignPage + chrome + frame);
    TkxDemoBaseForm::showEvent(Event);
    // Smaller than that, the Sign page's controls would not fit.
    setMinimumSize(FDesignPage + chrome);
    return;
  }
  TkxDemoBaseForm::showEvent(Event);
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == pnlMain && Event->type() == QEvent::Resize) LayoutSignPage();
  return TkxDemoBaseForm::eventFilter(Watched, Event);
}

void TForm1::LayoutSignPage() {
  const QSize design = DesignPageSize();
  const int dw = std::max(0, pnlMain->width() - design.width());
  const int dh = std::max(0, pnlMain->height() - design.height());
  const int references = dw / 3, top = dh / 2;
  auto share = [&](TGrowth Growth) {
    switch (Growth) {
      case TGrowth::None:
        return 0;
      case TGrowth::Source:
        return dw - references;
      case TGrowth::References:
        return references;
      case TGrowth::Width:
        return dw;
      case TGrowth::Top:
        return top;
      case TGrowth::Bottom:
        return dh - top;
    }
    return 0;
  };
  for (const TAnchored& a : FAnchored)
    a.Control->setGeometry(a.Design.x() + share(a.Left), a.Design.y() + share(a.Top),
                           a.Design.width() + share(a.Width), a.Design.height() + share(a.Height));
}

void TForm1::CreateControls() {
  QWidget* panel = pnlMain;
  Label4 = PlaceLabel(panel, "Label4", 12, 6, tr("Source SOAP message"));
  memSource = Place<TXmlEditor>(panel, "memSource", 12, 24, 417, 145);
  memSource->setLineWrapMode(QPlainTextEdit::NoWrap);
  memSource->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memSource->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  TStringList envelope;
  for (const char* line : SampleEnvelope) envelope.Add(line);
  kx::SetMemoLines(*memSource, envelope);

  Label3 = PlaceLabel(panel, "Label3", 441, 6, tr("SOAP data items to Sign"));
  memReferences = Place<QPlainTextEdit>(panel, "memReferences", 440, 24, 174, 145);
  memReferences->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  SetMemoLines(*memReferences, {"MsgOperation", "MsgBody"});

  Label1 = PlaceLabel(panel, "Label1", 13, 179, tr("Certificate File"));
  edtCertFile = Place<QLineEdit>(panel, "edtCertFile", 88, 176, 313, 21);
  edtCertFile->setText("*.p12");
  btnBrowse = Place<QPushButton>(panel, "btnBrowse", 405, 175, 25, 22);
  btnBrowse->setText(tr("..."));
  connect(btnBrowse, &QPushButton::clicked, this, &TForm1::btnBrowseClick);

  Label2 = PlaceLabel(panel, "Label2", 13, 203, tr("Password"));
  edtCertPassword = Place<QLineEdit>(panel, "edtCertPassword", 88, 200, 89, 21);
  edtCertPassword->setEchoMode(QLineEdit::Password);
  edtCertPassword->setStyleSheet("QLineEdit { lineedit-password-character: 42; }");  // '*'

  btnSign = Place<QPushButton>(panel, "btnSign", 516, 194, 97, 25);
  btnSign->setText(tr("Sign"));
  connect(btnSign, &QPushButton::clicked, this, &TForm1::btnSignClick);

  Bevel1 = Place<QFrame>(panel, "Bevel1", 11, 226, 605, 2);
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);

  Label5 = PlaceLabel(panel, "Label5", 14, 231, tr("Signed SOAP message"));
  memResult = Place<TXmlEditor>(panel, "memResult", 13, 248, 598, 105);
  memResult->setReadOnly(true);
  memResult->setLineWrapMode(QPlainTextEdit::NoWrap);
  memResult->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memResult->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  SetMemoLines(*memResult, {"Result", ""});

  using G = TGrowth;
  const std::pair<QWidget*, std::array<TGrowth, 4>> growth[] = {
      {Label4, {G::None, G::None, G::None, G::None}},
      {memSource, {G::None, G::None, G::Source, G::Top}},
      {Label3, {G::Source, G::None, G::None, G::None}},
      {memReferences, {G::Source, G::None, G::References, G::Top}},
      {Label1, {G::None, G::Top, G::None, G::None}},
      {edtCertFile, {G::None, G::Top, G::None, G::None}},
      {btnBrowse, {G::None, G::Top, G::None, G::None}},
      {Label2, {G::None, G::Top, G::None, G::None}},
      {edtCertPassword, {G::None, G::Top, G::None, G::None}},
      {btnSign, {G::Width, G::Top, G::None, G::None}},
      {Bevel1, {G::None, G::Top, G::Width, G::None}},
      {Label5, {G::None, G::Top, G::None, G::None}},
      {memResult, {G::None, G::Top, G::Width, G::Bottom}},
  };
  for (const auto& [control, g] : growth)
    FAnchored.push_back({control, control->geometry(), g[0], g[1], g[2], g[3]});

  OpenDialog = new TOpenDialog(this);
  OpenDialog->setObjectName("OpenDialog");
  OpenDialog->DefaultExt = "*.p12";
  OpenDialog->Filter = "*.cer|*.cer|*.p12|*.p12|*.pfx|*.pfx|All (*.*)|*.*";
  OpenDialog->FilterIndex = 2;
  OpenDialog->Options =
      OpenOption(ofHideReadOnly) | OpenOption(ofFileMustExist) | OpenOption(ofEnableSizing);
}

bool TForm1::BindEvent(TComponent& Target, const std::string& EventName,
                       const std::string& MethodName) {
  if (&Target == kxSoapMessage.get() && EventName == "OnGetSigningCertificate" &&
      MethodName == "kxSoapMessageGetSigningCertificate") {
    kxSoapMessage->OnGetSigningCertificate =
        [this](TkxSoapMessage& Sender, TkxXmlKeyInfo* AKeyInfo, TkxCertificate*& ACertificate,
               TkxCertificateList& AExtraCerts, bool& Handled) {
          kxSoapMessageGetSigningCertificate(Sender, AKeyInfo, ACertificate, AExtraCerts, Handled);
        };
    return true;
  }
  return TkxDemoBaseForm::BindEvent(Target, EventName, MethodName);
}

std::string TForm1::ReferenceUri(const std::string& Line) {
  // A same-document reference needs the "#": without it the URI would name another document.
  if (Line.empty() || Line.front() == '#') return Line;
  return "#" + Line;
}

void TForm1::btnSignClick() {
  if (SignWork->IsBusy()) return;
  auto envelope = std::make_shared<TStringList>();
  auto references = std::make_shared<TStringList>();
  GetMemoLines(*memSource, *envelope);
  GetMemoLines(*memReferences, *references);
  FSignFile = edtCertFile->text().toStdString();
  FSignPassword = edtCertPassword->text().toStdString();
  std::function<QString()> sign = [this, envelope, references] {
    return SignEnvelope(*envelope, *references);
  };
  FOptionsSigner = nullptr;
  const bool changed = SignOptions && FieldValues(*SignOptions) != FOptionsDefaults;
  // Options set back to their first values are applied once more, which takes back what the
  // earlier ones wrote into the component.
  if (changed || FOptionsApplied) {
    // The options are read from their fields here, on the GUI thread; only the signature
    // itself may run in the background.
    try {
      PrepareOptionsSign(*envelope, *references);
    } catch (const std::exception& e) {
      ShowError(e.what());
      return;
    }
    FOptionsApplied = changed;
    sign = [this] {
      kxSoapMessage->SignMessage();
      return MemoText(kxSoapMessage->RequestSource());
    };
  }
  if (memSource->document()->characterCount() <= BackgroundSignSize) {
    try {
      memResult->setPlainText(sign());
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
    return;
  }
  btnSign->setEnabled(false);
  SignWork->Start(tr("Signing"), sign, [this](const TWorkOutcome& Outcome) {
    if (Outcome.Failed)
      ShowError(Outcome.Error.toStdString());
    else
      memResult->setPlainText(Outcome.Text);
  });
}

QString TForm1::SignEnvelope(const TStringList& Envelope, const TStringList& References) {
  kxSoapMessage->LoadEnvelope(Envelope, std::string());
  kxSoapMessage->Signatures().Clear();
  TkxSoapSignatureInfo* info = kxSoapMessage->Signatures().Add();
  for (int i = 0; i < References.Count(); ++i)
    info->References().AddReference(ReferenceUri(References[i]));
  kxSoapMessage->SignMessage();
  return MemoText(kxSoapMessage->RequestSource());
}

void TForm1::PrepareOptionsSign(const TStringList& Envelope, const TStringList& References) {
  kxSoapMessage->LoadEnvelope(Envelope, std::string());
  kxSoapMessage->Signatures().Clear();
  TkxSoapSignatureInfo* info = kxSoapMessage->Signatures().Add();
  for (int i = 0; i < References.Count(); ++i)
    info->References().AddReference(ReferenceUri(References[i]));
  SignOptions->Apply(*kxSoapMessage, *info);
  if (SignOptions->UsesOwnKey()) {
    OptionsStore->CloseStore();
    FOptionsSigner = &SignOptions->LoadSigner(*OptionsStore);
  }
}

void TForm1::kxSoapMessageGetSigningCertificate(TkxSoapMessage&, TkxXmlKeyInfo*,
                                                TkxCertificate*& ACertificate, TkxCertificateList&,
                                                bool&) {
  // On the GUI thread the controls are read as they are; a background sign reads them as they
  // were when Sign was pressed.
  if (FOptionsSigner) {
    ACertificate = FOptionsSigner;
    return;
  }
  const bool gui = QThread::currentThread() == thread();
  const std::string password = gui ? edtCertPassword->text().toStdString() : FSignPassword;
  const std::string fileName = gui ? edtCertFile->text().toStdString() : FSignFile;
  kxCertificateStore->CloseStore();
  kxCertificateStore->ImportFromFile(fileName, password);
  ACertificate = &kxCertificateStore->Items().Items(0);
}

void TForm1::btnBrowseClick() {
  if (OpenDialog->Execute(this)) edtCertFile->setText(OpenDialog->FileName);
}

void TForm1::ShowError(const std::string& Message) {
  if (ErrorDisplay) ErrorDisplay(QString::fromStdString(Message));
}

}  // namespace kx
