#pragma once
// The API keys the program currently uses, shared behind one lock.
//
// Lock order: where both are needed, the settings lock (SettingsStore) is taken first and this
// one second, and they are released in reverse order. Hold neither while a window property is
// written: compute under the locks, write after releasing them.

#include <mutex>
#include <utility>

#include "zorvel/providers/provider_session.hpp"

namespace zorvel::app {

class ProviderKeysStore {
 public:
  explicit ProviderKeysStore(providers::ProviderKeys keys = {}) : keys_(std::move(keys)) {}
  ProviderKeysStore(const ProviderKeysStore&) = delete;
  ProviderKeysStore& operator=(const ProviderKeysStore&) = delete;

  class Lock {
   public:
    providers::ProviderKeys& keys() noexcept { return store_->keys_; }
    const providers::ProviderKeys& keys() const noexcept { return store_->keys_; }
    providers::ProviderKeys* operator->() noexcept { return &store_->keys_; }

   private:
    friend class ProviderKeysStore;
    explicit Lock(ProviderKeysStore& store) : guard_(store.mutex_), store_(&store) {}
    std::unique_lock<std::mutex> guard_;
    ProviderKeysStore* store_;
  };

  Lock lock() { return Lock(*this); }
  // A copy taken under the lock.
  providers::ProviderKeys snapshot() { return lock().keys(); }

 private:
  std::mutex mutex_;
  providers::ProviderKeys keys_;
};

}  // namespace zorvel::app
