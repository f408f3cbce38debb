// The receiver's memory of username token nonces, for refusing a token that is sent again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kx {

// Nonces seen within their time window, bounded in size. It outlives one message: a receiver
// keeps one and lends it to each TkxSoapMessage it verifies (SetReplayCache). Safe to share
// between threads.
class TkxSoapReplayCache {
 public:
  // At most MaxEntries nonces are kept; when full, the one whose window ends first makes room.
  explicit TkxSoapReplayCache(size_t MaxEntries = 10000);
  TkxSoapReplayCache(const TkxSoapReplayCache&) = delete;
  TkxSoapReplayCache& operator=(const TkxSoapReplayCache&) = delete;

  // Whether Nonce is recorded with a window that has not ended at Now (milliseconds on the
  // clock the caller uses for ValidUntil).
  bool Contains(const std::string& Nonce, int64_t Now);
  // Records Nonce until ValidUntil; false (nothing changes) when it is recorded already and its
  // window has not ended at Now. Entries whose window has ended are dropped first.
  bool Remember(const std::string& Nonce, int64_t ValidUntil, int64_t Now);
  size_t Count() const;
  void Clear();

 private:
  void DropEnded(int64_t Now);

  const size_t FMaxEntries;
  mutable std::mutex FLock;
  std::unordered_map<std::string, int64_t> FValidUntil;
  std::multimap<int64_t, std::string>
      FByEnd;  // the same entries ordered by the end of their window
};

}  // namespace kx
