// A private X server (Xvfb) for the X11 tests and helpers around the X command-line tools, which
// look at the server independently of our own X code.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

// Starts one Xvfb per process (1024x768, 24 bits, a free display number chosen by the server)
// and points DISPLAY at it. False, with the reason, when that is not possible.
bool StartXServer(std::string* why);

// Every X11 test derives from this: it skips when Xvfb is missing, unless TVSE_X11_REQUIRED is
// set (the test script sets it, so a machine without Xvfb fails there instead of skipping).
class XServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

// Runs a shell command; its standard output without the trailing newline.
std::string Shell(const std::string& command);
// A shown X window whose name matches the regular expression, 0 when none appears within
// `timeoutMs`.
unsigned long FindWindow(const std::string& pattern, int timeoutMs);
std::string Hex(unsigned long window);

struct WindowGeometry {
  int x, y, width, height;
};
bool GetGeometry(unsigned long window, WindowGeometry* g);

// The window's pixels as 0x00RRGGBB, read by xwd from the server.
struct XImagePixels {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[(size_t)y * width + x]; }
};
bool ReadWindowPixels(unsigned long window, XImagePixels* image);
bool ReadScreenPixels(XImagePixels* image);   // the whole root window

