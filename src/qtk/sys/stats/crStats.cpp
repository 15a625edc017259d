/*
 * Holds the providers as heap nodes linked in a ring around a sentinel, so insertion and removal
 * need no special case at either end. The constructor enters a node, the destructor finds it again
 * by the provider's address, and the queries walk or count under the same mutex. Once Shutdown has
 * cleared g_alive, constructors and destructors return before they touch the list, and the queries
 * answer as if it were empty.
 */
#include "qtk/sys/stats/crStats.h"

#include <atomic>
#include <mutex>

namespace QTK {

namespace {

struct Node {
  Node* prev;
  Node* next;
  i32 key;
  StatsSender* sender;
};

// The list is constant-initialised, so providers that are themselves static
// objects of other files find it ready whatever the order of initialisation.
struct ProviderList {
  Node sentinel;
  u32 count;
  std::mutex lock;

  // A sentinel linked to itself is the empty ring: a loop that stops at the sentinel ends at once.
  constexpr ProviderList() : sentinel{&sentinel, &sentinel, 0, nullptr}, count(0) {}
  ~ProviderList() { Shutdown(); }
  void Shutdown();
};

constinit ProviderList g_list;
// Trivially destructible, so it can still be read by providers destroyed after
// the list.
constinit std::atomic<bool> g_alive{true};

void ProviderList::Shutdown() {
  std::lock_guard<std::mutex> guard(lock);
  g_alive.store(false);
  Node* node = sentinel.next;
  while (node != &sentinel) {
    Node* next = node->next;
    delete node;
    node = next;
  }
  // Closing the ring again leaves no link to a deleted node, so the list can be used after
  // StatsListRevive.
  sentinel.next = sentinel.prev = &sentinel;
  count = 0;
}

}  // namespace

StatsSender::StatsSender(i32 orderKey) {
  if (!g_alive.load()) return;
  Node* node = new Node{nullptr, nullptr, orderKey, this};
  std::lock_guard<std::mutex> guard(g_list.lock);
  // With keys 1, 5 and 9 listed, a new 5 stops at the 9 and goes in before it; a key above all
  // others stops at the sentinel and so becomes the last.
  Node* at = g_list.sentinel.next;
  while (at != &g_list.sentinel && at->key <= orderKey) at = at->next;
  node->next = at;
  node->prev = at->prev;
  at->prev->next = node;
  at->prev = node;
  ++g_list.count;
}

StatsSender::~StatsSender() {
  if (!g_alive.load()) return;
  std::lock_guard<std::mutex> guard(g_list.lock);
  for (Node* node = g_list.sentinel.next; node != &g_list.sentinel; node = node->next) {
    if (node->sender == this) {
      node->prev->next = node->next;
      node->next->prev = node->prev;
      delete node;
      --g_list.count;
      return;
    }
  }
}

std::vector<StatsSender*> StatsSender::GetSenders() {
  std::vector<StatsSender*> senders;
  if (!g_alive.load()) return senders;
  std::lock_guard<std::mutex> guard(g_list.lock);
  for (Node* node = g_list.sentinel.next; node != &g_list.sentinel; node = node->next) senders.push_back(node->sender);
  return senders;
}

u32 StatsSender::GetSenderCount() {
  if (!g_alive.load()) return 0;
  std::lock_guard<std::mutex> guard(g_list.lock);
  return g_list.count;
}

namespace Detail {
void StatsListShutdown() { g_list.Shutdown(); }
void StatsListRevive() { g_alive.store(true); }
}  // namespace Detail

}  // namespace QTK
