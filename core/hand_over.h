// The one way a report goes from the display worker to a window's thread: the latest
// value wins. A post changes the value held; the first post since the window last took
// says that the window needs telling, so that one message covers however many posts
// come before it takes; a message that could not be posted lets the next post try.
// Closed, it holds an empty value and refuses posts until it is reopened. Used for
// the status texts with the alarm report, and for the display's lines.
#pragma once

#include <mutex>

namespace vantorel {

// The lock and the flags, the same for every kind of value: compiled once.
class THandOverState {
 public:
  // The window could not be told: the next post tries again.
  void NotifyFailed();
  // Posts are taken again; the next one tells the window, since a notice from before
  // the close may have gone to a window that no longer takes it.
  void Reopen();
  bool Closed() const;

 protected:
  // With lock_ held: marks the window told, and says whether it was not yet.
  bool MarkNotified() {
    const bool notify = !notified_;
    notified_ = true;
    return notify;
  }

  mutable std::mutex lock_;
  bool notified_ = false;
  bool closed_ = false;
};

template <typename T>
class THandOver : public THandOverState {
 public:
  // Any thread: change(value) under the lock, unless closed. True when the window
  // needs telling.
  template <typename TChange>
  bool Post(TChange&& change) {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_) return false;
    change(value_);
    return MarkNotified();
  }
  // The window's thread, told: what take(value) gives, under the lock; the next post
  // tells the window again.
  template <typename TTake>
  auto Take(TTake&& take) {
    std::lock_guard<std::mutex> guard(lock_);
    notified_ = false;
    return take(value_);
  }
  // The same for a part that rides with the rest and is taken right after it: the
  // notice is left to Take.
  template <typename TTake>
  auto TakePart(TTake&& take) {
    std::lock_guard<std::mutex> guard(lock_);
    return take(value_);
  }
  // Empties the value and refuses posts from now on, also one that comes just after.
  // True when the window needs telling of the empty value.
  bool Close() {
    std::lock_guard<std::mutex> guard(lock_);
    closed_ = true;
    value_ = T{};
    return MarkNotified();
  }

 private:
  T value_{};
};

}  // namespace vantorel
