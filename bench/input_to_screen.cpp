// Sends one input through the X server and says how long it took until a
// strip of a window changed on screen: the scrolling benchmark's view of what
// the reader sees, beside the page's own frame times. Unlike
// bench_screen_change it sends the input itself, so the time starts at the
// input and not at a program's start, and it follows the change until the
// strip is still again.
//   bench_input_to_screen WINDOW X Y WIDTH HEIGHT
// Reads commands on the standard input, one a line:
//   button N    a click of pointer button N (4 and 5 are the wheel's notches)
//   key NAME    a press and release of the key with that keysym name ("Next")
// For each: takes the strip as it is, sends the input with XTest, then reads
// the strip again about every millisecond and answers two times in
// milliseconds from the input: the first read that differed, and the last
// change before the strip stayed the same for 200 ms (smooth scrolling moves
// it over several frames). "none" when nothing changed within two seconds.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

double nowMillis() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::vector<char> grab(Display* display, Window window, int x, int y, unsigned width, unsigned height) {
  XImage* image = XGetImage(display, window, x, y, width, height, AllPlanes, ZPixmap);
  if (!image) return {};
  std::vector<char> pixels(image->data, image->data + static_cast<size_t>(image->bytes_per_line) * height);
  XDestroyImage(image);
  return pixels;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s WINDOW X Y WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "bench_input_to_screen: cannot open the display\n");
    return 1;
  }
  const Window window = std::strtoul(argv[1], nullptr, 0);
  const int x = std::atoi(argv[2]);
  const int y = std::atoi(argv[3]);
  const unsigned width = std::strtoul(argv[4], nullptr, 10);
  const unsigned height = std::strtoul(argv[5], nullptr, 10);
  std::string command;
  std::string argument;
  while (std::cin >> command >> argument) {
    const std::vector<char> before = grab(display, window, x, y, width, height);
    if (command == "button") {
      const unsigned button = std::strtoul(argument.c_str(), nullptr, 10);
      XTestFakeButtonEvent(display, button, True, CurrentTime);
      XTestFakeButtonEvent(display, button, False, CurrentTime);
    } else {
      const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(argument.c_str()));
      XTestFakeKeyEvent(display, code, True, CurrentTime);
      XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
    XFlush(display);
    const double sent = nowMillis();
    const double until = sent + 2000;
    std::vector<char> last = before;
    double first = -1;
    double latest = -1;
    for (double now = nowMillis(); now < until; now = nowMillis()) {
      if (first >= 0 && now - latest > 200) break;
      std::vector<char> pixels = grab(display, window, x, y, width, height);
      if (!pixels.empty() && pixels != last) {
        latest = nowMillis();
        if (first < 0) first = latest;
        last = std::move(pixels);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(800));
    }
    if (first < 0) {
      std::cout << "none" << std::endl;
    } else {
      std::cout << std::fixed << (first - sent) << " " << (latest - sent) << std::endl;
    }
  }
  XCloseDisplay(display);
  return 0;
}
