// The Qt 6 Widgets front end: shows the window models as Qt windows and hands a person's input back
// to them. It links only Qt and the C++ runtime and reaches the models through the ModelAccess table
// it is given, so it can be left out of a system without a display.
//
// Thread rule: Qt runs on the thread that loaded the module (the one that first chose the front
// end), and only that thread's windows are shown. That thread must be the one that makes the first
// window. Other threads keep their message loops: their waits fall back to a condition variable
// that wake() signals too.
//
// How a window is shown: the top-level window becomes a QWidget of its client size whose
// background is the window's picture (our own drawing); every control becomes a Qt widget at its
// rectangle on top of it. Areas whose look is the program's own (pictures, owner-drawn controls)
// are widgets that show that part of the picture, so what the program drew is what the person
// sees. A change reported by the model only marks the window; the widgets are brought up to date
// from the model's tree when the thread next waits or after a person's input was delivered, never
// in the middle of a window procedure, so reading the model cannot re-enter it.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "nx/commctrl.h"
#include "nx/ui-module.h"

#define NXUI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using ControlState = nx::ui::headless::ControlState;

const nx::ui::ModelAccess* g_model = nullptr;  // set once by the entry, read on the GUI thread
QThread* g_gui_thread = nullptr;               // the thread that runs Qt

enum class Look {
  Label,
  Link,
  Group,
  Check,
  Radio,
  Button,
  Line,
  Text,
  Combo,
  List,
  Spin,
  Scroll,
  Slider,
  Table,
  Tabs,
  Area
};

QString qs(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

std::u16string u16(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}

// Our labels mark an access key with '&' as Qt's buttons do; a QLabel without a buddy would show the
// '&' itself, so labels get the marker removed ("&&" stays one '&').
QString without_marker(const std::u16string& s) {
  QString out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'&' && i + 1 < s.size()) ++i;
    out += QChar(s[i]);
  }
  return out;
}

// Multi-line edits hold CR LF in the model; Qt's text uses LF alone.
QString from_model_lines(const std::u16string& s) {
  return qs(s).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

std::u16string to_model_lines(const QString& s) {
  QString t = s;
  return u16(t.replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
}

Look look_of(const ControlState& c) {
  const std::u16string& k = c.kind;
  if (k == WC_STATIC) {
    const DWORD type = c.style & SS_TYPEMASK;
    if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT) return Look::Area;
    return (c.style & SS_NOTIFY) ? Look::Link : Look::Label;
  }
  if (k == WC_BUTTON) {
    switch (c.style & BS_TYPEMASK) {
      case BS_GROUPBOX:
        return Look::Group;
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case 0x5:  // three-state boxes look like check boxes
      case 0x6:
        return Look::Check;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON:
        return Look::Radio;
      case BS_PUSHBUTTON:
      case BS_DEFPUSHBUTTON:
        return Look::Button;
      default:
        return Look::Area;  // owner-drawn and kinds we do not know: the program's picture
    }
  }
  if (k == WC_EDIT) return (c.style & ES_MULTILINE) ? Look::Text : Look::Line;
  if (k == WC_COMBOBOX) return Look::Combo;
  if (k == WC_LISTBOX) return Look::List;
  if (k == UPDOWN_CLASS) return Look::Spin;
  if (k == WC_SCROLLBAR) return Look::Scroll;
  if (k == TRACKBAR_CLASS) return Look::Slider;
  if (k == WC_LISTVIEW) return Look::Table;
  if (k == WC_TABCONTROL) return Look::Tabs;
  return Look::Area;
}

// The drop-down keeps its list's height in its rectangle, as on Windows; the closed field is what
// is shown (our picture draws it at most 21 pixels high too).
constexpr int kComboField = 21;
// A sheet's tab control spans the page; only its strip is a Qt tab bar, the frame is the picture's.
constexpr int kTabStrip = 22;
// A track bar standing upright (the style bit the program sets for that).
constexpr DWORD kTrackVertical = 0x2;

QRect widget_rect(const ControlState& c, Look look) {
  const int w = c.rect.right - c.rect.left, h = c.rect.bottom - c.rect.top;
  if (look == Look::Combo) return QRect(c.rect.left, c.rect.top, w, std::min(h, kComboField));
  if (look == Look::Tabs) return QRect(c.rect.left, c.rect.top, w, std::min(h, kTabStrip));
  return QRect(c.rect.left, c.rect.top, w, h);
}

// After a person's input the model delivers what it caused; the windows are refreshed afterwards.
void deliver();

struct TopView;

// A part of the window's picture: the program's own drawing (pictures, owner-drawn controls).
class PictureArea : public QWidget {
 public:
  PictureArea(QWidget* parent, HWND dialog, int id) : QWidget(parent), dialog_(dialog), id_(id) {}

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Owner-drawn buttons and notifying statics act on a click; the model ignores it for others.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
      g_model->click(dialog_, id_);
      deliver();
    }
  }

 private:
  HWND dialog_;
  int id_;
};

// The top-level window: its background is the model's picture.
class TopWidget : public QWidget {
 public:
  TopWidget(HWND top, Qt::WindowFlags flags) : QWidget(nullptr, flags), top_(top) {}
  QImage picture;  // the client area as the model drew it

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (!picture.isNull()) p.drawImage(0, 0, picture);
  }
  void closeEvent(QCloseEvent* e) override {
    // The window's procedure decides: WM_CLOSE may end the dialog (then the model destroys it and
    // we are told) or be refused.
    e->ignore();
    g_model->close(top_);
    deliver();
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Enter and Escape reach the dialog manager as keys, so the default button and Cancel answer
    // them exactly as the model decides (a multi-line edit keeps its own Enter).
    WPARAM vk = 0;
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) vk = VK_RETURN;
    if (e->key() == Qt::Key_Escape) vk = VK_ESCAPE;
    if (vk == 0) return QWidget::keyPressEvent(e);
    g_model->key(top_, vk);
    deliver();
  }

 private:
  HWND top_;
};

struct ControlView {
  Look look = Look::Area;
  QWidget* widget = nullptr;  // owned by the window's widget
  HWND dialog = nullptr;      // the dialog (or page) the control belongs to
  int id = 0;
};

struct TopView {
  HWND top = nullptr;
  std::unique_ptr<TopWidget> window;
  std::map<HWND, ControlView> controls;
  bool dirty = true;
};

std::map<HWND, std::unique_ptr<TopView>> g_tops;  // GUI thread only
bool g_refreshing = false;  // set while the model's state is copied into widgets (GUI thread only)

void PictureArea::paintEvent(QPaintEvent*) {
  // The parent is the window's widget, which outlives its areas (a destroyed window's record goes
  // at once, its widgets later).
  const QImage& picture = static_cast<TopWidget*>(parentWidget())->picture;
  QPainter p(this);
  if (!picture.isNull()) p.drawImage(QPoint(0, 0), picture, geometry());
}

bool on_gui_thread() {
  return g_gui_thread != nullptr && QThread::currentThread() == g_gui_thread;
}

TopView* view_of(HWND top) {
  auto it = g_tops.find(top);
  return it != g_tops.end() ? it->second.get() : nullptr;
}

// ---- making widgets ------------------------------------------------------------------------------

QWidget* make_spin(QWidget* parent, HWND dialog, int id) {
  // An up-down is two arrows; each goes through the model's up-down (UDN_DELTAPOS, then the
  // buddy), never straight to the buddy, so the program sees the notification it expects.
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int delta : {+1, -1}) {
    auto* b = new QToolButton(box);
    b->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
    b->setAutoRepeat(true);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    b->setFocusPolicy(Qt::NoFocus);
    QObject::connect(b, &QToolButton::clicked, [dialog, id, delta] {
      g_model->spin(dialog, id, delta);
      deliver();
    });
    layout->addWidget(b);
  }
  return box;
}

WORD scroll_code(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      return SB_LINEDOWN;
    case QAbstractSlider::SliderSingleStepSub:
      return SB_LINEUP;
    case QAbstractSlider::SliderPageStepAdd:
      return SB_PAGEDOWN;
    case QAbstractSlider::SliderPageStepSub:
      return SB_PAGEUP;
    case QAbstractSlider::SliderToMinimum:
      return SB_TOP;
    case QAbstractSlider::SliderToMaximum:
      return SB_BOTTOM;
    default:
      return SB_THUMBTRACK;
  }
}

int model_position(HWND top, HWND control) {
  for (const ControlState& c : g_model->tree(top))
    if (c.hwnd == control) return c.position;
  return 0;
}

// Scroll bars and track bars: the model owns the position. Qt moves its slider first; the
// position the program settled on is put back at once, so the bar never shows a value the program
// refused.
void connect_slider(QAbstractSlider* s, HWND top, HWND control, HWND dialog, int id) {
  QObject::connect(s, &QAbstractSlider::actionTriggered, [=](int action) {
    if (action == QAbstractSlider::SliderNoAction || action == QAbstractSlider::SliderMove) return;
    g_model->scroll(dialog, id, scroll_code(action), s->sliderPosition());
    g_model->scroll(dialog, id, SB_ENDSCROLL, 0);
    deliver();
    s->setSliderPosition(model_position(top, control));
  });
  QObject::connect(s, &QAbstractSlider::sliderMoved, [=](int pos) {
    g_model->scroll(dialog, id, SB_THUMBTRACK, pos);
    deliver();
  });
  QObject::connect(s, &QAbstractSlider::sliderReleased, [=] {
    g_model->scroll(dialog, id, SB_THUMBPOSITION, s->sliderPosition());
    g_model->scroll(dialog, id, SB_ENDSCROLL, 0);
    deliver();
    const QSignalBlocker block(s);
    s->setValue(model_position(top, control));
  });
}

QWidget* make_widget(TopView* v, const ControlState& c, Look look) {
  QWidget* parent = v->window.get();
  const HWND dialog = c.parent, control = c.hwnd, top = v->top;
  const int id = c.id;
  switch (look) {
    case Look::Label: {
      auto* l = new QLabel(parent);
      // The label covers its own text in the picture, which is drawn in our font.
      l->setAutoFillBackground(true);
      return l;
    }
    case Look::Link: {
      auto* l = new QLabel(parent);
      l->setAutoFillBackground(true);
      l->setTextFormat(Qt::RichText);
      l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
      QObject::connect(l, &QLabel::linkActivated, [dialog, id] {
        g_model->click(dialog, id);
        deliver();
      });
      return l;
    }
    case Look::Group: {
      auto* g = new QGroupBox(parent);
      g->setAutoFillBackground(true);
      return g;
    }
    case Look::Check:
    case Look::Radio:
    case Look::Button: {
      QAbstractButton* b = look == Look::Check   ? static_cast<QAbstractButton*>(new QCheckBox(parent))
                           : look == Look::Radio ? static_cast<QAbstractButton*>(new QRadioButton(parent))
                                                 : static_cast<QAbstractButton*>(new QPushButton(parent));
      // The model groups radio buttons and decides every check; Qt's own grouping would fight it.
      b->setAutoExclusive(false);
      if (auto* p = qobject_cast<QPushButton*>(b)) p->setAutoDefault(false);
      QObject::connect(b, &QAbstractButton::clicked, [dialog, id] {
        g_model->click(dialog, id);
        deliver();
      });
      return b;
    }
    case Look::Line: {
      auto* e = new QLineEdit(parent);
      if (c.style & ES_NUMBER) e->setValidator(new QIntValidator(0, 2147483647, e));
      QObject::connect(e, &QLineEdit::textEdited, [dialog, id](const QString& t) {
        g_model->type(dialog, id, u16(t));
        deliver();
      });
      return e;
    }
    case Look::Text: {
      auto* e = new QPlainTextEdit(parent);
      QObject::connect(e, &QPlainTextEdit::textChanged, [e, dialog, id] {
        g_model->type(dialog, id, to_model_lines(e->toPlainText()));
        deliver();
      });
      return e;
    }
    case Look::Combo: {
      auto* b = new QComboBox(parent);
      QObject::connect(b, &QComboBox::activated, [dialog, id](int index) {
        g_model->select(dialog, id, index);
        deliver();
      });
      return b;
    }
    case Look::List: {
      auto* l = new QListWidget(parent);
      QObject::connect(l, &QListWidget::currentRowChanged, [dialog, id](int row) {
        g_model->select(dialog, id, row);
        deliver();
      });
      return l;
    }
    case Look::Spin:
      return make_spin(parent, dialog, id);
    case Look::Scroll: {
      auto* s = new QScrollBar((c.style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
      s->setPageStep(10);
      connect_slider(s, top, control, dialog, id);
      return s;
    }
    case Look::Slider: {
      auto* s = new QSlider((c.style & kTrackVertical) ? Qt::Vertical : Qt::Horizontal, parent);
      s->setTickPosition(QSlider::TicksBelow);
      s->setPageStep(10);
      connect_slider(s, top, control, dialog, id);
      return s;
    }
    case Look::Table: {
      auto* t = new QTreeWidget(parent);
      t->setRootIsDecorated(false);
      t->setUniformRowHeights(true);
      t->setSelectionMode(QAbstractItemView::SingleSelection);
      t->setAllColumnsShowFocus(true);
      QObject::connect(t, &QTreeWidget::currentItemChanged, [t, dialog, id](QTreeWidgetItem* item) {
        if (item == nullptr) return;
        g_model->select(dialog, id, t->indexOfTopLevelItem(item));
        deliver();
      });
      return t;
    }
    case Look::Tabs: {
      auto* tabs = new QTabBar(parent);
      tabs->setDrawBase(false);
      // The tab control belongs to the sheet: choosing a tab is choosing the sheet's page.
      QObject::connect(tabs, &QTabBar::currentChanged, [dialog](int index) {
        if (index < 0) return;
        g_model->choose_page(dialog, index);
        deliver();
      });
      return tabs;
    }
    case Look::Area:
      break;
  }
  return new PictureArea(parent, dialog, id);
}

// ---- copying the model's state into widgets ------------------------------------------------------

void set_items(QComboBox* b, const std::vector<std::u16string>& items) {
  bool same = b->count() == static_cast<int>(items.size());
  for (int i = 0; same && i < b->count(); ++i)
    same = b->itemText(i) == qs(items[static_cast<std::size_t>(i)]);
  if (same) return;
  b->clear();
  for (const auto& s : items) b->addItem(qs(s));
}

void set_items(QListWidget* l, const std::vector<std::u16string>& items) {
  bool same = l->count() == static_cast<int>(items.size());
  for (int i = 0; same && i < l->count(); ++i)
    same = l->item(i)->text() == qs(items[static_cast<std::size_t>(i)]);
  if (same) return;
  l->clear();
  for (const auto& s : items) l->addItem(qs(s));
}

void set_table(QTreeWidget* t, const ControlState& c) {
  QStringList headings;
  for (const auto& h : c.columns) headings << qs(h);
  if (t->columnCount() != std::max<int>(1, static_cast<int>(headings.size())) ||
      (t->headerItem() != nullptr && !headings.isEmpty() && t->headerItem()->text(0) != headings[0])) {
    t->setColumnCount(std::max<int>(1, static_cast<int>(headings.size())));
    t->setHeaderLabels(headings);
  }
  t->header()->setVisible(!headings.isEmpty());
  bool same = t->topLevelItemCount() == static_cast<int>(c.cells.size());
  for (int r = 0; same && r < t->topLevelItemCount(); ++r) {
    const auto& row = c.cells[static_cast<std::size_t>(r)];
    for (int col = 0; same && col < static_cast<int>(row.size()); ++col)
      same = t->topLevelItem(r)->text(col) == qs(row[static_cast<std::size_t>(col)]);
  }
  if (!same) {
    t->clear();
    for (const auto& row : c.cells) {
      QStringList texts;
      for (const auto& cell : row) texts << qs(cell);
      t->addTopLevelItem(new QTreeWidgetItem(texts));
    }
  }
  QTreeWidgetItem* want = c.selection >= 0 ? t->topLevelItem(c.selection) : nullptr;
  if (t->currentItem() != want) t->setCurrentItem(want);
}

void apply(const ControlView& cv, const ControlState& c) {
  QWidget* w = cv.widget;
  const QSignalBlocker block(w);
  switch (cv.look) {
    case Look::Label: {
      auto* l = static_cast<QLabel*>(w);
      l->setText(without_marker(c.text));
      const DWORD type = c.style & SS_TYPEMASK;
      l->setAlignment((type == SS_CENTER  ? Qt::AlignHCenter
                       : type == SS_RIGHT ? Qt::AlignRight
                                          : Qt::AlignLeft) |
                      Qt::AlignTop);
      l->setWordWrap(true);
      break;
    }
    case Look::Link:
      static_cast<QLabel*>(w)->setText(
          QStringLiteral("<a href=\"#\">%1</a>").arg(without_marker(c.text).toHtmlEscaped()));
      break;
    case Look::Group:
      static_cast<QGroupBox*>(w)->setTitle(qs(c.text));
      break;
    case Look::Check:
    case Look::Radio:
    case Look::Button: {
      auto* b = static_cast<QAbstractButton*>(w);
      b->setText(qs(c.text));
      if (cv.look != Look::Button) {
        b->setCheckable(true);
        b->setChecked(c.checked == BST_CHECKED);
      }
      if (auto* p = qobject_cast<QPushButton*>(b)) p->setDefault((c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
      break;
    }
    case Look::Line: {
      auto* e = static_cast<QLineEdit*>(w);
      e->setEchoMode(c.password ? QLineEdit::Password : QLineEdit::Normal);
      if (c.limit > 0) e->setMaxLength(c.limit);
      e->setReadOnly((c.style & ES_READONLY) != 0);
      // Setting the same text would move the cursor to the end under the person's fingers.
      if (e->text() != qs(c.text)) e->setText(qs(c.text));
      break;
    }
    case Look::Text: {
      auto* e = static_cast<QPlainTextEdit*>(w);
      e->setReadOnly((c.style & ES_READONLY) != 0);
      if (e->toPlainText() != from_model_lines(c.text)) e->setPlainText(from_model_lines(c.text));
      break;
    }
    case Look::Combo: {
      auto* b = static_cast<QComboBox*>(w);
      set_items(b, c.items);
      if (b->currentIndex() != c.selection) b->setCurrentIndex(c.selection);
      break;
    }
    case Look::List: {
      auto* l = static_cast<QListWidget*>(w);
      set_items(l, c.items);
      if (l->currentRow() != c.selection) l->setCurrentRow(c.selection);
      break;
    }
    case Look::Scroll:
    case Look::Slider: {
      auto* s = static_cast<QAbstractSlider*>(w);
      s->setRange(std::min(c.range_min, c.range_max), std::max(c.range_min, c.range_max));
      if (!s->isSliderDown()) s->setValue(c.position);
      break;
    }
    case Look::Table:
      set_table(static_cast<QTreeWidget*>(w), c);
      break;
    case Look::Tabs: {
      auto* t = static_cast<QTabBar*>(w);
      while (t->count() > static_cast<int>(c.items.size())) t->removeTab(t->count() - 1);
      for (std::size_t i = 0; i < c.items.size(); ++i) {
        if (static_cast<int>(i) < t->count())
          t->setTabText(static_cast<int>(i), qs(c.items[i]));
        else
          t->addTab(qs(c.items[i]));
      }
      if (c.selection >= 0 && t->currentIndex() != c.selection) t->setCurrentIndex(c.selection);
      break;
    }
    case Look::Spin:
      break;
    case Look::Area:
      w->update();
      break;
  }
  w->setEnabled(c.enabled);
  const QRect r = widget_rect(c, cv.look);
  if (w->geometry() != r) w->setGeometry(r);
  // A group box lies under the controls it frames.
  if (cv.look == Look::Group) w->lower();
  if (c.focused && !w->hasFocus() && w->focusPolicy() != Qt::NoFocus && w->window()->isActiveWindow())
    w->setFocus(Qt::OtherFocusReason);
  w->setVisible(c.visible);
}

void load_picture(TopView* v) {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  if (!g_model->picture_rgb(v->top, &width, &height, &rgb) || width <= 0 || height <= 0 ||
      rgb.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)
    return;
  v->window->picture = QImage(rgb.data(), width, height, width * 3, QImage::Format_RGB888).copy();
  // Labels and group boxes fill their own background over the picture's drawing of them; they take
  // the dialog's face colour from the picture's bottom-right corner (never under a control in our
  // layouts), so they do not show as lighter patches.
  QPalette palette = v->window->palette();
  const QColor face = v->window->picture.pixelColor(width - 1, height - 1);
  if (palette.color(QPalette::Window) != face) {
    palette.setColor(QPalette::Window, face);
    v->window->setPalette(palette);
  }
}

void refresh(TopView* v) {
  if (g_refreshing) return;
  g_refreshing = true;
  v->dirty = false;
  nx::ui::TopInfo info;
  if (g_model->top_info(v->top, &info)) {
    TopWidget* w = v->window.get();
    w->setWindowTitle(qs(info.title));
    const QSize size(info.rect.right - info.rect.left, info.rect.bottom - info.rect.top);
    if (!info.can_size)
      w->setFixedSize(size);
    else if (w->size() != size)
      w->resize(size);
  }
  load_picture(v);
  std::vector<ControlState> tree = g_model->tree(v->top);
  std::map<HWND, bool> seen;
  for (const ControlState& c : tree) {
    seen[c.hwnd] = true;
    auto it = v->controls.find(c.hwnd);
    const Look look = look_of(c);
    if (it == v->controls.end() || it->second.look != look) {
      // A control whose kind changed (SetWindowLong of its style) gets a new widget.
      if (it != v->controls.end()) it->second.widget->deleteLater();
      ControlView cv{look, make_widget(v, c, look), c.parent, c.id};
      it = v->controls.insert_or_assign(c.hwnd, cv).first;
    }
    apply(it->second, c);
  }
  // Controls no longer listed are hidden or gone: their widgets are hidden, not deleted, since a
  // signal of theirs may be on the stack right now.
  for (auto& [hwnd, cv] : v->controls)
    if (!seen.count(hwnd)) cv.widget->hide();
  v->window->update();
  g_refreshing = false;
}

void refresh_dirty() {
  if (!on_gui_thread()) return;
  std::vector<TopView*> due;
  for (auto& [top, v] : g_tops)
    if (v->dirty) due.push_back(v.get());
  for (TopView* v : due) refresh(v);
}

void deliver() {
  g_model->pump();
  refresh_dirty();
}

// The person moved the focus (a click, Tab): the model's dialog is told, so that its focus
// notifications come and Enter and Escape act from the right control. The focus the model sets
// while widgets are refreshed is its own and goes no further.
void person_focused(QWidget* now) {
  if (g_refreshing || now == nullptr) return;
  for (auto& [top, v] : g_tops) {
    for (auto& [hwnd, cv] : v->controls) {
      if (cv.widget != now && !cv.widget->isAncestorOf(now)) continue;
      g_model->focus(cv.dialog, cv.id);
      deliver();
      return;
    }
  }
}

// ---- the front end's hooks -----------------------------------------------------------------------

void qt_shown(HWND top) {
  if (!on_gui_thread()) return;
  nx::ui::TopInfo info;
  if (!g_model->top_info(top, &info)) return;
  TopView* v = view_of(top);
  if (v == nullptr) {
    auto made = std::make_unique<TopView>();
    made->top = top;
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    // Qt cannot forbid moving a window (that is the window manager's); a window that may not be
    // sized gets a fixed size.
    if (info.topmost) flags |= Qt::WindowStaysOnTopHint;
    made->window = std::make_unique<TopWidget>(top, flags);
    if (info.modal) made->window->setWindowModality(Qt::ApplicationModal);
    // The models place windows on a 1920 x 1080 screen; a window that would not fit on the real
    // one is moved so that all of it shows (and centred when the model centred it).
    QPoint at(info.rect.left, info.rect.top);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect avail = screen->availableGeometry();
      const int w = info.rect.right - info.rect.left, h = info.rect.bottom - info.rect.top;
      const bool centred =
          std::abs(info.rect.left + w / 2 - 960) <= 1 && std::abs(info.rect.top + h / 2 - 540) <= 1;
      if (centred)
        at = QPoint(avail.left() + (avail.width() - w) / 2, avail.top() + (avail.height() - h) / 2);
      at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() + 1 - w)));
      at.setY(std::clamp(at.y(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - h)));
    }
    made->window->move(at);
    v = made.get();
    g_tops[top] = std::move(made);
  }
  refresh(v);
  v->window->show();
  v->window->raise();
  v->window->activateWindow();
}

void qt_hidden(HWND top) {
  if (!on_gui_thread()) return;
  if (TopView* v = view_of(top)) v->window->hide();
}

void qt_changed(HWND top, HWND) {
  if (!on_gui_thread()) return;
  if (TopView* v = view_of(top)) v->dirty = true;
}

void qt_destroyed(HWND top) {
  if (!on_gui_thread()) return;
  auto it = g_tops.find(top);
  if (it == g_tops.end()) return;
  // The window may be destroyed from one of its own widgets' signals: Qt deletes it later.
  it->second->window->hide();
  it->second->window.release()->deleteLater();
  g_tops.erase(it);
}

bool qt_run_modal(HWND) {
  return false;  // the model's loop runs and waits in qt_wait
}

// Waking: any thread may post to the GUI thread's queue; the wait in progress (if any) ends.
std::mutex g_wake_mutex;  // guards g_wake_count
std::condition_variable g_wake_cv;
unsigned long g_wake_count = 0;
std::atomic<bool> g_wake_posted{false};  // a wake event is on its way to the GUI thread
QEventLoop* g_loop = nullptr;            // the innermost wait in progress (GUI thread only)
QObject* g_waker = nullptr;              // lives on the GUI thread; wake events are queued to it

void qt_wake() {
  {
    std::lock_guard lock(g_wake_mutex);
    ++g_wake_count;
  }
  g_wake_cv.notify_all();
  if (g_waker != nullptr && !g_wake_posted.exchange(true)) {
    QMetaObject::invokeMethod(
        g_waker,
        [] {
          g_wake_posted = false;
          if (g_loop != nullptr) g_loop->quit();
        },
        Qt::QueuedConnection);
  }
}

void qt_wait(int milliseconds) {
  if (!on_gui_thread()) {
    // Another thread's loop: Qt is not ours to run here.
    std::unique_lock lock(g_wake_mutex);
    const unsigned long seen = g_wake_count;
    g_wake_cv.wait_for(lock, std::chrono::milliseconds(std::max(0, milliseconds)),
                       [&] { return g_wake_count != seen; });
    return;
  }
  refresh_dirty();
  if (milliseconds <= 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  } else {
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(milliseconds);
    QEventLoop* outer = g_loop;
    g_loop = &loop;
    loop.exec();
    g_loop = outer;
  }
  refresh_dirty();
}

// A local X display (":N") has a socket; without it Qt would stop the program instead of failing.
bool display_reachable(std::string* why) {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  const std::string platform = qpa != nullptr ? qpa : "";
  if (platform == "offscreen" || platform == "minimal") return true;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland != nullptr && *wayland != 0) return true;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == 0) {
    *why = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return false;
  }
  std::string d = display;
  if (d[0] == ':') {
    const std::string number =
        d.substr(1, d.find('.') == std::string::npos ? std::string::npos : d.find('.') - 1);
    std::error_code ec;
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + number, ec)) {
      *why = "the X display " + d + " does not answer (no server socket)";
      return false;
    }
  }
  return true;
}

TopView* shown_view(HWND top) {
  if (!on_gui_thread()) return nullptr;
  TopView* v = view_of(top);
  if (v != nullptr && v->dirty) refresh(v);
  return v;
}

}  // namespace

NXUI_EXPORT bool nxui_front_end(const nx::ui::ModelAccess* access, nx::ui::FrontEnd* out, std::string* why) {
  if (access == nullptr || out == nullptr || why == nullptr) return false;
  if (access->abi != nx::ui::kModuleAbi) {
    *why = "the Qt module was built for another version of the window manager";
    return false;
  }
  if (!display_reachable(why)) return false;
  if (QCoreApplication::instance() == nullptr) {
    // QApplication keeps argc and argv for its life.
    static int argc = 1;
    static char name[] = "nxprint";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives as long as the process: Qt cannot be taken down again
  } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    *why = "the program already runs Qt without widgets";
    return false;
  }
  if (QGuiApplication::primaryScreen() == nullptr) {
    *why = "Qt started but found no screen";
    return false;
  }
  {
    // Some styles draw the text of a disabled check box or radio button in the window's own colour,
    // so that it vanishes on our dialog face; a fixed grey keeps it readable, as Windows shows it.
    QPalette palette = QApplication::palette();
    const QColor grey(128, 128, 128);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      palette.setColor(QPalette::Disabled, role, grey);
    QApplication::setPalette(palette);
  }
  g_model = access;
  g_gui_thread = QThread::currentThread();
  g_waker = new QObject(QCoreApplication::instance());
  QObject::connect(qApp, &QApplication::focusChanged, g_waker,
                   [](QWidget*, QWidget* now) { person_focused(now); });
  *out = nx::ui::FrontEnd{};
  out->kind = nx::ui::FrontEndKind::Qt;
  out->name = "qt";
  out->shown = qt_shown;
  out->hidden = qt_hidden;
  out->changed = qt_changed;
  out->destroyed = qt_destroyed;
  out->painted = [](HWND top) { qt_changed(top, nullptr); };
  out->run_modal = qt_run_modal;
  out->wait = qt_wait;
  out->wake = qt_wake;
  out->can_answer = true;
  return true;
}

// ---- hooks for tests: they run on the GUI thread, from the model's loop ---------------------------

NXUI_EXPORT bool nxui_qt_grab(HWND top, const char* png_path) {
  TopView* v = shown_view(top);
  return v != nullptr && png_path != nullptr && v->window->grab().save(QString::fromUtf8(png_path), "PNG");
}

// Fills up to `capacity` entries with the visible controls' widget rectangles; returns how many
// there are (-1 when the window is not shown).
NXUI_EXPORT int nxui_qt_geometry(HWND top, nx::ui::WidgetGeometry* out, int capacity) {
  TopView* v = shown_view(top);
  if (v == nullptr) return -1;
  int n = 0;
  for (const auto& [hwnd, cv] : v->controls) {
    if (cv.widget->isHidden()) continue;
    if (out != nullptr && n < capacity) {
      const QRect r = cv.widget->geometry();
      out[n] = nx::ui::WidgetGeometry{hwnd, r.x(), r.y(), r.width(), r.height()};
    }
    ++n;
  }
  return n;
}

// Replaces an edit's text as a person does: everything selected, then the new text typed.
NXUI_EXPORT bool nxui_qt_type(HWND top, HWND control, const char16_t* text) {
  TopView* v = shown_view(top);
  if (v == nullptr || text == nullptr) return false;
  auto it = v->controls.find(control);
  if (it == v->controls.end()) return false;
  QWidget* w = it->second.widget;
  const QString t = QString::fromUtf16(text);
  w->setFocus(Qt::OtherFocusReason);
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->selectAll();
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
    p->selectAll();
  } else {
    return false;
  }
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, t);
  QCoreApplication::sendEvent(w, &press);
  return true;
}

NXUI_EXPORT bool nxui_qt_screenshot(const char* png_path) {
  if (!on_gui_thread() || png_path == nullptr) return false;
  refresh_dirty();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr && screen->grabWindow(0).save(QString::fromUtf8(png_path), "PNG");
}
