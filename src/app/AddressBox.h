#pragma once
// The address box's length limit. Qt cuts a paste that does not fit without a word, and
// the shortened address would then be downloaded; here an edit that would make the text
// longer than the box takes is undone instead and the user is told.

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

// Puts the limit on `edit`. `refused` runs from the event loop, after the edit that was
// too long has been undone, so no message box opens inside the edit itself.
void LimitInput(QLineEdit* edit, std::function<void()> refused);

// Sets the box's text whole, also one longer than typing or pasting may give (an address
// from the history is never cut).
void SetText(QLineEdit* edit, const QString& text);

// The addresses of links or text dropped on the window, in order: a URI list's links
// when the drop has one, otherwise its text split at blanks and line breaks.
std::vector<std::string> DroppedAddresses(const QMimeData& data);

}  // namespace AddressBox
