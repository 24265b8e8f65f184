// When does a change reach the screen? Driven over stdin by a benchmark: each
// line "x y width height" takes that part of the X screen as it is now,
// answers "ready", then grabs it again every 2 ms until it differs and
// answers the wall-clock time of that grab in ms ("timeout" after 5 s). The
// benchmark writes a file between "ready" and the answer, so the difference
// is the time from the write to the changed pixels. A small part of the
// screen keeps the grabbing cheap beside the app being measured.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

double wallMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "screen_change: cannot open the display\n");
    return 1;
  }
  if (!XShmQueryExtension(display)) {
    std::fprintf(stderr, "screen_change: the X server has no shared-memory images\n");
    return 1;
  }
  int screen = DefaultScreen(display);
  Window root = RootWindow(display, screen);
  int screenWidth = DisplayWidth(display, screen);
  int screenHeight = DisplayHeight(display, screen);

  std::string line;
  while (std::getline(std::cin, line)) {
    int x = 0, y = 0, width = 0, height = 0;
    std::istringstream(line) >> x >> y >> width >> height;
    x = std::max(0, std::min(x, screenWidth - 1));
    y = std::max(0, std::min(y, screenHeight - 1));
    width = std::max(1, std::min(width, screenWidth - x));
    height = std::max(1, std::min(height, screenHeight - y));

    XShmSegmentInfo info{};
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                    nullptr, &info, width, height);
    size_t bytes = static_cast<size_t>(image->bytes_per_line) * image->height;
    info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    info.readOnly = False;
    XShmAttach(display, &info);
    shmctl(info.shmid, IPC_RMID, nullptr);

    XShmGetImage(display, root, image, x, y, AllPlanes);
    std::vector<char> before(image->data, image->data + bytes);
    std::cout << "ready" << std::endl;
    double start = wallMs();
    std::string answer = "timeout";
    while (wallMs() - start < 5000) {
      XShmGetImage(display, root, image, x, y, AllPlanes);
      double at = wallMs();
      if (std::memcmp(before.data(), image->data, bytes) != 0) {
        answer = std::to_string(at);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::cout << answer << std::endl;

    XShmDetach(display, &info);
    XDestroyImage(image);
    shmdt(info.shmaddr);
  }
  XCloseDisplay(display);
  return 0;
}
