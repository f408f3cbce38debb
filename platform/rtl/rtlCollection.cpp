// Collections and collection items.
#include <kxsoap/platform/rtl/rtlCollection.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlUpdateScope.h>

#include <algorithm>

namespace kx {

// ---- TCollectionItem

int TCollectionItem::Index() const {
  if (!FCollection) return -1;
  for (int i = 0; i < FCollection->Count(); ++i) {
    if (FCollection->GetItem(i) == this) return i;
  }
  return -1;
}

void TCollectionItem::SetIndex(int Value) {
  int current = Index();
  if (current < 0 || current == Value) return;
  if (Value < 0 || Value >= FCollection->Count()) Raise(rtl_err::ListIndexError, Value);
  FCollection->MoveItem(current, Value);
  Changed(true);
}

TPersistent* TCollectionItem::GetOwner() const { return FCollection; }

void TCollectionItem::Changed(bool AllItems) {
  if (FCollection && FCollection->UpdateCount() == 0)
    FCollection->ItemChanged(AllItems ? nullptr : this);
}

// ---- TCollection

TCollection::TCollection(TPersistent* Owner, TCollectionItemFactory ItemFactory)
    : FOwner(Owner), FItemFactory(std::move(ItemFactory)) {}

TCollection::~TCollection() {
  // Items go without notifications: the owner may already be half destroyed.
  FUpdateCount = 1;
  FItems.clear();
}

TCollectionItem* TCollection::GetItem(int Index) const {
  if (Index < 0 || Index >= Count()) Raise(rtl_err::ListIndexError, Index);
  return FItems[static_cast<size_t>(Index)].get();
}

TCollectionItem* TCollection::Add() { return Insert(Count()); }

TCollectionItem* TCollection::Insert(int Index) {
  if (Index < 0 || Index > Count()) Raise(rtl_err::ListIndexError, Index);
  std::unique_ptr<TCollectionItem> item = FItemFactory();
  TCollectionItem* raw = item.get();
  raw->FCollection = this;
  raw->FID = FNextID++;
  FItems.insert(FItems.begin() + Index, std::move(item));
  Notify(raw, TCollectionNotification::cnAdded);
  Changed();
  return raw;
}

void TCollection::Delete(int Index) {
  TCollectionItem* item = GetItem(Index);
  Notify(item, TCollectionNotification::cnDeleting);
  std::unique_ptr<TCollectionItem> doomed = std::move(FItems[static_cast<size_t>(Index)]);
  FItems.erase(FItems.begin() + Index);
  doomed.reset();
  Changed();
}

void TCollection::Clear() {
  if (FItems.empty()) return;
  InUpdate(*this, [&] {
    while (!FItems.empty()) Delete(Count() - 1);
  });
}

TCollectionItem* TCollection::FindItemID(int ID) const {
  for (const auto& item : FItems) {
    if (item->FID == ID) return item.get();
  }
  return nullptr;
}

void TCollection::Assign(const TPersistent& Source) {
  const auto* other = dynamic_cast<const TCollection*>(&Source);
  if (!other) {
    TPersistent::Assign(Source);
    return;
  }
  if (other == this) return;
  InUpdate(*this, [&] {
    Clear();
    for (const auto& item : other->FItems) Add()->Assign(*item);
  });
}

void TCollection::BeginUpdate() { ++FUpdateCount; }

void TCollection::EndUpdate() {
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0) Changed();
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Notify(TCollectionItem*, TCollectionNotification) {}

void TCollection::Changed() {
  if (FUpdateCount == 0) ItemChanged(nullptr);
}

void TCollection::ItemChanged(TCollectionItem* Item) {
  Update(Item);
  if (OnChange) OnChange(*this, Item);
}

void TCollection::MoveItem(int From, int To) {
  std::unique_ptr<TCollectionItem> item = std::move(FItems[static_cast<size_t>(From)]);
  FItems.erase(FItems.begin() + From);
  FItems.insert(FItems.begin() + To, std::move(item));
}

}  // namespace kx
