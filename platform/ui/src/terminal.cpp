// The terminal front end: a modal dialog without a display is asked on /dev/tty. Its texts are
// printed, each enabled edit field is asked in tab order (password fields without echo), check
// boxes as yes/no, then its push buttons are offered as numbered choices; Enter keeps a field's
// value and takes the default button. The answers reach the dialog as a person's typing and click,
// so its procedure checks and stores them as it would on a screen.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <iterator>
#include <string>
#include <vector>

#include "nx/strings.h"
#include "ui-frontends.h"
#include "ui-private.h"

namespace nx::ui::detail {
namespace {

// While a password is asked, echo is off. A Ctrl-C (or a hang-up, or a kill) ending the program
// then would leave the person's terminal without echo, so the handlers put the terminal back
// before the signal does what it would have done.
int g_quiet_fd = -1;      // the terminal whose settings are saved, -1 when none
termios g_quiet_saved{};  // its settings before echo was turned off
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_previous[std::size(kEndSignals)]{};

void restore_and_end(int sig) {
  if (g_quiet_fd >= 0) tcsetattr(g_quiet_fd, TCSANOW, &g_quiet_saved);
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
    if (kEndSignals[i] == sig) sigaction(sig, &g_previous[i], nullptr);
  raise(sig);
}

void guard_quiet(int fd, const termios& saved) {
  g_quiet_saved = saved;
  g_quiet_fd = fd;
  struct sigaction sa {};
  sa.sa_handler = restore_and_end;
  sigemptyset(&sa.sa_mask);
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i) sigaction(kEndSignals[i], &sa, &g_previous[i]);
}

void unguard_quiet() {
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i) sigaction(kEndSignals[i], &g_previous[i], nullptr);
  g_quiet_fd = -1;
}

class Tty {
 public:
  Tty() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~Tty() {
    if (fd_ >= 0) ::close(fd_);
  }
  Tty(const Tty&) = delete;
  Tty& operator=(const Tty&) = delete;
  bool ok() const { return fd_ >= 0; }

  void say(std::string_view s) {
    while (!s.empty()) {
      const ssize_t n = ::write(fd_, s.data(), s.size());
      if (n <= 0) return;
      s.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Shows the prompt and reads one line without its end; false at the end of input. Echo is
  // turned off before the prompt appears, so an answer typed at once is not shown either, and
  // nothing typed ahead is thrown away.
  bool ask(std::string_view prompt, std::string* out, bool echo) {
    termios saved{};
    const bool quiet = !echo && tcgetattr(fd_, &saved) == 0;
    if (quiet) {
      termios t = saved;
      t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      t.c_lflag |= ECHONL;
      guard_quiet(fd_, saved);
      tcsetattr(fd_, TCSANOW, &t);
    }
    say(prompt);
    out->clear();
    bool got = false;
    for (;;) {
      char c = 0;
      const ssize_t n = ::read(fd_, &c, 1);
      if (n <= 0) break;
      got = true;
      if (c == '\n' || c == '\r') break;
      out->push_back(c);
    }
    if (quiet) {
      tcsetattr(fd_, TCSANOW, &saved);
      unguard_quiet();
    }
    return got;
  }

 private:
  int fd_;
};

std::string plain(std::u16string_view text) {
  std::u16string t;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size() && text[i + 1] != u'&') continue;
    t.push_back(text[i]);
  }
  return nx::to_utf8(t);
}

bool visible_enabled(HWND h) {
  return IsWindowVisible(h) && IsWindowEnabled(h);
}

bool ended(HWND dialog) {
  Window* w = find_quiet(dialog);
  return w == nullptr || w->ended;
}

// Lets the dialog handle what the answers caused (a posted close request, for one).
void pump(HWND dialog) {
  MSG m{};
  for (int i = 0; i < 1000 && !ended(dialog) && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      return;
    }
    if (!IsDialogMessage(dialog, &m)) DispatchMessage(&m);
  }
}

// The label a person reads for a field: the text control just before it.
std::string label_before(const std::vector<HWND>& kids, std::size_t i) {
  for (std::size_t k = i; k-- > 0;) {
    Window* w = find_quiet(kids[k]);
    if (w == nullptr) continue;
    if (is_class(w, WC_STATIC) && (w->style & SS_TYPEMASK) <= SS_RIGHT) {
      std::string label = plain(w->text);
      while (!label.empty() && (label.back() == ':' || label.back() == ' ')) label.pop_back();
      return label;
    }
    if (!is_class(w, WC_STATIC)) break;
  }
  return "Value";
}

bool terminal_run_modal(HWND dialog) {
  Tty tty;
  if (!tty.ok()) return false;
  for (int round = 0; round < 5 && !ended(dialog); ++round) {
    Window* d = find_quiet(dialog);
    if (d == nullptr) return true;
    const std::vector<HWND> kids = d->children;
    tty.say("\n== " + plain(d->text) + " ==\n");
    // The texts, except the labels of fields (they come with the questions).
    for (std::size_t i = 0; i < kids.size(); ++i) {
      Window* w = find_quiet(kids[i]);
      if (w == nullptr || !IsWindowVisible(kids[i]) || !is_class(w, WC_STATIC) ||
          (w->style & SS_TYPEMASK) > SS_RIGHT)
        continue;
      Window* next = i + 1 < kids.size() ? find_quiet(kids[i + 1]) : nullptr;
      if (next != nullptr && is_class(next, WC_EDIT) && visible_enabled(kids[i + 1])) continue;
      if (!w->text.empty()) tty.say(plain(w->text) + "\n");
    }
    std::string answer;
    for (std::size_t i = 0; i < kids.size() && !ended(dialog); ++i) {
      const HWND h = kids[i];
      Window* w = find_quiet(h);
      if (w == nullptr || !visible_enabled(h)) continue;
      if (is_class(w, WC_EDIT) && !(w->style & ES_READONLY)) {
        const bool secret = (w->style & ES_PASSWORD) != 0;
        std::string prompt = label_before(kids, i);
        if (!secret && !w->text.empty()) prompt += " [" + nx::to_utf8(w->text) + "]";
        if (!tty.ask(prompt + ": ", &answer, !secret)) {
          SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
          pump(dialog);
          if (!ended(dialog)) EndDialog(dialog, IDCANCEL);
          return true;
        }
        SetFocus(h);
        if (!answer.empty() || secret) person_types(h, nx::to_utf16(answer));
      } else if (is_class(w, WC_BUTTON) && button_type(w) == BS_AUTOCHECKBOX) {
        const bool on = w->control.check == BST_CHECKED;
        if (!tty.ask(plain(w->text) + (on ? " [Y/n]: " : " [y/N]: "), &answer, true)) answer.clear();
        const bool want = answer.empty() ? on : (answer[0] == 'y' || answer[0] == 'Y');
        if (want != on) SendMessage(h, BM_CLICK, 0, 0);
      }
    }
    pump(dialog);
    if (ended(dialog)) return true;
    // The push buttons as choices; Enter takes the default one.
    std::vector<HWND> buttons;
    std::size_t default_index = 0;
    for (HWND h : kids) {
      Window* w = find_quiet(h);
      if (w == nullptr || !visible_enabled(h) || !is_class(w, WC_BUTTON)) continue;
      const DWORD t = button_type(w);
      if (t != BS_PUSHBUTTON && t != BS_DEFPUSHBUTTON) continue;
      if (t == BS_DEFPUSHBUTTON) default_index = buttons.size();
      buttons.push_back(h);
    }
    if (buttons.empty()) return false;
    std::string menu;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      Window* w = find_quiet(buttons[i]);
      menu += std::to_string(i + 1) + ") " + (w != nullptr ? plain(w->text) : "") + "  ";
    }
    std::size_t choice = default_index;
    if (!tty.ask(menu + "\nChoose [" + std::to_string(default_index + 1) + "]: ", &answer, true)) {
      SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      pump(dialog);
      if (!ended(dialog)) EndDialog(dialog, IDCANCEL);
      return true;
    }
    if (!answer.empty()) {
      const unsigned long n = std::strtoul(answer.c_str(), nullptr, 10);
      if (n < 1 || n > buttons.size()) {
        tty.say("Please answer with a number from 1 to " + std::to_string(buttons.size()) + ".\n");
        continue;
      }
      choice = n - 1;
    }
    if (IsWindow(buttons[choice])) SendMessage(buttons[choice], BM_CLICK, 0, 0);
    pump(dialog);
  }
  return ended(dialog);
}

}  // namespace

const FrontEnd& terminal_front_end() {
  static const FrontEnd fe{.kind = FrontEndKind::Terminal,
                           .name = "terminal",
                           .run_modal = terminal_run_modal,
                           .can_answer = true};
  return fe;
}

}  // namespace nx::ui::detail
