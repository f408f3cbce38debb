// The workbench's XML text boxes: a plain-text editor with a line-number margin and a syntax
// highlighter for tags, attributes, values, comments and processing instructions.
#pragma once

#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class QPaintEvent;
class QResizeEvent;

namespace kx {

// The parts of XML text that TXmlHighlighter colours.
enum class TXmlToken { Tag, AttributeName, AttributeValue, Comment, Instruction };

// Colours XML in a text document line by line; comments may span lines.
class TXmlHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  explicit TXmlHighlighter(QTextDocument* Document);

  // The format given to one kind of token.
  static QTextCharFormat Format(TXmlToken Token);

 protected:
  void highlightBlock(const QString& Text) override;
};

// A QPlainTextEdit for XML: line numbers in a margin on the left and TXmlHighlighter on its
// document. Highlighting is left off for texts above HighlightLimit characters.
class TXmlEditor : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TXmlEditor(QWidget* Parent = nullptr);

  // The width of the line-number margin, enough for the digits of the last line number.
  int LineNumberAreaWidth() const;
  // Whether the highlighter is attached (the text is below HighlightLimit).
  bool IsHighlighting() const;
  // Replaces the text, deciding on highlighting by its size before it is put in.
  void SetXmlText(const QString& Text);

  static constexpr int HighlightLimit = 4 * 1024 * 1024;

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  friend class TLineNumberArea;
  void PaintLineNumbers(QPaintEvent* Event);
  void UpdateMargin();
  void UpdateLineNumbers(const QRect& Rect, int Dy);
  void UpdateHighlighting();
  void SetHighlighting(bool On);

  QWidget* FLineNumbers = nullptr;
  TXmlHighlighter* FHighlighter = nullptr;
};

}  // namespace kx
