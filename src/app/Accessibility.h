#pragma once
// What a screen reader is told about the main window where Qt's own accessible
// interfaces leave it without what it needs: the window is a frame, the status line
// offers its text (and says so only when its first line changes, not at every progress
// line), and the Move to folder entries describe their folder with its full path. GUI
// thread only.

class QAction;
class QLabel;
class QString;

namespace Accessibility {

// Installs Morva's accessible interfaces, once per process; before the main window's
// controls are made.
void Install();

// The status line `label` now shows `before`'s successor: a screen reader is told of the
// change (its whole new text). Called for a new first line and at a job's end only.
void AnnounceStatus(QLabel* label, const QString& before);

// Marks `entry` as a Move to folder entry, whose description is its folder's full path.
void SetMoveEntryPath(QAction* entry, const QString& path);

}  // namespace Accessibility
