#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quorlani {

// Debug lines written on the ad network's threads and written to the device's log by the frame
// tick, in the order they were posted. Lock-free: a push is one compare-and-swap.
class DebugLineQueue {
 public:
  DebugLineQueue() = default;
  DebugLineQueue(const DebugLineQueue&) = delete;
  DebugLineQueue& operator=(const DebugLineQueue&) = delete;
  ~DebugLineQueue() { Free(head_.exchange(nullptr)); }

  void Post(std::string line) {
    Node* n = new Node{std::move(line), head_.load(std::memory_order_relaxed)};
    while (!head_.compare_exchange_weak(n->next, n, std::memory_order_release, std::memory_order_relaxed)) {
    }
  }

  // Everything posted so far, oldest first.
  std::vector<std::string> Take() {
    Node* n = head_.exchange(nullptr, std::memory_order_acquire);
    std::vector<std::string> out;
    for (Node* p = n; p; p = p->next) out.push_back(std::move(p->text));
    Free(n);
    return {out.rbegin(), out.rend()};
  }

 private:
  struct Node {
    std::string text;
    Node* next;
  };
  static void Free(Node* n) {
    while (n) {
      Node* next = n->next;
      delete n;
      n = next;
    }
  }
  std::atomic<Node*> head_{nullptr};
};

// An event without arguments whose subscriber list may be changed from any thread while it is
// raised: each change makes a new list and publishes it with a compare-and-swap, retried until
// it wins. Lists are never changed in place; replaced ones are kept until the event ends, so a
// raise that still reads one is never left with freed memory.
class RewardedEvent {
 public:
  using Handler = std::function<void()>;

  RewardedEvent() = default;
  RewardedEvent(const RewardedEvent&) = delete;
  RewardedEvent& operator=(const RewardedEvent&) = delete;
  ~RewardedEvent() {
    for (const List* l = head_.load(); l;) {
      const List* older = l->older;
      delete l;
      l = older;
    }
  }

  // Returns the subscription's number, for Unsubscribe.
  int Subscribe(Handler h) {
    const int id = nextId_.fetch_add(1, std::memory_order_relaxed);
    Replace([&](std::vector<Entry>& entries) { entries.push_back({id, h}); });
    return id;
  }

  void Unsubscribe(int id) {
    Replace([&](std::vector<Entry>& entries) {
      for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it->first == id) {
          entries.erase(it);
          return;
        }
    });
  }

  // Calls every handler subscribed when the raise began, in subscription order.
  void Raise() const {
    const List* l = head_.load(std::memory_order_acquire);
    if (!l) return;
    for (const auto& [id, h] : l->entries)
      if (h) h();
  }

  std::size_t subscriberCount() const {
    const List* l = head_.load(std::memory_order_acquire);
    return l ? l->entries.size() : 0;
  }

 private:
  using Entry = std::pair<int, Handler>;
  struct List {
    std::vector<Entry> entries;
    const List* older;
  };

  template <class Change>
  void Replace(Change change) {
    const List* seen = head_.load(std::memory_order_acquire);
    List* fresh = new List{{}, nullptr};
    for (;;) {
      fresh->entries = seen ? seen->entries : std::vector<Entry>{};
      fresh->older = seen;
      change(fresh->entries);
      if (head_.compare_exchange_weak(seen, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) return;
    }
  }

  std::atomic<const List*> head_{nullptr};
  std::atomic<int> nextId_{1};
};

}  // namespace quorlani
