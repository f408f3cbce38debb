// String lists: ordered byte strings with an attached value each, line-oriented text, optional
// sorting, and change notification.
#pragma once

#include <kxsoap/platform/rtl/rtlPersistent.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kx {

class TStream;

enum class TDuplicates { dupIgnore, dupAccept, dupError };

// An ordered list of byte strings, each with an attached value (an object pointer or a number,
// never owned). Text joins the lines with CR LF after each line.
class TStringList : public TPersistent {
 public:
  TStringList() = default;
  ~TStringList() override = default;

  void Assign(const TPersistent& Source) override;
  void DefineProperties(TFiler& Filer) override;

  int Count() const { return static_cast<int>(FItems.size()); }
  bool IsEmpty() const { return FItems.empty(); }
  // Raise EListError "List index out of bounds (%d)" for a bad index.
  const std::string& Get(int Index) const;
  const std::string& operator[](int Index) const { return Get(Index); }
  void Put(int Index, const std::string& S);
  intptr_t GetObject(int Index) const;
  void PutObject(int Index, intptr_t Object);
  template <class T>
  T* GetObjectAs(int Index) const {
    return reinterpret_cast<T*>(GetObject(Index));
  }

  int Add(const std::string& S) { return AddObject(S, 0); }
  int AddObject(const std::string& S, intptr_t Object);
  void AddStrings(const TStringList& Strings);
  void Append(const std::string& S) { Add(S); }
  void Insert(int Index, const std::string& S) { InsertObject(Index, S, 0); }
  void InsertObject(int Index, const std::string& S, intptr_t Object);
  void Delete(int Index);
  void Move(int CurIndex, int NewIndex);
  void Exchange(int Index1, int Index2);
  void Clear();

  int IndexOf(const std::string& S) const;
  int IndexOfName(const std::string& Name) const;
  int IndexOfObject(intptr_t Object) const;
  // Binary search of a sorted list; Index is the first match or the insertion point.
  bool Find(const std::string& S, int& Index) const;
  void Sort();

  // "Name=Value" access with NameValueSeparator.
  std::string Names(int Index) const;
  std::string ValueFromIndex(int Index) const;
  std::string Values(const std::string& Name) const;
  void SetValue(const std::string& Name, const std::string& Value);

  // All lines, each followed by CR LF.
  std::string Text() const;
  // Splits at CR LF, LF or CR; a final line break adds no empty line.
  void SetText(const std::string& Text);
  // Lines separated by Delimiter, quoted with QuoteChar where needed.
  std::string DelimitedText() const;
  void SetDelimitedText(const std::string& Text);
  std::string CommaText() const;
  void SetCommaText(const std::string& Text);

  // The text from the stream's position to its end (a stream without a size: all it gives).
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream) const;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;

  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool Value);
  char NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(char Value) { FNameValueSeparator = Value; }
  char Delimiter() const { return FDelimiter; }
  void SetDelimiter(char Value) { FDelimiter = Value; }
  char QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(char Value) { FQuoteChar = Value; }

  // Change brackets: OnChange fires once after the outermost EndUpdate when anything changed.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

  std::function<void(TStringList& Sender)> OnChanging;
  std::function<void(TStringList& Sender)> OnChange;

  bool operator==(const TStringList& Other) const;

 protected:
  // Compares two strings as the list does (case-insensitively unless CaseSensitive).
  virtual int CompareStrings(const std::string& A, const std::string& B) const;
  virtual void Changing();
  virtual void Changed();

 private:
  struct Item {
    std::string S;
    intptr_t Object;
  };
  void CheckIndex(int Index) const;
  std::vector<Item> FItems;
  bool FSorted = false;
  TDuplicates FDuplicates = TDuplicates::dupIgnore;
  bool FCaseSensitive = false;
  char FNameValueSeparator = '=';
  char FDelimiter = ',';
  char FQuoteChar = '"';
  int FUpdateCount = 0;
  bool FChangedInUpdate = false;
};

using TStrings = TStringList;

// Rewrites Text in place into what an unsorted list's SetText(Text) followed by Text() gives:
// every line break (CR LF, LF or CR) as CR LF, and CR LF after a last line that has none. The
// text grows at most once; a text that is already in that form is left untouched.
void NormalizeLineBreaks(std::string& Text);

}  // namespace kx
