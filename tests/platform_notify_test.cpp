// SendDesktopNotification. On a private session bus (ctest runs this binary
// under dbus-run-session for the NotificationOnPrivateBus suite) the test owns
// org.freedesktop.Notifications itself, on a thread of its own with its own
// main context, and records what arrives. Without a bus (the
// NotificationWithoutBus suite) it must give up at once and start no bus.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop_notification.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::SendDesktopNotification;

// One Notify call as the service received it.
struct NotifyCall {
    // These strings are copied out of the call's arguments so they outlive the GVariant.
    // replaces_id is read and dropped, and the actions and hints are skipped.
    std::string appName;
    std::string appIcon;
    std::string summary;
    std::string body;
    // The raw expire_timeout argument, signed as the interface declares it.
    std::int32_t expireTimeout = 0;
};

// Only the first interface of this node is registered, and the method names declared here are the
// names OnCall receives. The two signals are declared, but nothing in this file emits them.
constexpr char kIntrospection[] = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" name="id" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/>
      <arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/>
      <arg type="s" name="protocol_version" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

// A notification service on the session bus, on its own connection, thread
// and main context. `answers` false makes it take every call and never reply.
class NotificationService {
  public:
    // Blocks until the service thread reports through the promise. It gets an empty string once
    // the name is owned, or else the reason startup failed. A failure only records a test failure;
    // the object still exists, and its destructor then joins a thread that has already finished.
    NotificationService(std::vector<std::string> capabilities, bool answers)
        : capabilities_(std::move(capabilities)), answers_(answers) {
        std::promise<std::string> started;
        std::future<std::string> result = started.get_future();
        // started is captured by reference. This holds only because result.get() waits for Run's
        // single set_value, and Run never uses the promise after that.
        thread_ = std::thread([this, &started] { Run(started); });
        const std::string failure = result.get();
        EXPECT_EQ(failure, "") << "the test's notification service did not start";
    }

    // The quit is queued on the service's own context so it runs on the service thread. After the
    // loop returns, Run answers held calls and releases its objects before the join completes.
    ~NotificationService() {
        if (context_) {
            g_main_context_invoke(
                context_,
                [](gpointer loop) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_REMOVE;
                },
                loop_);
        }
        thread_.join();
    }

    // Returns a copy taken under the lock, because Answer appends to these vectors from the
    // service thread.
    std::vector<NotifyCall> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    std::vector<std::string> Methods() {
        std::lock_guard<std::mutex> lock(mutex_);
        return methods_;
    }

  private:
    // Each step runs only if the one before it succeeded: get the bus address, open a connection,
    // parse the introspection data, register the object, and request the name. The first step that
    // sets error ends the chain, and its message becomes the startup failure.
    void Run(std::promise<std::string>& started) {
        GMainContext* context = g_main_context_new();
        // With this context as the thread default, calls to the object registered below are
        // dispatched on this thread's loop, not the test thread's.
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        GDBusConnection* connection = nullptr;
        GDBusNodeInfo* node = nullptr;
        guint object = 0;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address) {
            // A dedicated connection, not the shared session connection, so the service has its
            // own unique name on the bus. MESSAGE_BUS_CONNECTION makes the library register with
            // the bus itself.
            connection = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(address);
        }
        if (connection) node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
        if (node) {
            static const GDBusInterfaceVTable vtable = {
                &NotificationService::OnCall, nullptr, nullptr, {}};
            // this is passed as user data, and OnCall casts it back. Run removes the registration
            // before the object can go away.
            object = g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                                       node->interfaces[0], &vtable, this, nullptr,
                                                       &error);
        }
        GVariant* owner = nullptr;
        if (object) {
            // DBUS_NAME_FLAG_DO_NOT_QUEUE; 1 is "now the primary owner".
            owner = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        }
        std::string failure;
        if (error) {
            failure = error->message;
            g_error_free(error);
        } else if (!owner) {
            failure = "no owner";
        } else {
            guint32 reply = 0;
            g_variant_get(owner, "(u)", &reply);
            // Under DO_NOT_QUEUE, any other reply means the name is already held. Startup then
            // fails rather than running a service that no caller would reach.
            if (reply != 1) failure = "the name has another owner";
        }
        if (owner) g_variant_unref(owner);

        // context_ and loop_ are set before the promise is fulfilled, so the constructor sees them
        // once get() returns. They are left null on failure, and then the destructor queues no
        // quit.
        if (failure.empty()) {
            loop_ = g_main_loop_new(context, FALSE);
            context_ = context;
            started.set_value("");
            // Runs until the destructor's queued quit, with OnCall receiving method calls in the
            // meantime.
            g_main_loop_run(loop_);
            g_main_loop_unref(loop_);
        } else {
            started.set_value(failure);
        }
        // Calls held by a silent service get an error reply here, so no invocation is left
        // unanswered when the connection closes. The loop has stopped, so nothing else touches
        // held_.
        for (GDBusMethodInvocation* held : held_) {
            g_dbus_method_invocation_return_dbus_error(held, "org.freedesktop.DBus.Error.Failed",
                                                       "closing");
        }
        if (object) g_dbus_connection_unregister_object(connection, object);
        if (node) g_dbus_node_info_unref(node);
        if (connection) {
            // Teardown runs in the reverse order of setup: the object is unregistered, the
            // connection closed and released, and the context popped last.
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    // Static entry point for the C vtable. GDBus passes back the registered user data as self.
    static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer self) {
        static_cast<NotificationService*>(self)->Answer(method, parameters, invocation);
    }

    // Runs on the service thread, and the lock guards what the test thread reads. Each method name
    // is logged before the decision to reply, so even a silent service shows what it was asked.
    void Answer(const std::string& method, GVariant* parameters,
                GDBusMethodInvocation* invocation) {
        std::lock_guard<std::mutex> lock(mutex_);
        methods_.push_back(method);
        if (!answers_) {
            held_.push_back(invocation);  // replied to (with an error) when the service stops
            return;
        }
        // The markup test lists body-markup here and expects an escaped body. The first test
        // leaves it out and gets the body unchanged.
        if (method == "GetCapabilities") {
            GVariantBuilder list;
            g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
            for (const std::string& c : capabilities_) g_variant_builder_add(&list, "s", c.c_str());
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
        } else if (method == "GetServerInformation") {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(ssss)", "test service", "rankelle tests", "1", "1.2"));
        } else if (method == "Notify") {
            // &s borrows strings from parameters, and they are copied into calls_ before the
            // invocation is answered. The returned id is the call's 1-based position, so the first
            // Notify gets 1.
            const gchar *app, *icon, *summary, *body;
            guint32 replaces = 0;
            gint32 timeout = 0;
            g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary,
                          &body, nullptr, nullptr, &timeout);
            calls_.push_back({app, icon, summary, body, timeout});
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(u)", static_cast<guint32>(calls_.size())));
        } else {
            // CloseNotification and any other method get an empty reply.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    const std::vector<std::string> capabilities_;
    const bool answers_;
    std::thread thread_;
    // Null means startup failed and there is no loop to quit.
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::mutex mutex_;
    std::vector<NotifyCall> calls_;
    std::vector<std::string> methods_;
    // Invocations a silent service has taken without replying. Each is answered in Run after the
    // loop stops.
    std::vector<GDBusMethodInvocation*> held_;
};

class NotificationOnPrivateBus : public testing::Test {
  protected:
    // An ASSERT in SetUp ends the test before its body runs, so no service claims the name when
    // the marker or the bus address is missing.
    void SetUp() override {
        // Never on the user's own session bus: ctest starts a private one.
        const char* marker = std::getenv("RANKELLE_TEST_PRIVATE_SESSION_BUS");
        ASSERT_TRUE(marker && std::string(marker) == "1")
            << "run as ctest's platform_notify_bus_test (under dbus-run-session)";
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
    }
};

// Two sends in a row from one process. The service numbers them 1 and 2 and records both in order.
TEST_F(NotificationOnPrivateBus, DeliveredToTheServiceAsGiven) {
    NotificationService service({"body", "persistence"}, true);
    std::string reason;
    ASSERT_TRUE(SendDesktopNotification("Rankelle: capture done",
                                        "40 pages → 20260922am.csv & <history>", reason))
        << reason;
    // A second notification from the same process: libnotify was set up again.
    ASSERT_TRUE(SendDesktopNotification("Rankelle: 市場は休み", "2026-09-22\t国民の休日", reason))
        << reason;

    const std::vector<NotifyCall> calls = service.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].appName, "rankelle-capture");
    EXPECT_EQ(calls[0].appIcon, "rankelle");
    EXPECT_EQ(calls[0].summary, "Rankelle: capture done");
    EXPECT_EQ(calls[0].body, "40 pages → 20260922am.csv & <history>");  // no markup: as given
    EXPECT_EQ(calls[0].expireTimeout, -1);                              // the service's default
    EXPECT_EQ(calls[1].appName, "rankelle-capture");
    EXPECT_EQ(calls[1].summary, "Rankelle: 市場は休み");
    EXPECT_EQ(calls[1].body, "2026-09-22\t国民の休日");
}

TEST_F(NotificationOnPrivateBus, BodyEscapedForAServiceThatReadsMarkup) {
    NotificationService service({"body", "body-markup"}, true);
    std::string reason;
    ASSERT_TRUE(SendDesktopNotification("A & B", "a & b <c> \"d\"", reason)) << reason;
    const std::vector<NotifyCall> calls = service.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].summary, "A & B");  // the summary is plain text to every service
    EXPECT_EQ(calls[0].body, "a &amp; b &lt;c&gt; &quot;d&quot;");
}

// No NotificationService is created, so nothing owns the name on the private bus. The reason has
// to say so and name the interface.
TEST_F(NotificationOnPrivateBus, NoServiceOnTheBus) {
    std::string reason;
    EXPECT_FALSE(SendDesktopNotification("summary", "body", reason));
    EXPECT_NE(reason.find("no notification service"), std::string::npos) << reason;
    EXPECT_NE(reason.find("org.freedesktop.Notifications"), std::string::npos) << reason;
}

// The silent service takes GetCapabilities and never replies, so the send has to give up without a
// reply and without going on to Notify.
TEST_F(NotificationOnPrivateBus, SilentServiceIsGivenUpOn) {
    NotificationService service({}, false);
    std::string reason;
    EXPECT_FALSE(SendDesktopNotification("summary", "body", reason));
    EXPECT_NE(reason.find("no notification service"), std::string::npos) << reason;
    // It asked once and sent nothing.
    EXPECT_EQ(service.Methods(), std::vector<std::string>{"GetCapabilities"});
}

// Sets (or, with nullopt, removes) an environment variable for one test.
class ScopedVariable {
  public:
    // The old value is saved before the change. The destructor then restores it, or unsets a
    // variable that was absent before. name_ keeps the caller's pointer, so the name has to
    // outlive the object; every caller here passes a string literal.
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // Copying is deleted so the restore runs exactly once.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

class NotificationWithoutBus : public testing::Test {
  protected:
    // The fake script records that it ran and exits with 1. The temp directory goes first on PATH
    // so the script shadows any real dbus-launch. XDG_RUNTIME_DIR points at a new, empty
    // directory, so no bus socket from the real runtime directory can be found.
    NotificationWithoutBus() {
        // A dbus-launch first on PATH that notes it was run: no bus may be started.
        const fs::path script = dir_.path() / "dbus-launch";
        std::ofstream(script) << "#!/bin/sh\ntouch \"$(dirname \"$0\")/dbus-launch-ran\"\nexit 1\n";
        // The script has to be executable to be found on PATH; otherwise a real dbus-launch could
        // run without the marker file ever appearing.
        fs::permissions(script, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        // Falls back to a minimal PATH when none is set.
        path_.emplace("PATH", dir_.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
        fs::create_directory(dir_.path() / "runtime");
        runtime_.emplace("XDG_RUNTIME_DIR", (dir_.path() / "runtime").string());
    }

    // Only the fake script creates this file, in its own directory, through dirname "$0".
    bool DbusLaunchRan() const { return fs::exists(dir_.path() / "dbus-launch-ran"); }

    // Declared first, so it is destroyed last, after the ScopedVariables that refer to its paths
    // have restored the environment.
    testing_support::ScopedTempDir dir_;
    // DISPLAY and WAYLAND_DISPLAY are removed for every test in the suite, and a test may set
    // DISPLAY again in a narrower scope.
    ScopedVariable display_{"DISPLAY", std::nullopt};
    ScopedVariable wayland_{"WAYLAND_DISPLAY", std::nullopt};
    std::optional<ScopedVariable> path_;
    std::optional<ScopedVariable> runtime_;
};

TEST_F(NotificationWithoutBus, NoBusAddressStartsNoBus) {
    ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    // Without a display; and with one, where GDBus on its own would run
    // dbus-launch to start a bus for it.
    for (const std::optional<std::string>& display :
         {std::optional<std::string>(), std::optional<std::string>(":99")}) {
        // Each pass sets DISPLAY in its own scope, so the second pass starts from the unset value
        // the fixture set up.
        ScopedVariable displayVariable("DISPLAY", display);
        std::string reason;
        EXPECT_FALSE(SendDesktopNotification("summary", "body", reason));
        EXPECT_NE(reason.find("no session bus"), std::string::npos) << reason;
        EXPECT_FALSE(DbusLaunchRan()) << "DISPLAY " << display.value_or("unset");
    }
}

TEST_F(NotificationWithoutBus, AddressOfASocketThatIsNotThere) {
    // The socket path lies inside the temp directory and was never created. An address exists but
    // the connection fails, so the reason differs from the case with no address.
    ScopedVariable address("DBUS_SESSION_BUS_ADDRESS",
                           "unix:path=" + (dir_.path() / "no-bus-here").string());
    std::string reason;
    EXPECT_FALSE(SendDesktopNotification("summary", "body", reason));
    EXPECT_NE(reason.find("cannot reach the session bus"), std::string::npos) << reason;
    EXPECT_FALSE(DbusLaunchRan());
}

TEST_F(NotificationWithoutBus, TextsThatCannotBeSent) {
    // There is no bus address at all, yet each reason names the text's fault. This shows the texts
    // are checked before any attempt to reach a bus.
    ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    struct Case {
        std::string summary, body;
        const char* reason;
    };
    // The zero-byte case gives an explicit length of 9 so the string keeps the bytes after the
    // zero. That body is rejected as not UTF-8.
    const Case cases[] = {
        {"", "body", "no summary"},
        {"\x82\xa0 Shift_JIS", "body", "not UTF-8"},
        {"summary", "\xff", "not UTF-8"},
        {"summary", std::string("zero\0byte", 9), "not UTF-8"},
    };
    for (const Case& c : cases) {
        std::string reason;
        // Each case has its own reason string so that one rejection cannot hide another.
        EXPECT_FALSE(SendDesktopNotification(c.summary, c.body, reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

}  // namespace
