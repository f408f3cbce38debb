// The workbench window: its controls, the stored settings of its components and the signing
// workflow.
#include <kxsoap/app/Unit1.h>

#include <kxsoap/app/WorkbenchControls.h>
#include <kxsoap/crypto/kxCertificate.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/soap/kxSoapMessage.h>

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <exception>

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

}  // namespace

std::string StoredFormSettings() {
  QFile file(QStringLiteral(":/kxsoap/Unit1.kxform"));
  if (!file.open(QIODevice::ReadOnly))
    throw EReadError("The stored settings of the window are missing");
  return file.readAll().toStdString();
}

TForm1::TForm1(QWidget* Parent) : TkxDemoBaseForm(Parent) {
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
    QMessageBox::critical(this, windowTitle(), Message);
  };
}

TForm1::~TForm1() = default;

void TForm1::CreateControls() {
  QWidget* panel = pnlMain;
  Label4 = PlaceLabel(panel, "Label4", 12, 6, tr("Source SOAP message"));
  memSource = Place<QPlainTextEdit>(panel, "memSource", 12, 24, 417, 145);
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
  memResult = Place<QPlainTextEdit>(panel, "memResult", 13, 248, 598, 105);
  memResult->setReadOnly(true);
  memResult->setLineWrapMode(QPlainTextEdit::NoWrap);
  memResult->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memResult->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  SetMemoLines(*memResult, {"Result", ""});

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
  try {
    TStringList envelope;
    GetMemoLines(*memSource, envelope);
    kxSoapMessage->LoadEnvelope(envelope, std::string());
    kxSoapMessage->Signatures().Clear();
    TkxSoapSignatureInfo* info = kxSoapMessage->Signatures().Add();
    TStringList references;
    GetMemoLines(*memReferences, references);
    for (int i = 0; i < references.Count(); ++i)
      info->References().AddReference(ReferenceUri(references[i]));
    kxSoapMessage->SignMessage();
    SetMemoLines(*memResult, kxSoapMessage->RequestSource());
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

void TForm1::kxSoapMessageGetSigningCertificate(TkxSoapMessage&, TkxXmlKeyInfo*,
                                                TkxCertificate*& ACertificate, TkxCertificateList&,
                                                bool&) {
  const std::string password = edtCertPassword->text().toStdString();
  const std::string fileName = edtCertFile->text().toStdString();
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
