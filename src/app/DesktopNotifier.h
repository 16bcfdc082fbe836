#pragma once
// A word to the desktop when downloads end, and the running job's progress on Morva's
// launcher entry. On Linux both go over the session's D-Bus: the freedesktop
// notification service, and the launcher-entry signal that KDE Plasma and several docks
// follow. Where there is no session bus or nobody provides the service, every call does
// nothing, without an error and without waiting. Elsewhere the calls do nothing.
// GUI thread only.

#include <QObject>
#include <QString>
#include <memory>

class TDesktopNotifier : public QObject {
  Q_OBJECT

 public:
  // `busAddress` empty: the session bus, when the desktop has one. Tests give the address
  // of a bus of their own.
  explicit TDesktopNotifier(const QString& busAddress = QString(), QObject* parent = nullptr);
  ~TDesktopNotifier() override;

  // True when a bus was reached (not whether anybody listens on it).
  bool Connected() const;

  // Shows a notification; `body` is plain text.
  void Notify(const QString& summary, const QString& body);

  // The launcher entry's progress bar (shown while `running`, `fraction` 0 to 1) and its
  // count of waiting jobs (shown when above 0). Only a change of what would be shown is
  // sent, so it may be called on every frame.
  void ShowLauncherProgress(bool running, double fraction, int queued);

 private:
  // Asks the notification service whether it reads markup in the body.
  void AskCapabilities();

  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};
