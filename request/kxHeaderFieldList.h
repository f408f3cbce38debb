// Reading and editing MIME/HTTP header lines in place: fields by name, continuation lines,
// parameters such as boundary and charset, and folding of long lines.
#pragma once

#include <kxsoap/platform/rtl/rtlStringList.h>
#include <kxsoap/text/kxCharUtils.h>

#include <memory>
#include <string>

namespace kx {

// Works on a caller's list of header lines. A header is the run of lines from HeaderStart up to
// the first empty line or the end of the list. A line that starts with a tab or a space continues
// the field above it; any other line with a ':' starts a field named by the text before the first
// ':'; other lines are ignored. FieldNames indexes the fields: the lower-cased name of each, with
// the 0-based number of its first line attached.
//
// Nothing here raises on bad input: an index out of range, an absent field or parameter gives
// an empty result, -1 or no change. Editing before Parse has attached a list raises
// EInvalidOperation.
//
//   TStringList lines;
//   TkxHeaderFieldList fields;
//   fields.Parse(0, lines);
//   fields.AddField("Content-Type", "text/xml");
//   fields.AddFieldItem("Content-Type", "charset", "utf-8");  // Content-Type: text/xml;
//   charset=utf-8
class TkxHeaderFieldList {
 public:
  TkxHeaderFieldList();
  TkxHeaderFieldList(const TkxHeaderFieldList&) = delete;
  TkxHeaderFieldList& operator=(const TkxHeaderFieldList&) = delete;
  virtual ~TkxHeaderFieldList();

  // Character classes: quotes { '"', '\'' }; parameter value ends { ',', ';' }; characters never
  // left alone on a folded line { '"', '\'', '(', ')', ',', ';', '<', '>' }; white space
  // { tab, LF, CR, space }.
  virtual TSysCharSet GetQuoteChars() const;
  virtual TSysCharSet GetItemDelimiters() const;
  virtual TSysCharSet GetSpecialChars() const;
  virtual TSysCharSet GetWhiteSpace() const;

  // The field's value with its continuation lines joined (one leading tab of each continuation
  // line dropped; a leading space stays); empty for an index out of range.
  virtual std::string GetRawFieldValue(int FieldIndex);
  // Locates parameter ItemName in FieldValue. Start is 1-based (0: not found); Length covers the
  // name, '=' and the value; Value is the value as written, quotes and white space included. An
  // empty ItemName locates the main value before the first delimiter. The name may be the end of
  // a longer word: "name" also matches inside "filename=".
  virtual void GetItemBounds(const std::string& FieldValue, const std::string& ItemName,
                             std::string& Value, int& Start, int& Length);
  // Inserts Line at LineNumber (clamped into 0 ... HeaderEnd), folded when Fold is set and
  // FoldWidth > 0, and parses again; an empty line is not added. A field line whose first
  // folded piece would not reach its ':' is added unfolded. Returns the new HeaderEnd.
  virtual int AddLine(int LineNumber, const std::string& Line, bool Fold);
  // Appends parameter ItemName=Value to the field's last line, or on lines of its own after it
  // (each starting with a tab) when OwnLine is set or the line would grow past FoldWidth.
  // FieldNames is not rebuilt when lines are inserted: call Parse before further lookups.
  virtual void InsertItem(int FieldIndex, const std::string& ItemName, const std::string& Value,
                          bool OwnLine);
  // FieldValue without parameter ItemName (and the delimiter that belongs to it).
  virtual std::string RemoveItem(const std::string& FieldValue, const std::string& ItemName);
  // FieldValue with the value of parameter ItemName removed, its name and '=' kept.
  virtual std::string ClearItemValue(const std::string& FieldValue, const std::string& ItemName);
  // Inserts lines at LineNumber (clamped into the list) without rebuilding FieldNames; raises
  // HeaderEnd by their number when they go into the header.
  virtual void InsertLines(int LineNumber, const TStringList& NewLines);
  // Deletes the field's lines without rebuilding FieldNames (call Parse before further lookups);
  // HeaderEnd is lowered by the number of lines deleted.
  virtual void DeleteField(int FieldIndex);
  // Attaches Lines (borrowed; it must outlive this list's use of it), sets HeaderStart and
  // rebuilds FieldNames. Returns HeaderEnd.
  virtual int Parse(int StartLine, TStringList& Lines);
  // The raw value, trimmed.
  virtual std::string GetFieldValueAt(int FieldIndex);
  // The parameter's value, trimmed and unquoted; an empty ItemName gives the main value.
  virtual std::string GetItemValue(const std::string& FieldValue, const std::string& ItemName);

  // Position of the field in FieldNames (the first of duplicates, names compared ignoring case);
  // -1 when absent.
  int FieldIndex(const std::string& Name) const;
  int FieldCount() const { return FFieldNames->Count(); }
  // The name as written in the line; empty for an index out of range.
  std::string GetFieldName(int FieldIndex) const;
  // Number of the field's first line; -1 for an index out of range.
  int GetFieldLine(int FieldIndex) const;
  // Number of the field's last continuation line (HeaderEnd - 1 when the continuation runs to
  // the end of the lines); -1 for an index out of range.
  int GetFieldEndLine(int FieldIndex) const;
  // GetFieldValueAt of the named field; empty when absent.
  std::string GetFieldValue(const std::string& Name);

  // Appends "Name: Value" at HeaderEnd (folded); nothing for an empty value.
  void AddField(const std::string& Name, const std::string& Value);
  // Appends "Name:" at HeaderEnd (folded).
  void AddEmptyField(const std::string& Name);
  // Adds parameter ItemName=Value to an existing field; nothing for a blank value or an absent
  // field.
  void AddFieldItem(const std::string& FieldName, const std::string& ItemName,
                    const std::string& Value);
  // As AddFieldItem with the value in double quotes unless it already begins or ends with one;
  // an empty value is added as two double quotes.
  void AddQuotedFieldItem(const std::string& FieldName, const std::string& ItemName,
                          const std::string& Value);
  // AddLine at HeaderEnd for each line, in order, folded.
  void AddFields(const TStringList& NewLines);
  // Makes sure an empty line follows the header (adds at most one).
  void AddEndOfHeader();
  // Inserts Text at LineNumber split into lines of about FoldWidth characters: the first with
  // FirstPrefix, the others with FurtherPrefix. A one-character piece of GetSpecialChars goes
  // onto the line above instead. HeaderEnd moves down by one per inserted line.
  void FoldLine(int LineNumber, const std::string& Text, const std::string& FirstPrefix,
                const std::string& FurtherPrefix);

  const TStringList& FieldNames() const { return *FFieldNames; }
  TStringList* Lines() const { return FLines; }
  int HeaderStart() const { return FHeaderStart; }
  int HeaderEnd() const { return FHeaderEnd; }
  void SetHeaderEnd(int Value) { FHeaderEnd = Value; }
  int FoldWidth() const { return FFoldWidth; }
  // 0 or less: no folding.
  void SetFoldWidth(int Value) { FFoldWidth = Value; }
  char ParamDelimiter() const { return FParamDelimiter; }
  void SetParamDelimiter(char Value) { FParamDelimiter = Value; }

  // "Name=Value" ('=' left out when Name is empty or already ends with it).
  static std::string MakeItem(const std::string& Name, const std::string& Value);
  // "Name:", then a space and Value when Value is not empty.
  static std::string MakeField(const std::string& Name, const std::string& Value);

 protected:
  // Trims Value; drops the first and last character when both are quote characters.
  std::string TrimAndUnquote(const std::string& Value) const;
  // Finds ItemName followed by optional white space and '=' (both compared lower-cased).
  // Returns the 1-based start of the name, 0 when absent; Matched is the text from the name up to
  // and including the '='.
  int FindItemName(const std::string& FieldValue, const std::string& ItemName,
                   std::string& Matched) const;
  // The attached lines; raises EInvalidOperation when Parse has not attached any.
  TStringList& CheckLines() const;

 private:
  void IndexLines(int From, int To);
  void InsertLine(int LineNumber, const std::string& Line);

  std::unique_ptr<TStringList> FFieldNames;
  TStringList* FLines = nullptr;
  int FHeaderEnd = 0;
  int FHeaderStart = 0;
  int FFoldWidth = 0;
  char FParamDelimiter = ';';
  // AddFields keeps the index current line by line instead of parsing the whole header again
  // for every added line; set while it runs and the index is known to match the lines.
  bool FBatchAdding = false;
  bool FIndexCurrent = false;
  int FIndexedLineCount = 0;
};

}  // namespace kx
