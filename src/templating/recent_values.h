// A small most-recently-used cache of shared values by key, safe across threads. Small on purpose: a
// caller renders with a handful of templates and token maps, and a stream of distinct ones must not
// grow memory.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

namespace orvane_tavrin::templating {

template <class Key, class Value>
class RecentValues {
 public:
  static constexpr std::size_t kCapacity = 8;

  // The value kept for a key equal to `key`, else `make(key)` kept in front of the others.
  template <class Probe, class Make>
  std::shared_ptr<const Value> get(const Probe& key, Make make) {
    {
      std::lock_guard lock(mutex_);
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
          entries_.splice(entries_.begin(), entries_, it);
          return it->second;
        }
      }
    }
    // Made outside the lock, so that one slow compile does not hold up other threads.
    std::shared_ptr<const Value> made = make(key);
    std::lock_guard lock(mutex_);
    entries_.emplace_front(Key(key), made);
    if (entries_.size() > kCapacity) entries_.pop_back();
    return made;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 private:
  std::mutex mutex_;
  std::list<std::pair<Key, std::shared_ptr<const Value>>> entries_;
};

}  // namespace orvane_tavrin::templating
