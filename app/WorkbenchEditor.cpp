// XML text boxes: line-number margin (Qt's code-editor pattern) and syntax highlighting.
#include <kxsoap/app/WorkbenchEditor.h>

#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>

namespace kx {

namespace {

// Block states: inside a comment that has not ended on its line.
constexpr int InComment = 1;

// Kept as a static so that the expression is built once and not again for each highlighted line.
// TXmlHighlighter uses a match only when it starts at the tag's "<".
const QRegularExpression& TagPattern() {
  // "<name", "</name", "<?name", "/>", ">" : the name part carries the tag format.
  static const QRegularExpression pattern(QStringLiteral(R"(</?[A-Za-z_][\w.:-]*|/?>)"));
  return pattern;
}

const QRegularExpression& AttributePattern() {
  // Group 1 is the name and group 2 the value with its quotes. Both quotes must be on the same
  // line for a match.
  static const QRegularExpression pattern(
      QStringLiteral(R"(([A-Za-z_][\w.:-]*)\s*=\s*("[^"]*"|'[^']*'))"));
  return pattern;
}

}  // namespace

class TLineNumberArea : public QWidget {
 public:
  // A child of the editor, which therefore deletes it, so the reference stays valid for the
  // widget's lifetime. Painting is passed back to the editor because the block geometry it needs
  // is protected there.
  explicit TLineNumberArea(TXmlEditor& Editor) : QWidget(&Editor), FEditor(Editor) {}
  QSize sizeHint() const override { return {FEditor.LineNumberAreaWidth(), 0}; }

 protected:
  void paintEvent(QPaintEvent* Event) override { FEditor.PaintLineNumbers(Event); }

 private:
  TXmlEditor& FEditor;
};

TXmlHighlighter::TXmlHighlighter(QTextDocument* Document) : QSyntaxHighlighter(Document) {}

QTextCharFormat TXmlHighlighter::Format(TXmlToken Token) {
  QTextCharFormat format;
  switch (Token) {
    case TXmlToken::Tag:
      format.setForeground(QColor(0x00, 0x33, 0x99));
      format.setFontWeight(QFont::Bold);
      break;
    case TXmlToken::AttributeName:
      format.setForeground(QColor(0x99, 0x33, 0x00));
      break;
    case TXmlToken::AttributeValue:
      format.setForeground(QColor(0x00, 0x80, 0x00));
      break;
    case TXmlToken::Comment:
      format.setForeground(QColor(0x80, 0x80, 0x80));
      format.setFontItalic(true);
      break;
    case TXmlToken::Instruction:
      format.setForeground(QColor(0x80, 0x00, 0x80));
      break;
  }
  return format;
}

// Walks the line from one "<" to the next, with pos just behind the last piece coloured. Only an
// open comment is passed on to the next line, through the block state; tags and instructions are
// coloured up to the end of the line at most.
void TXmlHighlighter::highlightBlock(const QString& Text) {
  // The state is reset first, so a line whose comment has since been closed loses its old
  // InComment. Qt highlights the next line again whenever this state changes, which carries the
  // correction down the text.
  setCurrentBlockState(0);
  qsizetype pos = 0;
  const qsizetype size = Text.size();
  if (previousBlockState() == InComment) {
    const qsizetype end = Text.indexOf(QLatin1String("-->"));
    if (end < 0) {
      setFormat(0, int(size), Format(TXmlToken::Comment));
      setCurrentBlockState(InComment);
      return;
    }
    // The 3 is the length of "-->": in "x --> <a>" it is found at 2, so positions 0 to 4 are
    // coloured and the scan goes on at 5.
    setFormat(0, int(end + 3), Format(TXmlToken::Comment));
    pos = end + 3;
  }
  while (pos < size) {
    const qsizetype open = Text.indexOf('<', pos);
    // Text between markup keeps the default format.
    if (open < 0) break;
    if (Text.mid(open, 4) == QLatin1String("<!--")) {
      // The search starts behind the "<!--", so that the dashes of "<!-->" don't count as the
      // comment's end.
      const qsizetype end = Text.indexOf(QLatin1String("-->"), open + 4);
      if (end < 0) {
        setFormat(int(open), int(size - open), Format(TXmlToken::Comment));
        setCurrentBlockState(InComment);
        return;
      }
      setFormat(int(open), int(end + 3 - open), Format(TXmlToken::Comment));
      pos = end + 3;
      continue;
    }
    if (Text.mid(open, 2) == QLatin1String("<?")) {
      const qsizetype end = Text.indexOf(QLatin1String("?>"), open + 2);
      const qsizetype stop = end < 0 ? size : end + 2;
      setFormat(int(open), int(stop - open), Format(TXmlToken::Instruction));
      pos = stop;
      continue;
    }
    // An element tag up to its ">" (or the end of the line when it continues on the next).
    const qsizetype close = Text.indexOf('>', open + 1);
    const qsizetype stop = close < 0 ? size : close + 1;
    const QString tag = Text.mid(open, stop - open);
    const QRegularExpressionMatch name = TagPattern().match(tag);
    // In "<!DOCTYPE a>" the first match is the ">" at 11. Without the test for position 0 its
    // length would be coloured at the "<".
    if (name.hasMatch() && name.capturedStart() == 0)
      setFormat(int(open), int(name.capturedLength()), Format(TXmlToken::Tag));
    // Matches are relative to tag, so open is added to get positions in the line. In `<a b="1"/>`
    // the name is at 3 and the value at 5 with length 3.
    for (auto it = AttributePattern().globalMatch(tag); it.hasNext();) {
      const QRegularExpressionMatch attribute = it.next();
      setFormat(int(open + attribute.capturedStart(1)), int(attribute.capturedLength(1)),
                Format(TXmlToken::AttributeName));
      setFormat(int(open + attribute.capturedStart(2)), int(attribute.capturedLength(2)),
                Format(TXmlToken::AttributeValue));
    }
    if (close >= 0) {
      // For `<a b="1"/>` stop is 10 and end is 2, which colours the "/>" at 8 and 9.
      const int end = tag.endsWith(QLatin1String("/>")) ? 2 : 1;
      setFormat(int(stop - end), end, Format(TXmlToken::Tag));
    }
    pos = stop;
  }
}

// The margin widget and the highlighter have to exist before the signals are connected, since the
// slots use them. The last call reserves the margin for the empty text, for which no signal has
// arrived.
TXmlEditor::TXmlEditor(QWidget* Parent) : QPlainTextEdit(Parent) {
  FLineNumbers = new TLineNumberArea(*this);
  FHighlighter = new TXmlHighlighter(document());
  connect(this, &QPlainTextEdit::blockCountChanged, this, &TXmlEditor::UpdateMargin);
  connect(this, &QPlainTextEdit::updateRequest, this, &TXmlEditor::UpdateLineNumbers);
  connect(this, &QPlainTextEdit::textChanged, this, &TXmlEditor::UpdateHighlighting);
  UpdateMargin();
}

int TXmlEditor::LineNumberAreaWidth() const {
  int digits = 1;
  for (int lines = qMax(1, blockCount()); lines >= 10; lines /= 10) ++digits;
  return 6 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * qMax(2, digits);
}

// The attached document is itself the on/off state; there is no separate flag to keep in step.
bool TXmlEditor::IsHighlighting() const { return FHighlighter->document() != nullptr; }

void TXmlEditor::UpdateMargin() { setViewportMargins(LineNumberAreaWidth(), 0, 0, 0); }

void TXmlEditor::SetXmlText(const QString& Text) {
  // Detached first, so that a large text is not coloured once while it is put in.
  SetHighlighting(Text.size() <= HighlightLimit);
  setPlainText(Text);
}

void TXmlEditor::SetHighlighting(bool On) {
  // This runs after each text change, so the highlighter is attached again only when the answer
  // really changes.
  if (On == IsHighlighting()) return;
  FHighlighter->setDocument(On ? document() : nullptr);
}

void TXmlEditor::UpdateHighlighting() {
  SetHighlighting(document()->characterCount() <= HighlightLimit);
}

void TXmlEditor::UpdateLineNumbers(const QRect& Rect, int Dy) {
  // Scrolling moves the numbers already painted by the same distance as the text; otherwise only
  // the rows that changed are repainted.
  if (Dy != 0)
    FLineNumbers->scroll(0, Dy);
  else
    FLineNumbers->update(0, Rect.y(), FLineNumbers->width(), Rect.height());
  if (Rect.contains(viewport()->rect())) UpdateMargin();
}

void TXmlEditor::resizeEvent(QResizeEvent* Event) {
  // The base class goes first, so that the viewport height read below is the new one.
  QPlainTextEdit::resizeEvent(Event);
  const QRect area = contentsRect();
  FLineNumbers->setGeometry(area.left(), area.top(), LineNumberAreaWidth(), viewport()->height());
}

void TXmlEditor::PaintLineNumbers(QPaintEvent* Event) {
  QPainter painter(FLineNumbers);
  painter.fillRect(Event->rect(), palette().color(QPalette::Window));
  painter.setPen(palette().color(QPalette::PlaceholderText));
  QTextBlock block = firstVisibleBlock();
  // The block's position is turned into viewport coordinates. They fit the margin widget as well,
  // because it starts at the same height as the viewport.
  int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
  const int lineHeight = fontMetrics().height();
  while (block.isValid() && top <= Event->rect().bottom()) {
    const int height = qRound(blockBoundingRect(block).height());
    // The number is drawn one text line high at the block's top, so a wrapped block carries it on
    // its first row only. Blocks above the area to repaint are skipped but still advance top.
    if (block.isVisible() && top + height >= Event->rect().top())
      painter.drawText(0, top, FLineNumbers->width() - 3, lineHeight, Qt::AlignRight,
                       QString::number(block.blockNumber() + 1));
    top += height;
    block = block.next();
  }
}

}  // namespace kx
