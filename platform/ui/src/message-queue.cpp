// The message queue of each thread: sent, posted, paint, timer and quit messages, in Windows'
// order, and the waits between them.
#include <poll.h>

#include <algorithm>
#include <map>

#include "nx/ui-frontend.h"
#include "ui-private.h"

namespace nx::ui::detail {
namespace {

// Maps each thread id to its queue. The function-local map is built on first use and is read and
// changed only under windows_mutex.
std::map<DWORD, std::shared_ptr<ThreadQueue>>& queues() {
  static std::map<DWORD, std::shared_ptr<ThreadQueue>> q;
  return q;
}

// Removes the thread's queue when the thread ends (its windows are gone with it or unusable).
struct QueueOwner {
  // my_queue sets this on the thread's first use. The destructor runs at thread exit and removes
  // the map's entry; the queue object itself lives until this pointer is released.
  std::shared_ptr<ThreadQueue> queue;
  ~QueueOwner() {
    if (!queue) return;
    std::lock_guard lock(windows_mutex());
    queues().erase(queue->thread);
  }
};

// There is one per thread, and it stays empty until my_queue is called on that thread.
thread_local QueueOwner t_queue;

// Hands out the sent messages waiting for this thread; called with no lock held.
void deliver_sent(ThreadQueue& q) {
  // Each message is popped under the lock, but the procedure runs with the lock released, so it
  // can itself send or post to this queue.
  for (;;) {
    SentMessage* s = nullptr;
    {
      std::lock_guard lock(q.mutex);
      if (q.sent.empty()) return;
      s = q.sent.front();
      q.sent.pop_front();
    }
    // The window is looked up when the message is delivered, not when it was queued.
    const LRESULT r = call_proc(find_quiet(s->hwnd), s->msg, s->wparam, s->lparam);
    std::lock_guard lock(q.mutex);
    // result and done are written under the queue's mutex before waking all waiters, and the
    // sender's SendMessage loop checks done under that same mutex.
    s->result = r;
    s->done = true;
    q.wakeup.notify_all();
  }
}

// A null hwnd matches any window. When lo and hi are both zero there is no range filter; otherwise
// the message must lie in lo..hi, both ends included.
bool matches(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
  if (hwnd != nullptr && m.hwnd != hwnd) return false;
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

// A visible top-level window of this thread that needs painting.
HWND invalid_window(DWORD thread, HWND filter) {
  // Under the table's lock: another thread may be destroying its own windows meanwhile (only the
  // owner's fields of this thread's windows are read beyond the immutable owner).
  std::lock_guard lock(windows_mutex());
  // Returns the first matching window in all_windows order.
  for (HWND h : all_windows()) {
    Window* w = find_quiet(h);
    if (w != nullptr && w->thread == thread && w->parent == nullptr && w->invalid &&
        (w->style & WS_VISIBLE) && (filter == nullptr || filter == h))
      return h;
  }
  return nullptr;
}

// One step of GetMessage/PeekMessage: fills `out` when a message is ready.
bool take_message(ThreadQueue& q, MSG* out, HWND hwnd, UINT lo, UINT hi, bool remove) {
  // Order of precedence: sent messages are handled here and never returned, remote datagrams are
  // drained, then come posted messages in order, the quit flag, paint and timers.
  deliver_sent(q);
  drain_remote(q.thread);
  {
    std::lock_guard lock(q.mutex);
    // Takes the first posted message that passes the filter, not necessarily the front one;
    // messages that don't match stay queued in their order.
    const auto it = std::find_if(q.posted.begin(), q.posted.end(),
                                 [&](const MSG& m) { return matches(m, hwnd, lo, hi); });
    if (it != q.posted.end()) {
      *out = *it;
      if (remove) q.posted.erase(it);
      return true;
    }
    // Quit is reported only with no window filter, and only after all matching posted messages. A
    // peek without removal leaves the flag set.
    if (q.quit && hwnd == nullptr) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0, 0, {}};
      if (remove) q.quit = false;
      return true;
    }
  }
  // Paint messages are made up on demand and never queued, so one keeps coming back until a
  // repaint clears the window's invalid flag.
  if (lo == 0 && hi == 0 ? true : (WM_PAINT >= lo && WM_PAINT <= hi)) {
    if (const HWND p = invalid_window(q.thread, hwnd)) {
      *out = MSG{p, WM_PAINT, 0, 0, 0, {}};
      return true;
    }
  }
  if (lo == 0 && hi == 0 ? true : (WM_TIMER >= lo && WM_TIMER <= hi)) {
    std::lock_guard lock(q.mutex);
    const std::uint64_t now = now_ms();
    for (Timer& t : q.timers) {
      // A timer is due when due <= now. On removal it is rescheduled from now, not from its old
      // due time, so a late timer fires once rather than catching up. For example, elapse 100 and
      // due 1000 checked at 1250 gives a next due of 1350.
      if (hwnd != nullptr && t.hwnd != hwnd) continue;
      if (t.due <= now) {
        *out = MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), static_cast<DWORD>(now), {}};
        if (remove) t.due = now + t.elapse;
        return true;
      }
    }
  }
  return false;
}

// Waits until something may be ready: a post, a send, a remote datagram, the next timer.
void idle_wait(ThreadQueue& q) {
  // The wait is capped at 500 ms and cut to the nearest timer: a timer due in 30 ms gives 30, and
  // an overdue one gives 0.
  int timeout = 500;
  {
    std::lock_guard lock(q.mutex);
    const std::uint64_t now = now_ms();
    for (const Timer& t : q.timers)
      timeout = std::min<int>(timeout, t.due > now ? static_cast<int>(t.due - now) : 0);
    // Work already waiting means no wait at all.
    if (!q.posted.empty() || !q.sent.empty() || q.quit) return;
  }
  if (timeout == 0) return;
  const FrontEnd& fe = front_end();
  const std::vector<int> fds = remote_fds(q.thread);
  // A front end with a wait hook does the waiting, and wake() rouses it. Remote sockets are first
  // checked without blocking; when there are any, the hook's wait is capped at 50 ms so datagrams
  // are noticed soon.
  if (fe.wait != nullptr) {
    if (!fds.empty()) {
      std::vector<pollfd> p;
      for (int fd : fds) p.push_back(pollfd{fd, POLLIN, 0});
      if (poll(p.data(), p.size(), 0) > 0) return;
      timeout = std::min(timeout, 50);
    }
    fe.wait(timeout);
    return;
  }
  if (!fds.empty()) {
    // Sockets and the queue's condition cannot be waited on together: wait in short slices.
    std::vector<pollfd> p;
    for (int fd : fds) p.push_back(pollfd{fd, POLLIN, 0});
    // Sockets are polled for at most 20 ms per round, and GetMessage's loop then checks the queue
    // again.
    const int slice = std::min(timeout, 20);
    if (poll(p.data(), p.size(), slice) > 0) return;
    std::unique_lock lock(q.mutex);
    return;
  }
  std::unique_lock lock(q.mutex);
  // The predicate runs under q.mutex, so a post made just before the wait began is not missed, and
  // spurious wakeups go back to waiting.
  q.wakeup.wait_for(lock, std::chrono::milliseconds(timeout),
                    [&] { return !q.posted.empty() || !q.sent.empty() || q.quit; });
}

}  // namespace

ThreadQueue& queue_of(DWORD thread) {
  // Creates the queue the first time a thread id is named, so messages posted to a thread that has
  // never read its queue are still kept.
  std::lock_guard lock(windows_mutex());
  auto& map = queues();
  auto it = map.find(thread);
  if (it == map.end()) {
    auto q = std::make_shared<ThreadQueue>();
    q->thread = thread;
    it = map.emplace(thread, std::move(q)).first;
  }
  return *it->second;
}

ThreadQueue& my_queue() {
  // queue_of takes windows_mutex itself, so the lock is taken again separately here to share the
  // map's pointer into the thread-local owner.
  if (!t_queue.queue) {
    ThreadQueue& q = queue_of(GetCurrentThreadId());
    std::lock_guard lock(windows_mutex());
    t_queue.queue = queues()[q.thread];
  }
  return *t_queue.queue;
}

void wake(ThreadQueue& q) {
  // Wakes both kinds of waiter: a thread blocked on the condition in idle_wait, and a front end
  // blocked in its own wait hook.
  q.wakeup.notify_all();
  const FrontEnd& fe = front_end();
  if (fe.wake != nullptr) fe.wake();
}

}  // namespace nx::ui::detail

using namespace nx::ui::detail;

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // An owner of 0 means no such window, and the answer is 0.
  const DWORD owner = thread_of(hwnd);
  if (owner == 0) return 0;
  // A send on the owning thread calls the procedure directly, without queueing.
  if (owner == GetCurrentThreadId()) return call_proc(find_quiet(hwnd), msg, wparam, lparam);
  ThreadQueue& q = queue_of(owner);
  SentMessage s{hwnd, msg, wparam, lparam};
  {
    std::lock_guard lock(q.mutex);
    // Only a pointer to this stack object is queued. The receiving thread writes result and then
    // done, so the sender must stay here until done or until it has taken the pointer back.
    q.sent.push_back(&s);
  }
  wake(q);
  std::unique_lock lock(q.mutex);
  while (!s.done) {
    // The sender waits in 200 ms slices. After each timeout it checks whether the window still
    // exists; if not, it removes its message and answers 0.
    if (q.wakeup.wait_for(lock, std::chrono::milliseconds(200)) == std::cv_status::timeout &&
        thread_of(hwnd) == 0) {
      // The window went away with the message still queued: take it back.
      std::erase(q.sent, &s);
      return 0;
    }
  }
  return s.result;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // A null window posts to the calling thread's own queue.
  if (hwnd == nullptr) return PostThreadMessage(GetCurrentThreadId(), msg, wparam, lparam);
  // Windows handled elsewhere go through post_remote, whose result is the answer.
  if (is_remote(hwnd)) return post_remote(hwnd, msg, wparam, lparam) ? TRUE : FALSE;
  const DWORD owner = thread_of(hwnd);
  if (owner == 0) return FALSE;
  ThreadQueue& q = queue_of(owner);
  {
    std::lock_guard lock(q.mutex);
    // Each posted message is stamped with now_ms at the time of posting.
    q.posted.push_back(MSG{hwnd, msg, wparam, lparam, static_cast<DWORD>(now_ms()), {}});
  }
  wake(q);
  return TRUE;
}

BOOL PostThreadMessage(DWORD thread, UINT msg, WPARAM wparam, LPARAM lparam) {
  ThreadQueue& q = queue_of(thread);
  {
    std::lock_guard lock(q.mutex);
    q.posted.push_back(MSG{nullptr, msg, wparam, lparam, static_cast<DWORD>(now_ms()), {}});
  }
  wake(q);
  return TRUE;
}

void PostQuitMessage(int code) {
  ThreadQueue& q = my_queue();
  {
    std::lock_guard lock(q.mutex);
    // Quit is a flag, not a queued message, so a second call only replaces the code. take_message
    // reports it after the posted messages.
    q.quit = true;
    q.quit_code = code;
  }
  wake(q);
}

BOOL GetMessage(MSG* out, HWND hwnd, UINT lo, UINT hi) {
  if (out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // A window handle that find does not know returns -1.
  if (hwnd != nullptr && find(hwnd) == nullptr) return -1;
  // The loop below blocks until a message is ready. Messages sent from other threads are handled
  // inside take_message while waiting.
  ThreadQueue& q = my_queue();
  while (!take_message(q, out, hwnd, lo, hi, true)) idle_wait(q);
  // FALSE comes only with WM_QUIT, which ends the usual GetMessage loop.
  return out->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessage(MSG* out, HWND hwnd, UINT lo, UINT hi, UINT flags) {
  if (out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ThreadQueue& q = my_queue();
  // Without PM_REMOVE, posted messages, the quit flag and timer due times are left as they were.
  if (take_message(q, out, hwnd, lo, hi, (flags & PM_REMOVE) != 0)) return TRUE;
  // Nothing ready: give the front end a chance to turn a person's input into messages.
  if (const auto& fe = nx::ui::front_end(); fe.wait != nullptr) {
    // fe.wait(0) lets the front end turn pending input into messages without blocking, and then
    // the queue is looked at once more.
    fe.wait(0);
    return take_message(q, out, hwnd, lo, hi, (flags & PM_REMOVE) != 0) ? TRUE : FALSE;
  }
  return FALSE;
}

BOOL TranslateMessage(const MSG*) {
  // No character messages are produced, so the answer is always FALSE.
  return FALSE;
}

LRESULT DispatchMessage(const MSG* m) {
  if (m == nullptr) return 0;
  // A timer with a callback calls it directly, with the message's time as the last argument, and
  // the window procedure is not called.
  if (m->message == WM_TIMER && m->lParam != 0) {
    reinterpret_cast<TIMERPROC>(m->lParam)(m->hwnd, WM_TIMER, m->wParam, m->time);
    return 0;
  }
  Window* w = find_quiet(m->hwnd);
  if (w == nullptr) return 0;
  if (m->message == WM_PAINT) {
    // The whole window is painted in order: background, the procedure's WM_PAINT, the controls.
    repaint_now(m->hwnd);
    return 0;
  }
  return call_proc(w, m->message, m->wParam, m->lParam);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  DWORD thread = GetCurrentThreadId();
  if (hwnd != nullptr && (thread = thread_of(hwnd)) == 0) return 0;
  // The interval is clamped, so 0 becomes 10 ms and values above 0x7FFFFFFF are capped.
  elapse = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);
  ThreadQueue& q = queue_of(thread);
  {
    std::lock_guard lock(q.mutex);
    // A timer with no window gets a fresh id from the counter on each call and ignores the id
    // passed in, so it never replaces another thread timer.
    if (hwnd == nullptr) id = q.next_thread_timer++;
    const auto it = std::find_if(q.timers.begin(), q.timers.end(),
                                 [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    const Timer t{hwnd, id, elapse, proc, now_ms() + elapse};
    // The same window and id replace the existing timer and restart its countdown.
    if (it != q.timers.end()) {
      *it = t;
    } else {
      q.timers.push_back(t);
    }
  }
  // Wakes the thread so a waiting idle_wait recomputes its timeout for the new timer.
  wake(q);
  return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  DWORD thread = GetCurrentThreadId();
  if (hwnd != nullptr && (thread = thread_of(hwnd)) == 0) return FALSE;
  ThreadQueue& q = queue_of(thread);
  std::lock_guard lock(q.mutex);
  // Also drops WM_TIMER messages for that timer that are already posted. The answer is FALSE when
  // no timer matched.
  const auto n = std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  std::erase_if(q.posted,
                [&](const MSG& m) { return m.message == WM_TIMER && m.hwnd == hwnd && m.wParam == id; });
  return n != 0 ? TRUE : FALSE;
}
