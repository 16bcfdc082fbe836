#pragma once
// The address box's length limit and the lists pasted into it. Qt cuts a paste that does
// not fit without a word, and the shortened address would then be downloaded; here an
// edit that would make one address longer than the box takes is undone instead and the
// user is told. A paste of a list of addresses too long to fit is held beside the box,
// which shows what will be queued instead of laying out megabytes of text.

#include <QString>
#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QMimeData;

namespace AddressBox {

// The characters the box takes from typing and pasting.
constexpr int kMaxAddress = 32767;

// The message shown when an edit was refused.
std::string TooLongMessage();
// The message shown when a paste held more addresses than one paste may queue.
std::string TooManyMessage(std::size_t count);

// Puts the limit on `edit` and lets it hold pasted lists. `message` runs from the event
// loop, after the edit that was refused has been undone, so no message box opens inside
// the edit itself.
void LimitInput(QLineEdit* edit, std::function<void(const std::string&)> message);

// Sets the box's text whole, also one longer than typing or pasting may give (an address
// from the history is never cut). A list the box held is dropped.
void SetText(QLineEdit* edit, const QString& text);

// The list a paste left in the box, in order, or null when the box holds its own text.
// Escape, Delete, Backspace and any text set on the box drop it.
const std::vector<std::string>* HeldList(const QLineEdit* edit);

// What the box shows while it holds `list`.
QString ListText(const std::vector<std::string>& list);

// The addresses of links or text dropped on the window, in order: a URI list's links
// when the drop has one, otherwise its text split at blanks and line breaks.
std::vector<std::string> DroppedAddresses(const QMimeData& data);

}  // namespace AddressBox
