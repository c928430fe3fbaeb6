// The private X server of the X11 tests and the helpers around the X command-line tools.
#include "x11/x11_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// Holds the process id of the Xvfb that StartXServer launched; it is 0 while no server runs, so
// StopServer does nothing when called again.
pid_t serverPid;

// Registered with atexit once the server is up. It asks Xvfb to end and then reaps it, so the
// server does not outlive the test binary.
void StopServer() {
  if (serverPid > 0) {
    kill(serverPid, SIGTERM);
    waitpid(serverPid, nullptr, 0);
    serverPid = 0;
  }
}

bool OnPath(const char* program) {
  return system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

uint32_t BigEndian(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// An xwd dump (header, colour map, Z-format pixels) of a 24- or 32-bit true-colour window.
bool ParseXwd(const std::string& data, XImagePixels* image) {
  const uint8_t* d = (const uint8_t*)data.data();
  if (data.size() < 100) return false;
  uint32_t headerSize = BigEndian(d), format = BigEndian(d + 8), width = BigEndian(d + 16),
           height = BigEndian(d + 20), byteOrder = BigEndian(d + 28), bpp = BigEndian(d + 44),
           bytesPerLine = BigEndian(d + 48), redMask = BigEndian(d + 56),
           greenMask = BigEndian(d + 60), blueMask = BigEndian(d + 64),
           colours = BigEndian(d + 76);
  // Only a Z-format dump (format 2) with 32 bits per pixel and 8-bit red, green and blue masks is
  // accepted; any other dump returns false and leaves image untouched.
  if (format != 2 || bpp != 32 || redMask != 0xFF0000 || greenMask != 0xFF00 || blueMask != 0xFF)
    return false;
  // The pixels follow the header and one 12-byte entry per colour map entry; for example, a
  // 104-byte header with 256 colours puts them at 104 + 3072 = 3176.
  size_t start = headerSize + (size_t)colours * 12;
  if (data.size() < start + (size_t)bytesPerLine * height) return false;
  image->width = (int)width;
  image->height = (int)height;
  image->pixels.assign((size_t)width * height, 0);
  for (uint32_t y = 0; y < height; y++)
    for (uint32_t x = 0; x < width; x++) {
      const uint8_t* p = d + start + (size_t)y * bytesPerLine + x * 4;
      // A nonzero byte order means the most significant byte comes first; otherwise the four bytes
      // are put together least significant first.
      uint32_t v = byteOrder ? BigEndian(p) : (uint32_t)p[3] << 24 | p[2] << 16 | p[1] << 8 | p[0];
      // The top byte is dropped, so each stored pixel reads 0x00RRGGBB whichever byte order the
      // server used.
      image->pixels[(size_t)y * width + x] = v & 0xFFFFFF;
    }
  return true;
}

}  // namespace

bool StartXServer(std::string* why) {
  static bool started = false;
  static std::string failure;
  // The first outcome is kept for the whole process: later calls give back the same success, or
  // the same reason, without starting another server.
  if (started || !failure.empty()) {
    *why = failure;
    return started;
  }
  if (!OnPath("Xvfb")) failure = "Xvfb is not installed";
  else if (!OnPath("xdotool") || !OnPath("xwd") || !OnPath("xprop") || !OnPath("xwininfo"))
    failure = "xdotool, xwd, xprop or xwininfo is not installed";
  int fds[2];
  // The pipe's write end is handed to Xvfb through -displayfd, on which the server writes the
  // display number it chose, followed by a newline.
  if (failure.empty() && pipe(fds) != 0) failure = "no pipe";
  if (!failure.empty()) {
    *why = failure;
    return false;
  }
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);   // the server goes with the test process
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
           "tcp", "-noreset", (char*)nullptr);
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  struct pollfd p = {fds[0], POLLIN, 0};
  // Reads the number one byte at a time up to the newline. Each byte may wait up to 15 seconds,
  // and end of file or a timeout keeps whatever was read so far.
  for (char c; poll(&p, 1, 15000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n';) number += c;
  close(fds[0]);
  // pid < 0 means fork failed, and an empty number means Xvfb wrote nothing; a server that did
  // start is stopped here.
  if (pid < 0 || number.empty()) {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    *why = failure = "Xvfb did not start";
    return false;
  }
  serverPid = pid;
  atexit(StopServer);
  setenv("DISPLAY", (":" + number).c_str(), 1);
  // Cursors from the cursor font itself: a desktop theme's hourglass is animated, so its image
  // could not be compared.
  setenv("XCURSOR_PATH", "/nonexistent", 1);
  started = true;
  return true;
}

void XServerTest::SetUp() {
  std::string why;
  if (StartXServer(&why)) return;
  if (getenv("TVSE_X11_REQUIRED")) FAIL() << "no X server for the X11 tests: " << why;
  GTEST_SKIP() << why;
}

// Keeps the output byte for byte, which ParseXwd needs for binary dumps; a failed popen gives an
// empty string.
static std::string RunRaw(const std::string& command) {
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (!f) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
  pclose(f);
  return out;
}

std::string Shell(const std::string& command) {
  std::string out = RunRaw(command);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string Hex(unsigned long window) {
  char s[32];
  snprintf(s, sizeof s, "0x%lx", window);
  return s;
}

// Searches at least once, even with a zero timeout, then again every 50 ms. xdotool prints
// matching ids in decimal, one per line, and strtoul stops at the first line's end, so the first
// listed match is returned.
unsigned long FindWindow(const std::string& pattern, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::string out = Shell("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null");
    if (!out.empty()) return strtoul(out.c_str(), nullptr, 10);
    if (std::chrono::steady_clock::now() > end) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool GetGeometry(unsigned long window, WindowGeometry* g) {
  std::string out = Shell("xwininfo -id " + Hex(window));
  auto field = [&](const char* label) {
    size_t at = out.find(label);
    return at == std::string::npos ? -1 : atoi(out.c_str() + at + strlen(label));
  };
  g->x = field("Absolute upper-left X:");
  g->y = field("Absolute upper-left Y:");
  g->width = field("Width:");
  g->height = field("Height:");
  return g->width > 0 && g->height > 0;
}

bool ReadWindowPixels(unsigned long window, XImagePixels* image) {
  return ParseXwd(RunRaw("xwd -silent -id " + Hex(window)), image);
}

bool ReadScreenPixels(XImagePixels* image) { return ParseXwd(RunRaw("xwd -silent -root"), image); }
