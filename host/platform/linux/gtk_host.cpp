#include "platform/linux/gtk_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gunixinputstream.h>

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "fs/entries.h"
#include "platform/embedded.h"
#include "platform/linux/app_icon.h"
#include "platform/linux/web_engine.h"

namespace sorvel::platform {

std::unique_ptr<WebViewHost> WebViewHost::create(HostConfig config) {
  return std::make_unique<linux_gtk::GtkHost>(std::move(config));
}

namespace {

// Start-up phases as wall-clock milliseconds, the clock the page's
// `performance.timeOrigin` uses, until the page can take them.
struct StartupMarks {
  std::mutex mutex;
  std::vector<std::pair<std::string, double>> pending;
  // Set once the page has loaded under automation; later marks go at once.
  std::function<void(const std::string&)> deliver;
};

StartupMarks& startupMarks() {
  static StartupMarks marks;
  return marks;
}

std::string markScript(const std::string& phase, double wallMs) {
  // Most phases come before the page's time origin, where a mark cannot be
  // placed: the wall-clock time travels in the mark's detail.
  return "performance.mark(" + nlohmann::json("host:" + phase).dump() + ",{detail:{wallMs:" + std::to_string(wallMs) +
         "}})";
}

}  // namespace

void markStartup(std::string_view phase) {
  double now = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto& marks = startupMarks();
  std::function<void(const std::string&)> deliver;
  {
    std::lock_guard lock(marks.mutex);
    if (!marks.deliver) {
      marks.pending.emplace_back(std::string(phase), now);
      return;
    }
    deliver = marks.deliver;
  }
  deliver(markScript(std::string(phase), now));
}

}  // namespace sorvel::platform

namespace sorvel::platform::linux_gtk {
namespace {

// Records for the page keep their fields in the order written.
using Json = channel::Record;

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

void finishWithError(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void finishWithStream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size,
                      std::string_view mime, const std::string& policy) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  std::string type(mime);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Once headers are given, WebKit takes the type from them too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

std::string_view imageMime(std::string_view path) {
  auto dot = path.find_last_of('.');
  std::string ext(dot == std::string_view::npos ? "" : path.substr(dot + 1));
  for (auto& c : ext) c = static_cast<char>(g_ascii_tolower(c));
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"svg", "image/svg+xml"},
      {"bmp", "image/bmp"},
      {"ico", "image/x-icon"},
      {"avif", "image/avif"},
      {"apng", "image/apng"},
  }};
  for (const auto& [known, mime] : kTypes) {
    if (ext == known) return mime;
  }
  return "application/octet-stream";
}

// A reply kept until the command answers; owns one reference to each handle.
struct Reply {
  Reply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  ~Reply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

}  // namespace

GtkHost::GtkHost(HostConfig config) : config_(std::move(config)) {
  initToolkit();
  markStartup("gtk-ready");
  // The program name and class become the window's WM_CLASS (and its
  // Wayland application id): the desktop entry's StartupWMClass names it, so
  // launchers and task bars group the window under the entry and its icon.
  g_set_prgname(config_.appId.c_str());
  gdk_set_program_class(config_.appId.c_str());
  g_set_application_name(config_.appName.c_str());
  GtkSettings* settings = gtk_settings_get_default();
  if (settings) g_object_get(settings, "gtk-application-prefer-dark-theme", &systemPrefersDark_, nullptr);
  // WebKit's own automation variable: only WebKitWebDriver sets it.
  automation_ = g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  registerPlatformServices(services_, *this);
  appChannel_ = Channel{this, config_.commands};
  platformChannel_ = Channel{this, &services_};
  createWebView();
  markStartup("view-created");
  // The web process starts with the load; the window is built meanwhile.
  // Nothing the page asks is answered before the main loop runs.
  std::string entry = std::string(kPageOrigin) + "/" + config_.entryPage;
  webkit_web_view_load_uri(view_, entry.c_str());
  createWindow();
  markStartup("window-created");
}

GtkHost::~GtkHost() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  if (accelerators_) g_object_unref(accelerators_);
  if (context_) g_object_unref(context_);
}

void GtkHost::createWebView() {
  context_ = newViewerContext();
  markStartup("context-created");
  webkit_web_context_register_uri_scheme(context_, std::string(kPageScheme).c_str(), &GtkHost::onPageRequest,
                                         this, nullptr);
  webkit_web_context_register_uri_scheme(context_, std::string(kFileScheme).c_str(), &GtkHost::onFileRequest,
                                         this, nullptr);
  // The page's own files are fetched in CORS mode (module scripts, and style
  // sheets marked crossorigin); without this WebKit hands back empty sheets.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kPageScheme).c_str());
  if (automation_) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkHost::onAutomationStarted), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "sorvel", nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "sorvelPlatform", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::sorvel", G_CALLBACK(&GtkHost::onMessage),
                   &appChannel_);
  g_signal_connect(content, "script-message-with-reply-received::sorvelPlatform",
                   G_CALLBACK(&GtkHost::onMessage), &platformChannel_);

  WebKitSettings* settings = newViewerSettings();

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
                                       "web-context", context_,
                                       "user-content-manager", content,
                                       "settings", settings,
                                       "is-controlled-by-automation", automation_ ? TRUE : FALSE,
                                       nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  paintBackground();

  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkHost::onDecidePolicy), this);
  if (automation_) g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkHost::onLoadChanged), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&GtkHost::onContextMenu), this);
  g_signal_connect(view_, "drag-motion", G_CALLBACK(&GtkHost::onDragMotion), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(&GtkHost::onDragLeave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(&GtkHost::onDragDrop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(&GtkHost::onDragDataReceived), this);
  // WebKitGTK hands the page the back and forward mouse buttons (8 and 9) as
  // "no button", so the page cannot tell them apart; the host reports them
  // itself, on release, and keeps the web view from acting on them.
  auto historyButton = +[](GtkWidget*, GdkEventButton* event, gpointer self) -> gboolean {
    if (event->button != 8 && event->button != 9) return FALSE;
    if (event->type == GDK_BUTTON_RELEASE) {
      static_cast<GtkHost*>(self)->emit("mouse://history", event->button == 8 ? "back" : "forward");
    }
    return TRUE;
  };
  g_signal_connect(view_, "button-press-event", G_CALLBACK(historyButton), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(historyButton), this);
}

void GtkHost::createWindow() {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config_.window.title.c_str());
  setWindowIcon(window_);
  gtk_window_set_default_size(window_, config_.window.width, config_.window.height);
  GdkGeometry hints{};
  hints.min_width = config_.window.minWidth;
  hints.min_height = config_.window.minHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_focus_on_map(window_, TRUE);
  // The menu bar, once installed, sits above the web view.
  box_ = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_box_pack_end(box_, GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(box_));
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(box_));
  // window.close() from the page (or WebDriver ending its session) closes the window.
  g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), window_);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* host = static_cast<GtkHost*>(self);
                     host->window_ = nullptr;
                     host->view_ = nullptr;
                     host->box_ = nullptr;
                     host->menuBar_ = nullptr;
                     // Also destroyed after the loop ended (Exit, failed start-up).
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkHost::onConfigure), this);
}

bool GtkHost::hasWindow(std::string_view label) const { return window_ && label == config_.window.label; }

void GtkHost::showWindow() {
  if (!window_) return;
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  markStartup("window-shown");
}

void GtkHost::runOnMain(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkHost::emit(std::string_view name, const Json& payload) {
  std::string script = "window.__sorvelHost&&window.__sorvelHost.dispatch(" + dump(Json(std::string(name))) +
                       "," + dump(payload) + ")";
  runOnMain([this, script = std::move(script)] {
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

int GtkHost::run() {
  gtk_main();
  return exitCode_;
}

void GtkHost::exit(int code) {
  exitCode_ = code;
  if (gtk_main_level() > 0) gtk_main_quit();
}

bool GtkHost::isEntryUri(const char* uri) const {
  if (!uri) return false;
  std::string entry = std::string(kPageOrigin) + "/" + config_.entryPage;
  std::string_view text(uri);
  return text == entry || (text.starts_with(entry) && text[entry.size()] == '#');
}

bool GtkHost::isPageUri(const char* uri) const {
  if (!uri) return false;
  std::string prefix = std::string(kPageOrigin) + "/";
  return std::string_view(uri).starts_with(prefix);
}

void GtkHost::onPageRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  if (!self->isPageUri(webkit_uri_scheme_request_get_uri(request))) {
    finishWithError(request, G_IO_ERROR_NOT_FOUND, "Not found");
    return;
  }
  const char* rawPath = webkit_uri_scheme_request_get_path(request);
  std::string_view path = rawPath ? rawPath : "";
  while (path.starts_with('/')) path.remove_prefix(1);
  std::string wanted = path.empty() ? self->config_.entryPage : std::string(path);
  const embedded::File* file = embedded::find(wanted);
  std::optional<std::string> bytes = file ? embedded::inflate(*file) : std::nullopt;
  if (!bytes) {
    finishWithError(request, G_IO_ERROR_NOT_FOUND, "Not found");
    return;
  }
  auto* owned = new std::string(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            +[](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  finishWithStream(request, stream, static_cast<gint64>(g_bytes_get_size(body)), file->mime,
                   self->config_.contentSecurityPolicy);
  g_object_unref(stream);
  g_bytes_unref(body);
}

void GtkHost::onFileRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  const FileAccess& access = self->config_.fileAccess;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string expected = std::string(kFileScheme) + "://localhost/";
  const char* rawPath = webkit_uri_scheme_request_get_path(request);
  if (!uri || !std::string_view(uri).starts_with(expected) || !rawPath || !access.resolve) {
    finishWithError(request, G_IO_ERROR_NOT_FOUND, "Not found");
    return;
  }
  auto canonical = access.resolve(rawPath);
  if (!canonical) {
    finishWithError(request, G_IO_ERROR_PERMISSION_DENIED, "Not available");
    return;
  }
  int fd = ::open(canonical->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
  struct stat info {};
  // Check the file that was actually opened: a component may have been
  // swapped for a link since the path was resolved.
  auto opened = fd >= 0 ? fs::pathOfDescriptor(fd) : std::nullopt;
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !opened || !access.allows(*opened)) {
    if (fd >= 0) ::close(fd);
    finishWithError(request, G_IO_ERROR_PERMISSION_DENIED, "Not available");
    return;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
  // A served SVG is an image, never a document that runs script.
  finishWithStream(request, stream, static_cast<gint64>(info.st_size), imageMime(*canonical),
                   "default-src 'none'; style-src 'unsafe-inline'; img-src data:");
  g_object_unref(stream);
}

gboolean GtkHost::onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
  auto* channel = static_cast<Channel*>(data);
  GtkHost* self = channel->host;
  auto pending = std::make_shared<Reply>(reply, jsc_value_get_context(value));
  channel::Respond respond = [pending](channel::Answer answer) {
    // Answers from the reading lane arrive already written.
    std::string text = answer.encoded ? std::move(*answer.encoded) : channel::encodeAnswer(answer);
    JSCValue* result = jsc_value_new_string(pending->context, text.c_str());
    webkit_script_message_reply_return_value(pending->reply, result);
    g_object_unref(result);
  };
  // Only the application's own page may use the channel.
  if (!self->view_ || !self->isPageUri(webkit_web_view_get_uri(self->view_))) {
    respond(channel::Answer::error("Command refused: the caller is not the application page"));
    return TRUE;
  }
  if (!jsc_value_is_string(value) || !channel->table) {
    respond(channel::Answer::error("Invalid command call: not a JSON text"));
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  channel->table->dispatchMessage(message, respond);
  return TRUE;
}

gboolean GtkHost::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      // The window only ever shows the application's page itself (a fragment
      // aside); links are the page's business and reach other programs
      // through the URL opener. Other files of the page's own origin are not
      // pages either: navigating there would leave a dead window.
      if (self->isEntryUri(webkit_uri_request_get_uri(request))) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

void GtkHost::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) markStartup("load-committed");
  if (event != WEBKIT_LOAD_FINISHED) return;
  markStartup("load-finished");
  // From now on the page can hold the marks: hand over the ones kept so far.
  std::vector<std::pair<std::string, double>> pending;
  {
    auto& marks = startupMarks();
    std::lock_guard lock(marks.mutex);
    pending = std::move(marks.pending);
    marks.pending.clear();
    marks.deliver = [self](const std::string& script) {
      self->runOnMain([self, script] {
        if (self->view_)
          webkit_web_view_evaluate_javascript(self->view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                              nullptr);
      });
    };
  }
  std::string script;
  for (const auto& [phase, at] : pending) script += markScript(phase, at) + ";";
  webkit_web_view_evaluate_javascript(self->view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean GtkHost::onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                gpointer) {
  // The page shows its own menus where it has something to offer. The
  // engine's menu is left only where the page has none (plain text, a text
  // box), and then only with what cannot navigate, reload, download or save:
  // Copy, and Cut and Paste in a text box.
  bool editable = webkit_hit_test_result_context_is_editable(hit);
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* at = items; at; at = at->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    bool keep = action == WEBKIT_CONTEXT_MENU_ACTION_COPY ||
                (editable && (action == WEBKIT_CONTEXT_MENU_ACTION_CUT || action == WEBKIT_CONTEXT_MENU_ACTION_PASTE));
    if (!keep) webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  // Nothing left: no menu at all rather than an empty one.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

void GtkHost::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->config_.appName.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkHost::onAutomationCreateView), self);
}

WebKitWebView* GtkHost::onAutomationCreateView(WebKitAutomationSession*, gpointer data) {
  return static_cast<GtkHost*>(data)->view_;
}

Json GtkHost::physicalPoint(int x, int y) const {
  int scale = window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1;
  return Json{{"x", x * scale}, {"y", y * scale}};
}

gboolean GtkHost::onConfigure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  if (!self->window_) return FALSE;
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(self->window_));
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(self->window_, &x, &y);
  gtk_window_get_size(self->window_, &width, &height);
  if (x != self->lastX_ || y != self->lastY_) {
    self->lastX_ = x;
    self->lastY_ = y;
    self->emit("window://moved", Json{{"x", x * scale}, {"y", y * scale}});
  }
  if (width != self->lastWidth_ || height != self->lastHeight_) {
    self->lastWidth_ = width;
    self->lastHeight_ = height;
    self->emit("window://resized", Json{{"width", width * scale}, {"height", height * scale}});
  }
  return FALSE;
}

gboolean GtkHost::onDragMotion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  Json position = self->physicalPoint(x, y);
  if (!self->dragInside_) {
    self->dragInside_ = true;
    self->dropping_ = false;
    self->dragListKnown_ = false;
    self->dragPaths_ = Json::array();
    self->emit("drag://enter", Json{{"position", position}});
  }
  self->emit("drag://over", Json{{"position", position}});
  return FALSE;  // WebKit goes on handling the drag as usual
}

void GtkHost::onDragLeave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  // GTK sends a leave just before a drop; decide once the drop had its chance.
  self->runOnMain([self] {
    if (!self->dropping_ && self->dragInside_) {
      self->dragInside_ = false;
      self->emit("drag://leave", nullptr);
    }
  });
}

gboolean GtkHost::onDragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                             gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  self->dropping_ = true;
  self->dropPosition_ = self->physicalPoint(x, y);
  // WebKit asks for every type on offer as soon as a drag enters, and its
  // answers pass through onDragDataReceived as well, so the file list is
  // normally here already. WebKit also accepts drops that carry no file list
  // (a _NETSCAPE_URL link, say); those are reported at once with no paths,
  // since waiting for a list that cannot come would leave the page with a
  // drag that never ends.
  GdkAtom uriList = gdk_atom_intern_static_string("text/uri-list");
  bool offered = g_list_find(gdk_drag_context_list_targets(context), GDK_ATOM_TO_POINTER(uriList)) != nullptr;
  if (self->dragListKnown_ || !offered) {
    self->reportDrop();
  } else {
    // Dropped before the list arrived: ask for it; the drop is reported when it comes.
    gtk_drag_get_data(widget, context, uriList, time);
  }
  return FALSE;
}

void GtkHost::onDragDataReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                                 gpointer self_) {
  auto* self = static_cast<GtkHost*>(self_);
  // WebKit's requests for text, HTML and images arrive here too; only the file list matters.
  if (!data || gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) return;
  Json paths = Json::array();
  // No URIs when the source failed to deliver: then the drop has no paths.
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri && *uri; ++uri) {
    gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);  // web links are not files
    if (path) paths.push_back(std::string(path));
    g_free(path);
  }
  g_strfreev(uris);
  self->dragPaths_ = std::move(paths);
  self->dragListKnown_ = true;
  self->reportDrop();
}

void GtkHost::reportDrop() {
  if (!dropping_ || !dragInside_) return;  // still moving, or already reported
  dragInside_ = false;
  emit("drag://drop", Json{{"paths", dragPaths_}, {"position", dropPosition_}});
}

void GtkHost::setTheme(const std::optional<std::string>& theme) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  gboolean dark = theme ? (*theme == "dark") : systemPrefersDark_;
  // Setting the property reloads GTK's theme even when its value stays the
  // same, and the page asks for its theme at every start-up.
  gboolean current = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
  if (!current != !dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
  paintBackground();
}

void GtkHost::paintBackground() {
  if (!view_) return;
  // The page's own background in each scheme: what the view shows before the
  // page's first frame, so the window does not flash white before a dark page.
  GdkRGBA colour{1.0, 1.0, 1.0, 1.0};
  if (effectiveTheme() == "dark") colour = GdkRGBA{0x0d / 255.0, 0x11 / 255.0, 0x17 / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &colour);
}

std::string GtkHost::effectiveTheme() const {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean dark = FALSE;
  gchar* themeName = nullptr;
  if (settings) {
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &themeName, nullptr);
  }
  bool darkTheme = dark || (themeName && (g_str_has_suffix(themeName, "-dark") || g_str_has_suffix(themeName, ":dark")));
  g_free(themeName);
  return darkTheme ? "dark" : "light";
}

}  // namespace sorvel::platform::linux_gtk
