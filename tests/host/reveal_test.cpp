// Reveal waits for the file manager's answer: against a private session bus
// with a file manager of the test's own, its success and its failure both
// reach the caller, and without one the folder fallback reports its failure.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "temp_tree.h"

namespace sorvel::platform {
namespace {

// Describes the one method the test serves. The first argument is the array of file URIs, the only
// one the handler looks at; the second is a string. GLib checks incoming calls against these types
// before they reach the handler.
constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

// Each test gets its own bus. A test that wants a file manager calls `serveFileManager` before
// `reveal`; one that does not leaves the name without an owner. The handler runs in the main loop
// that `reveal` turns, on the test's own thread, so `shown` and `failure` need no lock.
class RevealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With --fork the command returns once the daemon is running in the background, so closing the
    // pipe does not wait for the bus to end. Descriptor 1 sends both the address and the process
    // id to this pipe.
    FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    ASSERT_NE(out, nullptr);
    char line[512];
    // The address is printed first and the process id second, so the two reads must stay in this
    // order. The address still carries its newline, which is trimmed below.
    if (std::fgets(line, sizeof line, out)) address = line;
    if (std::fgets(line, sizeof line, out)) daemon = std::atoi(line);
    ::pclose(out);
    while (!address.empty() && address.back() == '\n') address.pop_back();
    // Checked before the environment is changed, so that no test goes on with an empty bus
    // address.
    ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
    // This process's bus, and no desktop applications that a fallback could start.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", tree.text("nothing").c_str(), 1);
    ::setenv("XDG_DATA_HOME", tree.text("nothing").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", tree.text("nothing").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", tree.text("nothing").c_str(), 1);
  }

  // The connection is released before its bus is stopped. The check on `daemon` matters: kill with
  // 0 would signal the test's whole process group.
  void TearDown() override {
    if (service) g_object_unref(service);
    if (daemon > 0) ::kill(daemon, SIGTERM);
  }

  // Serves org.freedesktop.FileManager1 on the bus; `failure` makes ShowItems fail.
  void serveFileManager(std::optional<std::string> failure) {
    GError* error = nullptr;
    // The service has a connection of its own, opened by address. The message bus flag makes it
    // greet the bus and receive a unique name, which it needs before it can request a well-known
    // one.
    service = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(service, nullptr) << (error ? error->message : "");
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer self) {
          auto* test = static_cast<RevealTest*>(self);
          GVariant* uris = g_variant_get_child_value(parameters, 0);
          gsize count = 0;
          // Only the array is newly allocated; the strings still belong to `uris`. They are copied
          // into `shown` before `uris` is released.
          const gchar** items = g_variant_get_strv(uris, &count);
          for (gsize i = 0; i < count; ++i) test->shown.push_back(items[i]);
          g_free(items);
          g_variant_unref(uris);
          // Read anew for each call, so a test can switch from success to failure without serving
          // again.
          if (test->failure) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                       test->failure->c_str());
          } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
          }
        },
        nullptr, nullptr, {}};
    this->failure = std::move(failure);
    // `this` is handed to the handler as its last argument. The registration keeps its own
    // reference to the interface description, so the node can be released right after.
    g_dbus_connection_register_object(service, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, this,
                                      nullptr, &error);
    g_dbus_node_info_unref(node);
    // The name is requested after the object is registered, so whoever finds the name on the bus
    // also finds the object behind it. The call waits at most 5000 ms.
    GVariant* owned = g_dbus_connection_call_sync(service, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.FileManager1", 0u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    ASSERT_NE(owned, nullptr) << (error ? error->message : "");
    g_variant_unref(owned);
  }

  // Reveals and runs the main loop until the answer comes.
  std::optional<std::string> reveal(const std::string& path) {
    bool done = false;
    std::optional<std::string> answer;
    // The answer arrives through this callback, which writes to the locals above; the loop below
    // keeps them alive until then.
    revealInFileManager(path, [&](std::optional<std::string> error) {
      answer = std::move(error);
      done = true;
    });
    // The monotonic clock counts microseconds and is not affected by changes to the system time.
    gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (!done && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
    EXPECT_TRUE(done) << "no answer within 20 s";
    return answer;
  }

  testing::TempTree tree;
  std::string address;
  // Stays 0 if no process id was read, and then nothing is killed.
  int daemon = 0;
  GDBusConnection* service = nullptr;
  // No value makes ShowItems succeed; a text becomes the message of the D-Bus error.
  std::optional<std::string> failure;
  // URIs in the order received, added up over all calls of one test.
  std::vector<std::string> shown;
};

TEST_F(RevealTest, AnswersWhatTheFileManagerAnswered) {
  auto file = tree.file("notes/plan one.md");
  serveFileManager(std::nullopt);
  EXPECT_EQ(reveal(file.native()), std::nullopt);
  ASSERT_EQ(shown.size(), 1u);
  // The path is sent as a URI, so the space in "plan one.md" has to arrive as %20.
  EXPECT_EQ(shown[0], "file://" + tree.text("notes/plan%20one.md"));

  // Only the message is expected back, without the D-Bus error name in front of it. The count of
  // two below shows that the failing call did reach the file manager.
  failure = "No window to show it in";
  EXPECT_EQ(reveal(file.native()), std::optional<std::string>("No window to show it in"));
  EXPECT_EQ(shown.size(), 2u);
}

TEST_F(RevealTest, WithoutAFileManagerTheFolderFallbackReportsItsFailure) {
  // `serveFileManager` is not called, so nobody owns the name on this bus.
  auto file = tree.file("notes/a.md");
  auto answer = reveal(file.native());
  ASSERT_TRUE(answer);  // no application here can open a folder
  EXPECT_FALSE(answer->empty());
}

}  // namespace
}  // namespace sorvel::platform
