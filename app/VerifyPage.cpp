// The Verify page and the receiver's verification behind it.
#include <kxsoap/app/VerifyPage.h>

#include <kxsoap/app/PageWork.h>
#include <kxsoap/app/WorkbenchEditor.h>
#include <kxsoap/app/WorkbenchWork.h>

#include <kxsoap/crypto/kxCertificate.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/crypto/kxTrustPolicy.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>
#include <kxsoap/xmlsec/kxXmlSignature.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kx {

namespace {

// The reference URI a digest failure names in its context ('reference "#Body"'); empty for an
// error of another kind.
std::string FailedReferenceOf(const std::exception& Error) {
  // An exception of another class carries no context, so the cast yields null and the caller marks
  // no reference as failed.
  const auto* error = dynamic_cast<const Exception*>(&Error);
  if (!error) return std::string();
  const std::string& context = error->Context();
  const std::string lead = "reference \"";
  // The size test keeps a context that is just the lead from passing on its own opening quote,
  // which would make the length below wrap around. With 'reference "#Body"' the lead is 11
  // characters and the context 17, so the result starts at 11 and takes 17 - 11 - 1 = 5
  // characters: "#Body".
  if (context.rfind(lead, 0) != 0 || context.size() <= lead.size() || context.back() != '"')
    return std::string();
  return context.substr(lead.size(), context.size() - lead.size() - 1);
}

std::string AlgorithmOf(const IXMLDOMNode& Parent, const char* LocalName) {
  const IXMLDOMNode node = FindChildElementNS(Parent, LocalName, kxns::XmlDsig);
  return node ? IXMLDOMElement(node).getAttribute("Algorithm") : std::string();
}

// The signatures of a refused message as its text has them; the first reference named
// FailedUri is the failed one and makes its signature failed, everything else is not checked.
std::vector<TSignatureReport> SignaturesOfText(const std::string& Text,
                                               const TkxXmlSecurityConfig& Config,
                                               const std::string& FailedUri) {
  std::vector<TSignatureReport> signatures;
  IXMLDOMDocument document = IXMLDOMDocument::Create();
  // A text that does not parse gives an empty list; the report then carries just the error.
  if (!document.loadXML(Text)) return signatures;
  // Declared outside the loop over signatures, so the mark is given once in the whole message. If
  // two signatures both refer to "#Body" and that digest fails, the first becomes Failed and the
  // second stays NotChecked, since the error names a URI and not a signature.
  bool failedFound = false;
  for (const IXMLDOMElement& element :
       FindElementsByNameNS(document, kxns::XmlDsig, {"Signature"})) {
    TSignatureReport signature;
    signature.Id = element.getAttribute("Id");
    signature.TrustText = "not checked";
    const IXMLDOMNode signedInfo = FindChildElementNS(element, "SignedInfo", kxns::XmlDsig);
    if (signedInfo) {
      signature.SignatureMethod = AlgorithmOf(signedInfo, "SignatureMethod");
      signature.CanonicalizationMethod = AlgorithmOf(signedInfo, "CanonicalizationMethod");
      for (IXMLDOMNode child = signedInfo.firstChild(); child; child = child.nextSibling()) {
        // SignedInfo also holds the method elements and possibly whitespace text nodes; these are
        // skipped here.
        if (child.nodeType() != NODE_ELEMENT || child.baseName() != "Reference") continue;
        TReferenceReport reference;
        reference.Uri = IXMLDOMElement(child).getAttribute("URI");
        reference.DigestMethod = AlgorithmOf(child, "DigestMethod");
        try {
          reference.Path = ElementPath(FindElementById(document, reference.Uri, Config));
        } catch (const Exception&) {
          // A reference to nothing keeps an empty path.
        }
        // The test for an empty FailedUri matters because a reference to the whole document has
        // the URI "". Without it, an error that names no reference would mark such a reference as
        // failed.
        if (!failedFound && !FailedUri.empty() && reference.Uri == FailedUri) {
          reference.Verdict = TVerdict::Failed;
          signature.Verdict = TVerdict::Failed;
          failedFound = true;
        }
        signature.References.push_back(std::move(reference));
      }
    }
    signatures.push_back(std::move(signature));
  }
  return signatures;
}

// Ok and Warning share one wording: the signature itself held in both cases, and the doubt about
// its signer is shown by the icon and the trust line. NotChecked leaves the switch and gets the
// final return.
const char* VerdictText(TVerdict Verdict) {
  switch (Verdict) {
    case TVerdict::Ok:
      return "verified";
    case TVerdict::Warning:
      return "verified";
    case TVerdict::Failed:
      return "refused";
    case TVerdict::NotChecked:
      break;
  }
  return "not checked";
}

const char* DigestVerdictText(TVerdict Verdict) {
  switch (Verdict) {
    case TVerdict::Ok:
    case TVerdict::Warning:
      return "digest matches";
    case TVerdict::Failed:
      return "digest refused";
    case TVerdict::NotChecked:
      break;
  }
  return "not checked";
}

// The short name of an algorithm URI when it has one, else the URI.
QString ShortName(const std::string& Uri) {
  // The tables searched below are those of signature and digest methods, so the canonicalization
  // URI is compared by itself first.
  if (Uri == kxns::ExcC14n) return QStringLiteral("exc-c14n");
  for (const auto* names : {&SignatureMethodNames(), &DigestMethodNames()}) {
    for (const TAlgorithmName& name : *names) {
      if (Uri == name.Uri) return QString::fromStdString(name.Name);
    }
  }
  return QString::fromStdString(Uri);
}

// With a null Parent the item belongs to nobody until the caller adds it to a tree. Warning and
// NotChecked both keep the warning icon, so code that must tell them apart has to read
// VerdictRole.
QTreeWidgetItem* AddItem(QTreeWidgetItem* Parent, TVerdict Verdict, const QStringList& Columns) {
  auto* item = new QTreeWidgetItem(Parent, Columns);
  QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxWarning;
  if (Verdict == TVerdict::Ok) pixmap = QStyle::SP_DialogApplyButton;
  if (Verdict == TVerdict::Failed) pixmap = QStyle::SP_MessageBoxCritical;
  item->setIcon(0, QApplication::style()->standardIcon(pixmap));
  item->setData(0, VerdictRole, static_cast<int>(Verdict));
  return item;
}

}  // namespace

// Numbers signatures from 1, as the tree does. A signature without an Id gives "Signature 1:
// verified", one with the Id "S1" gives "Signature 1 S1: verified".
std::string TVerifyReport::Text() const {
  std::string text = Verified ? "Verified\n" : "Refused: " + Error + "\n";
  for (size_t i = 0; i < Signatures.size(); ++i) {
    const TSignatureReport& s = Signatures[i];
    text += "Signature " + std::to_string(i + 1) + (s.Id.empty() ? "" : " " + s.Id) + ": " +
            VerdictText(s.Verdict) + "\n";
    text += "  Method: " + s.SignatureMethod + "\n";
    for (const TReferenceReport& r : Signatures[i].References)
      text += "  Reference " + r.Uri + ": " + (r.Path.empty() ? "(no element)" : r.Path) + ", " +
              DigestVerdictText(r.Verdict) + "\n";
    if (!s.Signer.empty()) text += "  Signer: " + s.Signer + "\n";
    text += "  Trust: " + s.TrustText + "\n";
  }
  return text;
}

TVerifyReport VerifyLoadedMessage(TkxSoapMessage& Message, const TTrustChoice& Trust) {
  TkxCertificateStore store;
  TkxTrustPolicy policy;
  // Runs before the message is changed and outside the try below, so an unreadable trust file
  // reaches the caller as an exception instead of looking like a refused message.
  const TPreparedTrust trust = PrepareTrust(Trust, policy, store);

  // The message borrows the policy and the pinned certificate only for this verification.
  struct TRestore {
    TkxSoapMessage& Message;
    TkxGetSoapSigningCertificateEvent Event;
    const TkxTrustPolicy* Policy;
    bool Refuse;
    // Runs on both returns and when an exception leaves the function. The object is created after
    // store and policy and so is destroyed before them; moving its declaration above theirs would
    // leave the message pointing to a dead policy for a moment.
    ~TRestore() {
      Message.OnGetSigningCertificate = std::move(Event);
      Message.SetTrustPolicy(Policy);
      Message.SetRefuseUntrustedSigners(Refuse);
    }
  } restore{Message, Message.OnGetSigningCertificate, Message.TrustPolicy(),
            Message.RefuseUntrustedSigners()};
  // A pinned certificate is handed out whatever the message's key info says, since the handler
  // ignores that argument. It holds a bare pointer, one more reason why the previous handler must
  // come back on the way out. Without a pinned certificate the message keeps its own handler.
  if (TkxCertificate* pinned = trust.Pinned) {
    Message.OnGetSigningCertificate = [pinned](TkxSoapMessage&, TkxXmlKeyInfo*,
                                               TkxCertificate*& ACertificate, TkxCertificateList&,
                                               bool& Handled) {
      ACertificate = pinned;
      Handled = true;
    };
  }
  if (trust.Given) {
    Message.SetTrustPolicy(&policy);
    Message.SetRefuseUntrustedSigners(false);  // reported per signature
  } else {
    // Clears a policy the message may have had before, so that the result depends on this call's
    // Trust; the loop below then does not read SignerTrust.
    Message.SetTrustPolicy(nullptr);
  }

  TVerifyReport report;
  try {
    Message.VerifyMessage();
  } catch (const std::exception& e) {
    // The verification stopped at its first error, so the signatures are read again from the
    // message text. They are looked up with the message's own security configuration, so that Ids
    // resolve by the same settings.
    report.Error = ErrorText(e).toStdString();
    const TkxXmlItem* part = Message.FirstXmlPart();
    report.Signatures = SignaturesOfText(part ? part->XmlText() : std::string(),
                                         Message.SecurityConfig(), FailedReferenceOf(e));
    return report;
  }
  // Reached when VerifyMessage returned without an exception, which is why the references below
  // are entered as Ok without a further test.
  report.Verified = true;
  for (int i = 0; i < Message.Signatures().Count(); ++i) {
    const TkxSoapSignatureInfo& info = *Message.Signatures().Items(i);
    // SignedPaths, SignerCertificates and SignerTrust run parallel to Signatures and are read with
    // the same index i; the paths within one signature run parallel to its references.
    const std::vector<std::string>& paths = Message.SignedPaths()[static_cast<size_t>(i)];
    TSignatureReport signature;
    signature.Id = info.ID();
    signature.SignatureMethod = info.SignatureMethod();
    signature.CanonicalizationMethod = info.CanonicalizationMethod();
    signature.Signer = Message.SignerCertificates().Items(i).GetSubjectName(false);
    // This case has to come first: SignerTrust is indexed only when a policy was set for this
    // verification.
    if (!trust.Given) {
      signature.Trust = TVerdict::NotChecked;
      signature.TrustText = "not checked (no trust choice)";
    } else if (const TkxTrustResult& result = Message.SignerTrust()[static_cast<size_t>(i)];
               result.Trusted) {
      signature.Trust = TVerdict::Ok;
      signature.TrustText = "trusted";
    } else {
      signature.Trust = TVerdict::Warning;
      signature.TrustText = "not trusted: " + result.Reason;
    }
    // A valid signature gets Ok only with a trusted signer. Without a trust choice, Trust is
    // NotChecked and the verdict Warning, which reads "verified" beside a warning icon.
    signature.Verdict = signature.Trust == TVerdict::Ok ? TVerdict::Ok : TVerdict::Warning;
    for (int r = 0; r < info.References().Count(); ++r) {
      const TkxXmlSignReference& reference = *info.References().Items(r);
      signature.References.push_back(
          {reference.URI(), paths[static_cast<size_t>(r)], reference.DigestMethod(), TVerdict::Ok});
    }
    report.Signatures.push_back(std::move(signature));
  }
  return report;
}

// The message lives just for this call and no control is touched, which lets btnVerifyClick run it
// off the GUI thread. The report owns its strings and outlives the message.
TVerifyReport VerifyMessageText(const std::string& Text, const TTrustChoice& Trust) {
  TkxSoapMessage message;
  message.LoadEnvelopeText(Text, std::string());
  return VerifyLoadedMessage(message, Trust);
}

void ShowVerifyReport(QTreeWidget& Tree, const TVerifyReport& Report) {
  // Deletes the items of the previous report, so pointers to them must not be kept across calls.
  Tree.clear();
  for (size_t i = 0; i < Report.Signatures.size(); ++i) {
    const TSignatureReport& s = Report.Signatures[i];
    QString caption = QStringLiteral("Signature %1").arg(i + 1);
    if (!s.Id.empty()) caption += QStringLiteral(" (%1)").arg(QString::fromStdString(s.Id));
    QTreeWidgetItem* top = AddItem(nullptr, s.Verdict,
                                   {caption, QString(), ShortName(s.SignatureMethod),
                                    QString::fromLatin1(VerdictText(s.Verdict))});
    Tree.addTopLevelItem(top);
    for (const TReferenceReport& r : s.References) {
      QTreeWidgetItem* item =
          AddItem(top, r.Verdict == TVerdict::Ok ? TVerdict::Ok : r.Verdict,
                  {QString::fromStdString(r.Uri), QString::fromStdString(r.Path),
                   ShortName(r.DigestMethod), QString::fromLatin1(DigestVerdictText(r.Verdict))});
      // Only reference items get this value. The others return an empty string for it, so that a
      // click on them selects nothing.
      item->setData(0, Qt::UserRole, QString::fromStdString(UriToId(r.Uri)));
    }
    AddItem(top, s.Verdict == TVerdict::Failed ? TVerdict::NotChecked : TVerdict::Ok,
            {QObject::tr("Canonicalization"), QString(), ShortName(s.CanonicalizationMethod),
             QString()});
    AddItem(top, s.Signer.empty() ? TVerdict::NotChecked : TVerdict::Ok,
            {QObject::tr("Signer"), QString::fromStdString(s.Signer), QString(), QString()});
    AddItem(top, s.Trust,
            {QObject::tr("Trust"), QString(), QString(), QString::fromStdString(s.TrustText)});
  }
  // Expanding acts on items already in the tree, so it comes last.
  Tree.expandAll();
}

// Searches the text instead of parsing it, because the caller needs character positions in the
// editor. In <a><b Id="x"> the match for "x" covers 5 to 12, the nearest "<" before it is at 3 and
// the next ">" at 12, which gives {3, 13}.
std::pair<int, int> FindStartTagById(const QString& Text, const QString& Id) {
  // An empty Id would otherwise match an attribute with an empty value.
  if (Id.isEmpty()) return {-1, -1};
  // The name must follow whitespace, with an optional prefix, so "wsu:Id" matches and "ValueId"
  // does not. The \1 demands the same quote at both ends, and the escaping keeps a "." in an Id
  // from matching other characters.
  const QRegularExpression attribute(
      QStringLiteral(R"((?:^|\s)(?:[\w.-]+:)?(?:Id|ID|id)\s*=\s*(["'])%1\1)")
          .arg(QRegularExpression::escape(Id)));
  const QRegularExpressionMatch match = attribute.match(Text);
  if (!match.hasMatch()) return {-1, -1};
  const int first = static_cast<int>(Text.lastIndexOf(QLatin1Char('<'), match.capturedStart()));
  const int close = static_cast<int>(Text.indexOf(QLatin1Char('>'), match.capturedEnd()));
  if (first < 0 || close < 0) return {-1, -1};
  return {first, close + 1};
}

TVerifyPage::TVerifyPage(QWidget* Parent) : QWidget(Parent) {
  setObjectName("VerifyPage");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("Signed SOAP message"), this));
  memSource = new TXmlEditor(this);
  memSource->setObjectName("memSource");
  memSource->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(memSource, 2);
  Trust = new TTrustFields(tr("None (show the signers only)"), this);
  layout->addWidget(Trust);
  btnVerify = new QPushButton(tr("Verify"), this);
  btnVerify->setObjectName("btnVerify");
  layout->addWidget(btnVerify, 0, Qt::AlignRight);
  lblStatus = new QLabel(this);
  lblStatus->setObjectName("lblStatus");
  lblStatus->setWordWrap(true);
  lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(lblStatus);
  tvResult = new QTreeWidget(this);
  tvResult->setObjectName("tvResult");
  tvResult->setHeaderLabels({tr("Item"), tr("Element"), tr("Algorithm"), tr("Result")});
  tvResult->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  layout->addWidget(tvResult, 2);
  memReport = new QPlainTextEdit(this);
  memReport->setObjectName("memReport");
  memReport->setReadOnly(true);
  memReport->setLineWrapMode(QPlainTextEdit::NoWrap);
  memReport->setMaximumHeight(memReport->fontMetrics().lineSpacing() * 6);
  layout->addWidget(memReport, 1);
  connect(btnVerify, &QPushButton::clicked, this, &TVerifyPage::btnVerifyClick);
  connect(tvResult, &QTreeWidget::itemClicked, this,
          [this](QTreeWidgetItem* Item) { SelectReferencedElement(Item); });
  ErrorDisplay = [this](const QString& Message) {
    QMessageBox::critical(this, tr("Verify"), Message);
  };
  Work = std::make_unique<TBackgroundWork>();
  Work->setObjectName("VerifyWork");
  // Enables the button again after a background job, whether it succeeded or failed.
  connect(Work.get(), &TBackgroundWork::finished, this, [this] { btnVerify->setEnabled(true); });
}

// Defined here, where TBackgroundWork is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
TVerifyPage::~TVerifyPage() = default;

QPlainTextEdit* TVerifyPage::SourceEditor() const { return memSource; }
QPlainTextEdit* TVerifyPage::ResultEditor() const { return memReport; }

QString TVerifyPage::SourceText() const { return memSource->toPlainText(); }

void TVerifyPage::SetSourceText(const QString& Text) { memSource->setPlainText(Text); }

QString TVerifyPage::ResultText() const {
  // Without the flag, the default report would read as a refusal with an empty error before the
  // first verification.
  return FHasReport ? QString::fromStdString(FReport.Text()) : QString();
}

void TVerifyPage::btnVerifyClick() {
  if (Work->IsBusy()) return;
  // Shared by the job, which fills it, and the completion handler, which takes it over; it lives
  // until both are gone. FReport stays untouched until then.
  auto report = std::make_shared<TVerifyReport>();
  // The source text and trust choice are copied here, before the job starts, because the controls
  // may be read only on the GUI thread.
  auto job = [report, text = SourceText().toStdString(), trust = Trust->Choice()] {
    *report = VerifyMessageText(text, trust);
    return QString();
  };
  const bool background = memSource->document()->characterCount() > BackgroundSize;
  if (background) btnVerify->setEnabled(false);
  RunPageJob(
      *Work, background, tr("Verifying"), std::move(job),
      [this, report](const QString&) {
        FReport = std::move(*report);
        // Must be set before ShowReport, which takes its text from ResultText.
        FHasReport = true;
        ShowReport();
      },
      [this](const QString& Message) {
        if (ErrorDisplay) ErrorDisplay(Message);
      });
}

void TVerifyPage::ShowReport() {
  memReport->setPlainText(ResultText());
  lblStatus->setText(FReport.Verified
                         ? tr("Every signature verified.")
                         : tr("Refused: %1").arg(QString::fromStdString(FReport.Error)));
  ShowVerifyReport(*tvResult, FReport);
}

void TVerifyPage::SelectReferencedElement(QTreeWidgetItem* Item) {
  if (!Item) return;
  const QString id = Item->data(0, Qt::UserRole).toString();
  // Searches the text as it is now, so an element edited away since the verification is simply not
  // found and the selection stays.
  const auto [first, last] = FindStartTagById(memSource->toPlainText(), id);
  if (first < 0) return;
  QTextCursor cursor(memSource->document());
  // The first call sets the anchor and the second extends the selection to the exclusive end. The
  // cursor is a copy, so the editor changes only with setTextCursor.
  cursor.setPosition(first);
  cursor.setPosition(last, QTextCursor::KeepAnchor);
  memSource->setTextCursor(cursor);
  memSource->ensureCursorVisible();
}

}  // namespace kx
