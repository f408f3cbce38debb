// The workbench window around the Sign page under the offscreen platform: growth with the
// window, files (open, save, recent, drop, command line), the Ids panel, the XML boxes, find
// and copy, background signing with cancel, the error dialog, help and added pages.
#include <kxsoap/app/Unit1.h>

#include <kxsoap/app/WorkbenchDialogs.h>
#include <kxsoap/app/WorkbenchEditor.h>
#include <kxsoap/app/WorkbenchIds.h>
#include <kxsoap/app/WorkbenchShell.h>
#include <kxsoap/app/WorkbenchWork.h>
#include <kxtest/kxPeers.h>
#include <kxtest/kxProcess.h>

#include "kxWorkbenchTestSupport.h"

#include <QAction>
#include <QClipboard>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace kx {
namespace {

using namespace workbenchtest;

// Registered before main runs, so the QApplication exists by the time a fixture creates its
// window. gtest owns and deletes the environment.
[[maybe_unused]] ::testing::Environment* const QtEnv =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

constexpr const char* Password = "kx-workbench";

// An envelope with a wsu:Id, a plain Id and a non-ASCII text.
constexpr const char* IdsEnvelope =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"\n"
    "    xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-wssecurity-utility-1.0.xsd\">\n"
    "  <soap:Header><To wsu:Id=\"to-1\">urn:x</To></soap:Header>\n"
    "  <soap:Body Id=\"body-1\"><Order>Gr\xC3\xBC\xC3\x9F"
    "e</Order></soap:Body>\n"
    "</soap:Envelope>";

// The samples spell their non-ASCII characters as UTF-8 bytes: C3 BC is ü and C3 9F is ß. The
// literals are split before the following "e" because that letter is a hexadecimal digit and would
// otherwise be read as part of the escape.
QString Utf8(const char* Text) { return QString::fromUtf8(Text); }

// A page of another kind, as other engineers add them: its own source and result boxes.
class TTestPage : public QWidget, public TWorkbenchDocumentPage {
 public:
  // The box is a child of the page, so Qt deletes it together with the page.
  TTestPage() : Source(new QPlainTextEdit(this)) {}
  QPlainTextEdit* SourceEditor() const override { return Source; }
  // Null tells the shell that the page has no result box; it then has nothing to save or copy
  // here.
  QPlainTextEdit* ResultEditor() const override { return nullptr; }
  QPlainTextEdit* Source;
};

class WorkbenchShell : public ::testing::Test {
 protected:
  // The window is held by pointer so that a test can replace it with a second one, as the recent
  // files test does.
  void SetUp() override {
    Form = std::make_unique<TForm1>();
    Form->ErrorDisplay = [this](const QString& Message) { Errors << Message; };
    // Stands in for the system's browser: a link counts as opened and no program is started.
    Form->UrlOpener = [](const QUrl&) { return true; };
    Form->show();
    // The list of recent files outlives the window, so what an earlier test opened has to be
    // removed first.
    Form->Shell->ClearRecentFiles();
    Dir = kxtest::ScratchDir("shell");
  }

  // Looks the shell up through Form on each call, so after a test has replaced the window this
  // gives the new window's shell.
  TWorkbenchShell& Shell() { return *Form->Shell; }
  QString Path(const char* Name) const { return QString::fromStdString(Dir + "/" + Name); }
  void Settle() { QCoreApplication::processEvents(); }

  // Drags a file onto Target and drops it there, as the file manager does: the drop goes to
  // the widget that accepted the drag.
  static void DropFile(QWidget& Target, const QString& File) {
    // The events keep just a pointer to the data, so it has to live until both have been sent.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(File)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Target, &enter);
    // A widget that does not accept the drag would never be offered the drop, so acceptance is
    // checked at both steps.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Target, &drop);
    EXPECT_TRUE(drop.isAccepted());
  }

  // Always fills in the right password, so a test of a wrong one cannot use this helper. With a
  // small source the result is there on return; at or above the window's background size the job
  // may still be running.
  void Sign() {
    Form->edtCertFile->setText(QString::fromStdString(AppFixture("alice.p12")));
    Form->edtCertPassword->setText(Password);
    QTest::mouseClick(Form->btnSign, Qt::LeftButton);
  }

  // Verifies Text with xmlsec1 and alice's certificate; the exit code.
  int Xmlsec1Verify(const QString& Text) {
    kxtest::WriteFile(Dir + "/verify.xml", Text.toStdString());
    // A second implementation judges the signature, independent of the library under test. xmlsec1
    // has no schema to tell it which attributes are IDs, so the elements that "#MsgOperation" and
    // "#MsgBody" refer to have to be named.
    const kxtest::TCommandResult r = kxtest::Xmlsec1Verify(
        Dir + "/verify.xml",
        {.IdNodes = {"Operation", "http://schemas.xmlsoap.org/soap/envelope/:Body"},
         .PubKeyCertPem = AppFixture("alice.pem")});
    // Kept so that a failed expectation can print what xmlsec1 said.
    LastOutput = r.Output;
    return r.ExitCode;
  }

  std::unique_ptr<TForm1> Form;
  QStringList Errors;
  std::string Dir;
  std::string LastOutput;
};

// Records each control's place at the design size, enlarges the window, and checks the changes
// against the table. Returning to the design size has to restore each place exactly, so rounding
// must not add up.
TEST_F(WorkbenchShell, TheTextBoxesTakeTheRoomTheWindowGains) {
  struct Row {
    const char* Name;
    bool Wider, Taller, FollowsRight, FollowsBottom;
  };
  // How each control follows: boxes grow, the rest keeps its size; the Sign button stays at
  // the right, the result box at the bottom.
  constexpr Row rows[] = {
      {"memSource", true, true, false, false},
      {"memReferences", true, true, true, false},
      {"edtCertFile", false, false, false, false},
      {"btnBrowse", false, false, false, false},
      {"edtCertPassword", false, false, false, false},
      {"btnSign", false, false, true, false},
      {"Bevel1", true, false, true, false},
      {"memResult", true, true, true, true},
  };
  QWidget* page = Form->pnlMain;
  // Controls are found by object name, so the names in the table must match those in the form.
  auto control = [&](const char* Name) { return page->findChild<QWidget*>(Name); };
  std::map<std::string, QRect> design;
  for (const Row& r : rows) design[r.Name] = control(r.Name)->geometry();
  const QSize designPage = page->size();

  Form->resize(1200, 850);
  Settle();
  // The extra room is measured on the page and not on the window, since the menu and the other
  // parts around it take their share.
  const int dw = page->width() - designPage.width(), dh = page->height() - designPage.height();
  ASSERT_GT(dw, 400);
  ASSERT_GT(dh, 300);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    const QRect now = control(r.Name)->geometry(), was = design[r.Name];
    // Both sides are booleans, so the check works in both directions: a control marked false must
    // not grow at all.
    EXPECT_EQ(now.width() > was.width(), r.Wider);
    EXPECT_EQ(now.height() > was.height(), r.Taller);
    if (r.FollowsRight) {
      // Following an edge means that the distance to it stays the same, whether or not the control
      // grows.
      EXPECT_EQ(page->width() - now.right(), designPage.width() - was.right());
    }
    if (r.FollowsBottom) {
      EXPECT_EQ(page->height() - now.bottom(), designPage.height() - was.bottom());
    }
  }
  // The boxes share the extra room without overlapping.
  const QRect source = control("memSource")->geometry(),
              refs = control("memReferences")->geometry();
  const QRect result = control("memResult")->geometry();
  // What the two upper boxes gain together has to be the whole gain in width. If the page is 500
  // wider, 300 for the source and 200 for the references would pass. The heights of source and
  // result are checked against dh in the same way.
  EXPECT_EQ(
      source.width() - design["memSource"].width() + refs.width() - design["memReferences"].width(),
      dw);
  EXPECT_EQ(source.height() - design["memSource"].height() + result.height() -
                design["memResult"].height(),
            dh);
  EXPECT_LT(source.right(), refs.left());
  EXPECT_LT(control("btnSign")->geometry().bottom(), control("Bevel1")->geometry().top());
  EXPECT_LT(control("Bevel1")->geometry().bottom(), result.top());
  EXPECT_EQ(Form->Label3->x() - refs.x(), 1) << "the label stays over its box";

  // Back at the design size, every control is where the design puts it.
  Form->resize(Form->minimumSize());
  Settle();
  EXPECT_EQ(page->size(), designPage);
  for (const Row& r : rows) EXPECT_EQ(control(r.Name)->geometry(), design[r.Name]) << r.Name;
}

TEST_F(WorkbenchShell, OpenSignSaveRoundTrip) {
  kxtest::WriteFile(Dir + "/in.xml", IdsEnvelope);
  int asked = 0;
  // Replaces the file dialog, which would otherwise wait for a user. The counter shows that one
  // trigger asks once.
  Shell().AskOpenFileName = [&] {
    ++asked;
    return Path("in.xml");
  };
  Shell().actOpen->trigger();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Form->memSource->toPlainText(), Utf8(IdsEnvelope));

  // The Id is typed without "#"; the box accepts both ways of writing it.
  Form->memReferences->setPlainText("body-1");
  Sign();
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
  ASSERT_TRUE(Form->memResult->toPlainText().contains("Signature"));
  Shell().AskSaveFileName = [&] { return Path("out.xml"); };
  Shell().actSave->trigger();
  // The comparison is with the text read back from disk, so it also covers the encoding of the
  // umlaut and the sharp s.
  EXPECT_EQ(QString::fromStdString(kxtest::ReadFile(Dir + "/out.xml")),
            Form->memResult->toPlainText());
  EXPECT_TRUE(
      Form->memResult->toPlainText().contains(Utf8("Gr\xC3\xBC\xC3\x9F"
                                                   "e")));

  // A cancelled dialog does nothing; a UTF-16 file with its byte-order mark reads the same.
  Shell().AskOpenFileName = [] { return QString(); };
  // An empty name is how the dialog reports that it was cancelled; the text opened before has to
  // stay.
  Shell().actOpen->trigger();
  EXPECT_EQ(Form->memSource->toPlainText(), Utf8(IdsEnvelope));
  // FF FE is the byte-order mark for little-endian UTF-16. The text after it comes from utf16() in
  // the byte order of the machine, so the data fits the mark on a little-endian one.
  QByteArray utf16("\xFF\xFE", 2);
  const QString text = Utf8(IdsEnvelope);
  // QString::size counts 16-bit units, so the byte count is twice that.
  utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  kxtest::WriteFile(Dir + "/utf16.xml", utf16.toStdString());
  // Emptied first, so the expected text can come from nowhere but the UTF-16 file.
  Form->memSource->clear();
  EXPECT_TRUE(Shell().OpenFile(Path("utf16.xml")));
  EXPECT_EQ(Form->memSource->toPlainText(), text);
  EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(WorkbenchShell, FilesThatCannotBeReadOrWrittenAreErrors) {
  Form->memSource->setPlainText("kept");
  EXPECT_FALSE(Shell().OpenFile(Path("missing.xml")));
  ASSERT_EQ(Errors.size(), 1);
  EXPECT_TRUE(Errors[0].startsWith("Cannot open file \"" + Path("missing.xml") + "\""))
      << Errors[0].toStdString();
  EXPECT_EQ(Form->memSource->toPlainText(), "kept");
  // A file that could not be read does not enter the list of recent files.
  EXPECT_TRUE(Shell().RecentFiles().isEmpty());

  // Saving reports the missing folder and does not create it, as the check on the file system
  // below confirms.
  EXPECT_FALSE(Shell().SaveResult(Path("no-such-folder/out.xml")));
  ASSERT_EQ(Errors.size(), 2);
  EXPECT_TRUE(Errors[1].startsWith("Cannot write file")) << Errors[1].toStdString();
  EXPECT_FALSE(std::filesystem::exists(Dir + "/no-such-folder"));
}

TEST_F(WorkbenchShell, RecentFilesAreKeptNewestFirstAcrossWindows) {
  // Two files more than the list can hold, so that the limit is exceeded further down.
  for (int i = 0; i < TWorkbenchShell::MaxRecentFiles + 2; ++i)
    kxtest::WriteFile(Dir + "/f" + std::to_string(i) + ".xml",
                      "<a n=\"" + std::to_string(i) + "\"/>");
  for (const char* name : {"f0.xml", "f1.xml", "f2.xml"}) ASSERT_TRUE(Shell().OpenFile(Path(name)));
  EXPECT_EQ(Shell().RecentFiles(), QStringList({Path("f2.xml"), Path("f1.xml"), Path("f0.xml")}));
  // Opened again, a file moves to the front instead of being listed twice.
  ASSERT_TRUE(Shell().OpenFile(Path("f0.xml")));
  EXPECT_EQ(Shell().RecentFiles(), QStringList({Path("f0.xml"), Path("f2.xml"), Path("f1.xml")}));

  // A new window reads the list, and its menu opens the files.
  Form = std::make_unique<TForm1>();
  // The handler belonged to the old window and has to be set again.
  Form->ErrorDisplay = [this](const QString& Message) { Errors << Message; };
  // The menu follows the order of the list: f0 was opened last and stands at index 0, f2 at index
  // 1. The texts are compared by their end, which allows something before the path.
  QList<QAction*> entries = Shell().mnuRecent->actions();
  ASSERT_GE(entries.size(), 3);
  EXPECT_TRUE(entries[1]->text().endsWith(Path("f2.xml")));
  entries[1]->trigger();
  EXPECT_EQ(Form->memSource->toPlainText(), "<a n=\"2\"/>");
  // Opening through the menu counts like any other opening and moves the file to the front.
  EXPECT_EQ(Shell().RecentFiles().constFirst(), Path("f2.xml"));

  for (int i = 0; i < TWorkbenchShell::MaxRecentFiles + 2; ++i)
    Shell().OpenFile(Path(("f" + std::to_string(i) + ".xml").c_str()));
  EXPECT_EQ(Shell().RecentFiles().size(), TWorkbenchShell::MaxRecentFiles);
  // The last file opened has the index MaxRecentFiles + 1. The name f9 thus corresponds to a limit
  // of 8 and has to change together with that constant.
  EXPECT_EQ(Shell().RecentFiles().constFirst(), Path("f9.xml"));
  Shell().actClearRecent->trigger();
  EXPECT_TRUE(Shell().RecentFiles().isEmpty());
  EXPECT_FALSE(Shell().actClearRecent->isEnabled());
  EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(WorkbenchShell, AFileOnTheCommandLineOpensAtStart) {
  kxtest::WriteFile(Dir + "/start.xml", IdsEnvelope);
  // Passes the arguments to the shell directly; the process started below is asked for nothing but
  // its version.
  Shell().OpenStartFiles({Path("start.xml")});
  EXPECT_EQ(Form->memSource->toPlainText(), Utf8(IdsEnvelope));
  // The program itself parses its command line: --version answers without a window.
  const kxtest::TCommandResult r =
      kxtest::RunProgram({std::string(KX_BINARY_DIR) + "/bin/kxsoap-workbench", "--version"},
                         {.Env = {{"QT_QPA_PLATFORM", "offscreen"}}});
  EXPECT_EQ(r.ExitCode, 0) << r.Error;
  EXPECT_NE(r.Output.find("kxsoap-workbench " + WorkbenchVersion().toStdString()),
            std::string::npos)
      << r.Output;
}

TEST_F(WorkbenchShell, AFileDroppedOnTheSourceBoxOpens) {
  kxtest::WriteFile(Dir + "/dropped.xml", IdsEnvelope);
  // A text box receives drag and drop on its viewport, so the events go there. Left to itself the
  // box would treat the dropped URL as text to insert; here the content of the file must appear.
  DropFile(*Form->memSource->viewport(), Path("dropped.xml"));
  EXPECT_EQ(Form->memSource->toPlainText(), Utf8(IdsEnvelope));
  EXPECT_EQ(Shell().RecentFiles(), QStringList({Path("dropped.xml")}));
}

TEST_F(WorkbenchShell, TheIdsPanelListsAndTicksTheSourcesIds) {
  const int narrow = Form->width();
  Shell().actShowIds->trigger();
  EXPECT_TRUE(Shell().pnlIds->isVisible());
  // Showing the panel widens the window by the panel's own width, and hiding it at the end of the
  // test takes that width back.
  EXPECT_EQ(Form->width(), narrow + Shell().pnlIds->width()) << "the pages keep their width";
  QTreeWidget& list = *Shell().pnlIds->lstIds;
  // Turns the list into one string per row, Id, path and "x" or "-" for the tick, so that a whole
  // state can be compared at once.
  auto rows = [&] {
    QStringList out;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
      out << list.topLevelItem(i)->text(0) + ' ' + list.topLevelItem(i)->text(1) + ' ' +
                 (list.topLevelItem(i)->checkState(0) == Qt::Checked ? "x" : "-");
    return out;
  };
  // The design's sample: both Ids are in the references box.
  ASSERT_TRUE(Shell().pnlIds->WaitForIds());
  EXPECT_EQ(rows(), QStringList({"MsgOperation /soap:Envelope/soap:Header/Operation x",
                                 "MsgBody /soap:Envelope/soap:Body x"}));

  // A change is picked up after the pause.
  Form->memReferences->clear();
  Form->memSource->setPlainText(Utf8(IdsEnvelope));
  // Covers the pause after typing as well as the reading, so the test needs no delay of its own.
  ASSERT_TRUE(Shell().pnlIds->WaitForIds());
  EXPECT_EQ(rows(), QStringList({"to-1 /soap:Envelope/soap:Header/To -",
                                 "body-1 /soap:Envelope/soap:Body -"}));
  // The second row is ticked before the first. The references box lists the Ids in the order of
  // ticking, body-1 and then to-1, and not in the order of the list.
  list.topLevelItem(1)->setCheckState(0, Qt::Checked);
  list.topLevelItem(0)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(Form->memReferences->toPlainText(), "body-1\nto-1");
  // Removing a tick takes out that Id's line and leaves the other one alone.
  list.topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(Form->memReferences->toPlainText(), "to-1");
  // Typed by hand, with or without "#", an Id is ticked.
  Form->memReferences->setPlainText("#body-1");
  EXPECT_EQ(rows(), QStringList({"to-1 /soap:Envelope/soap:Header/To -",
                                 "body-1 /soap:Envelope/soap:Body x"}));
  // Ticked Ids sign.
  Sign();
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
  // The Id was typed with "#", and the signature must still refer to it with a single one.
  EXPECT_TRUE(Form->memResult->toPlainText().contains("URI=\"#body-1\""));

  // Broken text empties the list and says why.
  Form->memSource->setPlainText("<soap:Envelope>");
  // Reads the text right away instead of waiting for the pause.
  Shell().pnlIds->Refresh();
  EXPECT_EQ(list.topLevelItemCount(), 0);
  EXPECT_TRUE(Shell().pnlIds->lblStatus->text().startsWith("Not well-formed"))
      << Shell().pnlIds->lblStatus->text().toStdString();

  // A large text is read in the background, with the same result.
  Shell().pnlIds->BackgroundSize = 0;
  Form->memSource->setPlainText(Utf8(IdsEnvelope));
  Shell().pnlIds->Refresh();
  // The broken text left the list empty, and the new rows can appear only once the background job
  // has delivered them.
  EXPECT_EQ(list.topLevelItemCount(), 0) << "not read yet";
  ASSERT_TRUE(Shell().pnlIds->WaitForIds());
  EXPECT_EQ(rows(), QStringList({"to-1 /soap:Envelope/soap:Header/To -",
                                 "body-1 /soap:Envelope/soap:Body x"}));

  Shell().actShowIds->trigger();
  EXPECT_FALSE(Shell().pnlIds->isVisible());
  EXPECT_EQ(Form->width(), narrow);
}

TEST_F(WorkbenchShell, XmlBoxesHighlightAndNumberTheirLines) {
  for (QPlainTextEdit* memo : {Form->memSource, Form->memResult}) {
    auto* editor = qobject_cast<TXmlEditor*>(memo);
    ASSERT_NE(editor, nullptr) << memo->objectName().toStdString();
    EXPECT_GT(editor->LineNumberAreaWidth(), 0);
    // The viewport starts to the right of the contents' edge; the gap between them is the margin
    // in which the line numbers are painted.
    EXPECT_GT(editor->viewport()->x(), editor->contentsRect().x()) << "room for the numbers";
  }
  auto* source = qobject_cast<TXmlEditor*>(Form->memSource);
  // The comment runs over a line break. A highlighter works line by line, so it has to carry the
  // open comment over into the second line.
  source->setPlainText("<!-- a\ncomment -->\n<a:Tag x=\"1\">text</a:Tag>");
  // The highlighter stores its colours as extra formats in each line's layout, not in the
  // document's text, so they are looked up there. A place that no range covers gives a default
  // format.
  auto formatAt = [&](int Line, int Column) {
    for (const QTextLayout::FormatRange& range :
         source->document()->findBlockByNumber(Line).layout()->formats())
      if (Column >= range.start && Column < range.start + range.length) return range.format;
    return QTextCharFormat();
  };
  struct Spot {
    int Line, Column;
    TXmlToken Token;
  };
  // Columns count from 0. In the third line, 1 is in the opening tag's name, 7 is the attribute x,
  // 10 its value, and 20 lies in the closing tag that starts at 17. Column 15 is in the text
  // between the tags and is checked separately.
  constexpr Spot spots[] = {{0, 2, TXmlToken::Comment},
                            {1, 3, TXmlToken::Comment},
                            {2, 1, TXmlToken::Tag},
                            {2, 7, TXmlToken::AttributeName},
                            {2, 10, TXmlToken::AttributeValue},
                            {2, 20, TXmlToken::Tag}};
  for (const Spot& s : spots)
    EXPECT_EQ(formatAt(s.Line, s.Column).foreground(),
              TXmlHighlighter::Format(s.Token).foreground())
        << s.Line << ":" << s.Column;
  EXPECT_EQ(formatAt(2, 15).foreground().style(), Qt::NoBrush) << "text keeps the default";

  // More lines, a wider margin; a text above the limit is not coloured.
  const int narrow = source->LineNumberAreaWidth();
  // The number of lines goes from 3 to more than 12000, from one digit to five, so the margin has
  // to widen. The text is still below the highlighting limit.
  source->setPlainText(QString("<a/>\n").repeated(12000));
  EXPECT_GT(source->LineNumberAreaWidth(), narrow);
  EXPECT_TRUE(source->IsHighlighting());
  // Slightly above the limit switches the colours off; the short text afterwards must switch them
  // on again.
  source->SetXmlText(QString(TXmlEditor::HighlightLimit + 10, 'x'));
  EXPECT_FALSE(source->IsHighlighting());
  source->SetXmlText("<a/>");
  EXPECT_TRUE(source->IsHighlighting());
}

TEST_F(WorkbenchShell, CopyAndFindWorkOnTheResultAndTheFocusedBox) {
  Sign();
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
  // Emptied so that text left from an earlier copy cannot satisfy the check.
  QApplication::clipboard()->clear();
  Shell().actCopyResult->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), Form->memResult->toPlainText());

  // Focus takes effect only in the active window, and the offscreen platform has no user to
  // activate one.
  QApplication::setActiveWindow(Form.get());
  // The result box has the focus before Find is triggered. Find then moves the focus to its own
  // field, so the shell has to remember which box is to be searched.
  Form->memResult->setFocus();
  Settle();
  Shell().actFind->trigger();
  EXPECT_TRUE(Shell().edtFind->hasFocus());
  Shell().edtFind->setText("SignatureValue");
  // Found twice (start and end tags), then again from the top.
  QStringList found;
  // The third search goes past the last match and starts again from the top, so its position
  // equals the first one.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Shell().FindNext());
    found << QString::number(Form->memResult->textCursor().selectionStart());
    EXPECT_EQ(Form->memResult->textCursor().selectedText(), "SignatureValue");
  }
  EXPECT_NE(found[0], found[1]);
  EXPECT_EQ(found[0], found[2]);
  EXPECT_FALSE(Form->memSource->textCursor().hasSelection()) << "the source box is not searched";
  Shell().edtFind->setText("no such text");
  EXPECT_FALSE(Shell().FindNext());
}

TEST_F(WorkbenchShell, BackgroundSignDeliversOrIsDiscardedOnCancel) {
  // With a limit of 0 each Sign runs in the background, whatever the size of the source.
  Form->BackgroundSignSize = 0;
  // Delivered: the result arrives with the job's end.
  Form->memResult->setPlainText("before");
  Sign();
  // The outcome is delivered through the event loop, which has not run since the click, so the job
  // still counts as busy here.
  EXPECT_TRUE(Form->SignWork->IsBusy());
  EXPECT_FALSE(Form->btnSign->isEnabled());
  // A progress bar with minimum and maximum both 0 shows an indefinite busy state. A maximum of 1
  // stands for idle.
  EXPECT_EQ(Shell().prgWork->maximum(), 0) << "the bar shows work";
  EXPECT_TRUE(Shell().btnCancel->isEnabled());
  ASSERT_TRUE(Form->SignWork->WaitForFinished());
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
  EXPECT_EQ(Xmlsec1Verify(Form->memResult->toPlainText()), 0) << LastOutput;
  EXPECT_TRUE(Form->btnSign->isEnabled());
  EXPECT_EQ(Shell().prgWork->maximum(), 1);
  EXPECT_FALSE(Shell().btnCancel->isEnabled());

  // Cancelled: the outcome is dropped when it arrives.
  Form->memResult->setPlainText("before");
  Sign();
  ASSERT_TRUE(Form->SignWork->IsBusy());
  Shell().btnCancel->click();
  // Cancelling marks the job but does not stop the waiting: it still has to finish, and the mark
  // makes the window drop its outcome. The Cancel button is disabled at once, while Sign is
  // checked after the end.
  EXPECT_TRUE(Form->SignWork->IsCancelled());
  EXPECT_FALSE(Shell().btnCancel->isEnabled());
  ASSERT_TRUE(Form->SignWork->WaitForFinished());
  EXPECT_EQ(Form->memResult->toPlainText(), "before");
  EXPECT_TRUE(Errors.isEmpty());
  EXPECT_TRUE(Form->btnSign->isEnabled());
  EXPECT_EQ(Shell().prgWork->maximum(), 1);

  // A failure in the background is shown like one in the foreground.
  Form->edtCertPassword->setText("wrong");
  Form->BackgroundSignSize = 0;
  // Clicks the button directly, because the Sign helper would put the right password back.
  QTest::mouseClick(Form->btnSign, Qt::LeftButton);
  ASSERT_TRUE(Form->SignWork->WaitForFinished());
  ASSERT_EQ(Errors.size(), 1);
  EXPECT_TRUE(Errors[0].startsWith("The specified network password is not correct"))
      << Errors[0].toStdString();
  // A failed job leaves the result box alone, as a cancelled one does.
  EXPECT_EQ(Form->memResult->toPlainText(), "before");
}

TEST_F(WorkbenchShell, TheErrorDialogsTextCanBeSelectedAndCopied) {
  const QString message = "Can not find the specified SOAP data: Id \"MsgBody\"";
  TMessageDialog dialog(TMessageDialog::mkError, "Sign", message);
  dialog.show();
  EXPECT_EQ(dialog.memMessage->toPlainText(), message);
  EXPECT_TRUE(dialog.memMessage->isReadOnly());
  // A read-only box can still be selected from, but the interaction flags decide how, so the mouse
  // and the keyboard are both checked.
  EXPECT_TRUE(dialog.memMessage->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_TRUE(dialog.memMessage->textInteractionFlags() & Qt::TextSelectableByKeyboard);
  QApplication::clipboard()->clear();
  QTest::mouseClick(dialog.btnCopy, Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), message);
  // It paints its own light background.
  EXPECT_TRUE(dialog.autoFillBackground());
  // Lightness runs from 0 to 255. A light window with dark text has to be readable whatever
  // colours the desktop uses.
  EXPECT_GT(dialog.palette().color(QPalette::Window).lightness(), 200);
  EXPECT_LT(dialog.palette().color(QPalette::WindowText).lightness(), 60);
  QTest::mouseClick(dialog.btnClose, Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(WorkbenchShell, HelpShowsTheGuideAndTheVersion) {
  // The trigger returns while the guide is open, so the dialog can be examined without closing it
  // first.
  Shell().actGuide->trigger();
  ASSERT_TRUE(Shell().dlgGuide);
  EXPECT_TRUE(Shell().dlgGuide->isVisible());
  const QString guide = Shell().dlgGuide->Browser->toPlainText();
  EXPECT_TRUE(guide.contains("The Ids panel")) << guide.left(200).toStdString();
  EXPECT_TRUE(guide.contains("Open Recent"));
  Shell().actAbout->trigger();
  ASSERT_TRUE(Shell().dlgAbout);
  EXPECT_TRUE(Shell().dlgAbout->memMessage->toPlainText().contains("kxsoap workbench " +
                                                                   WorkbenchVersion()));
  EXPECT_FALSE(WorkbenchVersion().isEmpty());
}

TEST_F(WorkbenchShell, AddedPagesTakePartInFilesAndIds) {
  // Created without a parent; adding it to the tabs gives it one, so it is deleted with the window
  // and not by the test.
  auto* page = new TTestPage;
  Form->AddPage(page, "Verify");
  ASSERT_EQ(Shell().pgcPages->count(), 2);
  EXPECT_EQ(Shell().pgcPages->tabText(1), "Verify");
  Shell().pgcPages->setCurrentWidget(page);
  EXPECT_EQ(Shell().CurrentDocument(), page);
  // Which actions are enabled depends on the page in front: a source box is enough for Open, while
  // Save and Copy need a result box.
  EXPECT_TRUE(Shell().actOpen->isEnabled());
  EXPECT_FALSE(Shell().actSave->isEnabled()) << "no result box";
  EXPECT_FALSE(Shell().actCopyResult->isEnabled());

  kxtest::WriteFile(Dir + "/page.xml", IdsEnvelope);
  // Remembers the Sign page's text, because opening a file has to change the page in front and no
  // other.
  const QString sign = Form->memSource->toPlainText();
  ASSERT_TRUE(Shell().OpenFile(Path("page.xml")));
  EXPECT_EQ(page->Source->toPlainText(), Utf8(IdsEnvelope));
  EXPECT_EQ(Form->memSource->toPlainText(), sign);
  Shell().actShowIds->trigger();
  ASSERT_TRUE(Shell().pnlIds->WaitForIds());
  ASSERT_EQ(Shell().pnlIds->lstIds->topLevelItemCount(), 2);
  EXPECT_FALSE(Shell().pnlIds->lstIds->topLevelItem(0)->flags() & Qt::ItemIsUserCheckable)
      << "no references box to tick into";

  // A file dropped on the page's source box opens there.
  page->Source->setPlainText("replaced");
  DropFile(*page->Source->viewport(), Path("page.xml"));
  EXPECT_EQ(page->Source->toPlainText(), Utf8(IdsEnvelope));
  EXPECT_EQ(Form->memSource->toPlainText(), sign);
}

TEST_F(WorkbenchShell, ScreenshotsOfEachPage) {
  Shell().actShowIds->trigger();
  Settle();
  const std::filesystem::path dir = std::filesystem::path(KX_BINARY_DIR) / "artifacts";
  std::filesystem::create_directories(dir);
  // Goes by the number of tabs, so pages that the window gains later are pictured without a change
  // here.
  for (int i = 0; i < Shell().pgcPages->count(); ++i) {
    Shell().pgcPages->setCurrentIndex(i);
    Settle();
    // The file name comes from the tab's caption in lower case, so two pages with the same caption
    // would overwrite each other's picture.
    const QString name = "workbench-page-" + Shell().pgcPages->tabText(i).toLower() + ".png";
    EXPECT_TRUE(Form->grab().save(QString::fromStdString((dir / name.toStdString()).string())));
  }
}

}  // namespace
}  // namespace kx
