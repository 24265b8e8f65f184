// A stand-in for a file manager in end-to-end tests: a small window that offers
// the files named on its command line as a text/uri-list drag, the way Nautilus
// or Thunar do. It places itself at a known spot so that xdotool can grab it
// without a window manager to ask.
//
//   sorvel-drag-source [--x X] [--y Y] [--link] PATH...
//
// With --link it offers only a _NETSCAPE_URL link to the first path, as some
// browsers and older programs drag a link: something a web view accepts but
// that carries no file list.
//
// Prints "ready" on stdout once the window is mapped, and "drag-end" after each
// drag finishes (whether dropped or not), so tests can wait instead of sleeping.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Source {
  std::vector<std::string> uris;
  bool link = false;
};

void onDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user) {
  auto* source = static_cast<Source*>(user);
  if (source->link) {
    std::string text = source->uris.front() + "\nlink";  // URL, newline, title
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(text.data()), static_cast<gint>(text.size()));
    return;
  }
  std::vector<gchar*> list;
  for (auto& uri : source->uris) list.push_back(uri.data());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(data, list.data());
}

void onDragEnd(GtkWidget*, GdkDragContext*, gpointer) {
  std::puts("drag-end");
  std::fflush(stdout);
}

gboolean onMapped(GtkWidget*, GdkEvent*, gpointer) {
  std::puts("ready");
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);

  int x = 1000, y = 700;
  Source source;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--x") == 0 && i + 1 < argc) {
      x = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--y") == 0 && i + 1 < argc) {
      y = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--link") == 0) {
      source.link = true;
    } else {
      GError* error = nullptr;
      gchar* uri = g_filename_to_uri(argv[i], nullptr, &error);
      if (!uri) {
        std::fprintf(stderr, "sorvel-drag-source: %s: %s\n", argv[i], error->message);
        g_error_free(error);
        return 2;
      }
      source.uris.emplace_back(uri);
      g_free(uri);
    }
  }
  if (source.uris.empty()) {
    std::fprintf(stderr, "usage: sorvel-drag-source [--x X] [--y Y] [--link] PATH...\n");
    return 2;
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "sorvel-drag-source");
  gtk_window_set_default_size(GTK_WINDOW(window), 150, 100);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), x, y);

  // An event box so that the whole window surface takes the button press.
  GtkWidget* box = gtk_event_box_new();
  GtkWidget* label = gtk_label_new("drag me");
  gtk_container_add(GTK_CONTAINER(box), label);
  gtk_container_add(GTK_CONTAINER(window), box);

  static const GtkTargetEntry files[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  static const GtkTargetEntry link[] = {{const_cast<gchar*>("_NETSCAPE_URL"), 0, 0}};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, source.link ? link : files, 1,
                      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
  g_signal_connect(box, "drag-data-get", G_CALLBACK(onDragDataGet), &source);
  g_signal_connect(box, "drag-end", G_CALLBACK(onDragEnd), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(onMapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
