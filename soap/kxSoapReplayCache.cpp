// The replay cache: a map from nonce to the end of its window, and the same entries ordered by
// that end, so that ended entries and, when full, the soonest-ending one go in logarithmic time.
#include <kxsoap/soap/kxSoapReplayCache.h>

namespace kx {

TkxSoapReplayCache::TkxSoapReplayCache(size_t MaxEntries)
    : FMaxEntries(MaxEntries == 0 ? 1 : MaxEntries) {}

void TkxSoapReplayCache::DropEnded(int64_t Now) {
  while (!FByEnd.empty() && FByEnd.begin()->first < Now) {
    FValidUntil.erase(FByEnd.begin()->second);
    FByEnd.erase(FByEnd.begin());
  }
}

bool TkxSoapReplayCache::Contains(const std::string& Nonce, int64_t Now) {
  std::lock_guard<std::mutex> guard(FLock);
  DropEnded(Now);
  return FValidUntil.count(Nonce) != 0;
}

bool TkxSoapReplayCache::Remember(const std::string& Nonce, int64_t ValidUntil, int64_t Now) {
  std::lock_guard<std::mutex> guard(FLock);
  DropEnded(Now);
  if (FValidUntil.count(Nonce) != 0) return false;
  if (FValidUntil.size() >= FMaxEntries) {
    FValidUntil.erase(FByEnd.begin()->second);
    FByEnd.erase(FByEnd.begin());
  }
  FValidUntil.emplace(Nonce, ValidUntil);
  FByEnd.emplace(ValidUntil, Nonce);
  return true;
}

size_t TkxSoapReplayCache::Count() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FValidUntil.size();
}

void TkxSoapReplayCache::Clear() {
  std::lock_guard<std::mutex> guard(FLock);
  FValidUntil.clear();
  FByEnd.clear();
}

}  // namespace kx
