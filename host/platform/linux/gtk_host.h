// The Linux web-view host: one GTK 3 window holding a WebKitGTK 4.1 web view.
// pkg-config: gtk+-3.0 webkit2gtk-4.1 gio-unix-2.0
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "platform/channel.h"
#include "platform/platform.h"

namespace sorvel::platform::linux_gtk {

class GtkHost final : public WebViewHost {
 public:
  explicit GtkHost(HostConfig config);
  ~GtkHost() override;

  bool hasWindow(std::string_view label) const override;
  void showWindow() override;
  void emit(std::string_view name, const channel::Record& payload) override;
  void runOnMain(std::function<void()> task) override;
  int run() override;
  void exit(int code) override;

  void setAlwaysOnTop(bool onTop) override;
  void setInnerSize(uint32_t width, uint32_t height) override;
  void setOuterPosition(int32_t x, int32_t y) override;
  std::vector<MonitorRect> monitors() const override;
  std::optional<MonitorRect> primaryMonitor() const override;
  void focusWindow() override;
  bool isFullscreen() const override;
  void setFullscreen(bool fullscreen) override;
  void minimizeWindow() override;
  void closeWindow() override;
  std::optional<std::string> installMenu(const MenuBar& menu) override;
  std::optional<std::string> openPrintDialog() override;
  std::optional<std::string> copyText(const std::string& text) override;

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  const HostConfig& config() const { return config_; }

  // The page's theme: "light", "dark", or nothing to follow the system.
  void setTheme(const std::optional<std::string>& theme) override;
  std::string effectiveTheme() const;

 private:
  struct Channel {
    GtkHost* host;
    const channel::CommandTable* table;
  };

  void createWebView();
  // Gives the web view the page's background colour for the scheme in force.
  void paintBackground();
  void createWindow();
  bool isPageUri(const char* uri) const;
  bool isEntryUri(const char* uri) const;

  static void onPageRequest(WebKitURISchemeRequest* request, gpointer self);
  static void onFileRequest(WebKitURISchemeRequest* request, gpointer self);
  static gboolean onMessage(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer channel);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                gpointer self);
  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* onAutomationCreateView(WebKitAutomationSession*, gpointer self);
  static gboolean onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean onDragMotion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self);
  static void onDragLeave(GtkWidget*, GdkDragContext*, guint, gpointer self);
  static gboolean onDragDrop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self);
  static void onDragDataReceived(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data,
                                 guint, guint, gpointer self);

  channel::Record physicalPoint(int x, int y) const;
  void reportDrop();

  HostConfig config_;
  channel::CommandTable services_;
  Channel appChannel_{};
  Channel platformChannel_{};
  GtkWindow* window_ = nullptr;
  GtkBox* box_ = nullptr;
  GtkWidget* menuBar_ = nullptr;
  GtkAccelGroup* accelerators_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  bool automation_ = false;
  int exitCode_ = 0;
  gboolean systemPrefersDark_ = FALSE;

  // Last reported geometry, so that moves and resizes are reported once each.
  int lastX_ = G_MININT, lastY_ = G_MININT, lastWidth_ = -1, lastHeight_ = -1;

  // Drag state: GTK emits drag-leave right before drag-drop, so a leave is
  // reported only when no drop follows it. The file list of the drag under
  // the pointer is kept from when it arrives (usually while the drag moves)
  // until the drop.
  bool dragInside_ = false;
  bool dropping_ = false;
  bool dragListKnown_ = false;
  channel::Record dragPaths_ = channel::Record::array();
  channel::Record dropPosition_;
};

// The platform services the page calls directly (window queries, theme,
// folder chooser, URL opener, application identity).
void registerPlatformServices(channel::CommandTable& table, GtkHost& host);

}  // namespace sorvel::platform::linux_gtk
