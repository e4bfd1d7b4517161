// A desktop notification through the session's notification service
// (org.freedesktop.Notifications on the D-Bus session bus), sent with
// libnotify. This is a library of its own, rankelle_notify, so that GLib is
// linked only into the programs that notify. It reads no settings.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// How long the service may take to answer its first call (which may start it).
inline constexpr int kNotificationServiceTimeoutMs = 3000;

// Shows a notification with `summary` and `body` (UTF-8 texts, shown as they
// are: the body is escaped for services that read markup in it) from the
// application "rankelle-capture" with the icon "rankelle". Returns true once
// the service has accepted it.
//
// Returns false, with a one-line English `reason`, when it cannot be
// delivered: a text that is not UTF-8 or an empty summary; no session bus (the
// bus address is neither in DBUS_SESSION_BUS_ADDRESS nor the socket
// $XDG_RUNTIME_DIR/bus; no bus is ever started, so no dbus-launch and no X
// display); a bus that cannot be reached; no notification service, or none
// that answers within kNotificationServiceTimeoutMs.
//
// Synchronous; not for use from several threads at once (libnotify's state is
// global). Uses the process's shared session bus connection and keeps a lost
// bus from ending the process.
bool SendDesktopNotification(std::string_view summary, std::string_view body, std::string& reason);

}  // namespace platform
