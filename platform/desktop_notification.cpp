#include "platform/desktop_notification.h"

#include <gio/gio.h>
#include <libnotify/notify.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace platform {
namespace {

constexpr char kAppName[] = "rankelle-capture";
constexpr char kIcon[] = "rankelle";
constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kObject[] = "/org/freedesktop/Notifications";

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GVariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

// True when GDBus finds the session bus without starting one: its address in
// the environment, or the bus socket in the user's runtime directory. Without
// either, GDBus would run dbus-launch, which wants an X display.
bool SessionBusIsKnown() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat status {};
    const std::string socket = std::string(runtime) + "/bus";
    return ::stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

bool IsUtf8(const std::string& text) {
    return g_utf8_validate_len(text.data(), text.size(), nullptr);
}

}  // namespace

bool SendDesktopNotification(std::string_view summaryView, std::string_view bodyView,
                             std::string& reason) {
    const std::string summary(summaryView);
    const std::string body(bodyView);
    if (summary.empty()) {
        reason = "the notification has no summary";
        return false;
    }
    if (!IsUtf8(summary) || !IsUtf8(body)) {
        reason = "the notification's text is not UTF-8";
        return false;
    }
    if (!SessionBusIsKnown()) {
        reason =
            "no session bus: DBUS_SESSION_BUS_ADDRESS is not set and $XDG_RUNTIME_DIR/bus "
            "is no socket";
        return false;
    }

    GError* rawError = nullptr;
    std::unique_ptr<GDBusConnection, GObjectUnref> bus(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &rawError));
    std::unique_ptr<GError, GErrorFree> error(std::exchange(rawError, nullptr));
    if (!bus) {
        reason = std::string("cannot reach the session bus: ") + error->message;
        return false;
    }
    // The shared connection would otherwise raise SIGTERM if the bus went away.
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);

    // A first call with a short time-out, so that a missing or silent service
    // is found out before libnotify waits on it with D-Bus's default of 25 s.
    std::unique_ptr<GVariant, GVariantUnref> capabilities(g_dbus_connection_call_sync(
        bus.get(), kService, kObject, kService, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
        G_DBUS_CALL_FLAGS_NONE, kNotificationServiceTimeoutMs, nullptr, &rawError));
    error.reset(std::exchange(rawError, nullptr));
    if (!capabilities) {
        reason =
            std::string("no notification service answers on the session bus: ") + error->message;
        return false;
    }
    bool readsMarkup = false;
    {
        const gchar** list = nullptr;
        g_variant_get(capabilities.get(), "(^a&s)", &list);
        std::unique_ptr<const gchar*, GFree> names(list);
        for (const gchar** name = names.get(); *name; ++name) {
            if (g_str_equal(*name, "body-markup")) readsMarkup = true;
        }
    }
    std::unique_ptr<gchar, GFree> escaped(
        readsMarkup ? g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()))
                    : nullptr);

    if (!notify_init(kAppName)) {
        reason = "libnotify could not be initialised";
        return false;
    }
    bool shown;
    {
        std::unique_ptr<NotifyNotification, GObjectUnref> notification(notify_notification_new(
            summary.c_str(), escaped ? escaped.get() : body.c_str(), kIcon));
        shown = notify_notification_show(notification.get(), &rawError);
        error.reset(std::exchange(rawError, nullptr));
        // The notification goes before notify_uninit: disposing of it afterwards
        // would make libnotify connect to the service again.
    }
    notify_uninit();
    if (!shown) {
        reason = std::string("the notification could not be shown: ") +
                 (error ? error->message : "no reason given");
        return false;
    }
    return true;
}

}  // namespace platform
