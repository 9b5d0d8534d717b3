// The measurement queue.
#include "quillet.h"
#include "tallyd.h"

namespace tallyd {

// Keeps the messages in a singly linked list that owns them: push links a new entry at the tail,
// and clear, which the destructor also runs, pops from the head until nothing is left.
MessageQueue::~MessageQueue() { clear(); }

void MessageQueue::clear() {
  while (!empty()) pop_and_free();
}

bool MessageQueue::push(struct tally_msg* msg) {
  auto* entry = static_cast<Entry*>(__quillet_malloc(sizeof(Entry), QUILLET_TAG_RECORD));
  if (!entry) return false;
  entry->next = nullptr;
  entry->msg = msg;
  if (tail_) tail_->next = entry;
  else head_ = entry;
  tail_ = entry;
  ++size_;
  return true;
}

void MessageQueue::pop_and_free() {
  Entry* entry = head_;
  if (!entry) return;
  head_ = entry->next;
  // Once the last entry is gone the tail must go too, or the next push would write into freed
  // memory.
  if (!head_) tail_ = nullptr;
  --size_;
  free_message(entry->msg);
  __quillet_free(entry);
}

struct tally_msg* new_message() {
  return static_cast<struct tally_msg*>(__quillet_calloc(1, sizeof(struct tally_msg), QUILLET_TAG_BYTES));
}

void free_message(struct tally_msg* msg) { __quillet_free(msg); }

}  // namespace tallyd
