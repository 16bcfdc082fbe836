/*
 * Teaches Qt's accessibility layer about three kinds of object through one factory. Install
 * registers Factory, which Qt then consults when it needs an interface for an object; a null
 * answer leaves the object to Qt's other factories. Widgets are recognised by class, menu actions
 * by a dynamic property that SetMoveEntryPath writes and the interface later reads back as the
 * description. Both interface classes read the live label or action at every query, so they hold
 * no text that could go stale. AnnounceStatus only sends the change event; the reader fetches text
 * through the interface.
 */
#include "app/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <algorithm>

#include "app/StatusLabel.h"

namespace {

// The property's presence, not its value, marks an action as a move entry, so an empty path still
// counts.
const char kMovePath[] = "morvaMovePath";

// The status line: a status bar (what a polite status region is called here) whose text
// a screen reader reads through the text interface. Qt's label offers only a name.
class TStatusAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit TStatusAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StatusBar) {}

  // With two base classes, the cast must pick the text interface's subobject: the caller gets a
  // void pointer and cannot adjust it.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    // The name stays the label's own; the text is read through the text interface.
    if (t == QAccessible::Value) return Shown();
    return QAccessibleWidget::text(t);
  }

  void selection(int, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
  }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  // A negative end means the end of the text, and other offsets are clamped. With "Ready", (3, 99)
  // gives "dy" and (4, 2) gives an empty string.
  QString text(int startOffset, int endOffset) const override {
    const QString shown = Shown();
    const qsizetype size = shown.size();
    const qsizetype start = std::clamp<qsizetype>(startOffset, 0, size);
    // Using start as the lower bound keeps the length from going negative.
    const qsizetype end = endOffset < 0 ? size : std::clamp<qsizetype>(endOffset, start, size);
    return shown.mid(start, end - start);
  }
  int characterCount() const override { return int(Shown().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  // Reports the whole text as a single run without attributes, whatever the offset asked for.
  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
  }

 private:
  // The cast holds because the constructor accepts nothing but a QLabel.
  QString Shown() const { return static_cast<QLabel*>(widget())->text(); }
};

// A Move to folder entry, as Qt describes a menu entry, with its folder's full path as
// its description (Qt's entries have none).
class TMoveEntryAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  explicit TMoveEntryAccessible(QAction* action) : Action(action) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }
  bool isValid() const override { return Action && Menu(); }
  QObject* object() const override { return Action; }
  QWindow* window() const override {
    QAccessibleInterface* parent = this->parent();
    return parent ? parent->window() : nullptr;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return Menu() ? QAccessible::queryAccessibleInterface(Menu()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    if (!Action) return {};
    if (t == QAccessible::Name) {
      QString name = Action->text();
      // A doubled ampersand is a literal one, so it is parked as \x01 while the single mnemonic
      // marks are removed: "R&&D &Files" becomes "R&D Files".
      name.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
      name.remove(QLatin1Char('&'));
      name.replace(QLatin1Char('\x01'), QLatin1Char('&'));
      return name;
    }
    if (t == QAccessible::Description) return Action->property(kMovePath).toString();
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    QMenu* menu = Menu();
    if (!menu || !Action) return {};
    // The geometry is in the menu's coordinates, while accessibility clients expect screen
    // coordinates.
    const QRect at = menu->actionGeometry(Action);
    return QRect(menu->mapToGlobal(at.topLeft()), at.size());
  }
  QAccessible::Role role() const override { return QAccessible::MenuItem; }
  QAccessible::State state() const override {
    QAccessible::State s;
    QMenu* menu = Menu();
    if (!menu || !Action) {
      s.invalid = true;
      return s;
    }
    s.focusable = true;
    s.selectable = true;
    if (!menu->isVisible()) s.invisible = true;
    if (!Action->isEnabled()) s.disabled = true;
    if (menu->activeAction() == Action) s.focused = s.selected = true;
    return s;
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name != pressAction() || !Action || !Action->isEnabled()) return;
    Action->trigger();
    // The loop climbs through parent menus and stops at the first parent that is not a menu, so
    // the window stays visible.
    if (QMenu* menu = Menu()) {
      // As a click on the entry does: the whole menu closes.
      for (QWidget* w = menu; qobject_cast<QMenu*>(w); w = w->parentWidget()) w->hide();
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  // Relies on the action having its menu as QObject parent; with any other parent the entry
  // reports itself invalid.
  QMenu* Menu() const { return Action ? qobject_cast<QMenu*>(Action->parent()) : nullptr; }
  // Becomes null when the action is destroyed, which is why the methods test it before use.
  QPointer<QAction> Action;
};

QAccessibleInterface* Factory(const QString& key, QObject* object) {
  if (!object || !object->isWidgetType()) {
    auto* action = qobject_cast<QAction*>(object);
    // A null object also gets here, and qobject_cast passes the null through.
    if (action && action->property(kMovePath).isValid()) return new TMoveEntryAccessible(action);
    return nullptr;
  }
  auto* widget = static_cast<QWidget*>(object);
  // The main window is a plain widget, which Qt calls a filler; readers look for a frame.
  if (key == QLatin1String("TMainForm")) return new QAccessibleWidget(widget, QAccessible::Window);
  if (auto* label = dynamic_cast<TStatusLabel*>(widget)) return new TStatusAccessible(label);
  return nullptr;
}

}  // namespace

namespace Accessibility {

void Install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(Factory);
}

// Call it after the label has its new text, which is read here. The change is reported as a
// replacement from position 0: "Ready" to "Done" removes five characters and inserts four.
void AnnounceStatus(QLabel* label, const QString& before) {
  if (!QAccessible::isActive()) return;
  QAccessibleTextUpdateEvent event(label, 0, before, label->text());
  QAccessible::updateAccessibility(&event);
}

void SetMoveEntryPath(QAction* entry, const QString& path) {
  entry->setProperty(kMovePath, path);
}

}  // namespace Accessibility
