// Shared by the window manager tests: a clean screen per test, dialog templates built byte by
// byte, global blocks holding them, and a recording window class.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win16/driver.h"
#include "platform/win16/internal.h"

// A dialog template in the 16-bit in-memory format, written field by field.
class TemplateWriter {
 public:
  std::vector<uint8_t> bytes;
  void U8(unsigned v) { bytes.push_back((uint8_t)v); }
  void U16(unsigned v) { U8(v & 0xFF), U8(v >> 8); }
  void U32(uint32_t v) { U16(v & 0xFFFF), U16(v >> 16); }
  void Str(const std::string& s) {
    for (char c : s) U8((uint8_t)c);
    U8(0);
  }
  void Header(uint32_t style, int count, int x, int y, int cx, int cy, const std::string& caption) {
    U32(style), U8(count), U16(x), U16(y), U16(cx), U16(cy);
    Str(""), Str(""), Str(caption);
    if (style & DS_SETFONT) U16(8), Str("MS Sans Serif");
  }
  // cls: 0x80 button, 0x81 edit, 0x82 static; or a class name.
  void Item(int x, int y, int cx, int cy, int id, uint32_t style, unsigned cls, const std::string& text) {
    Place(x, y, cx, cy, id, style);
    U8(cls);
    Str(text);
    U8(0);
  }
  void Item(int x, int y, int cx, int cy, int id, uint32_t style, const std::string& cls,
            const std::string& text) {
    Place(x, y, cx, cy, id, style);
    Str(cls);
    Str(text);
    U8(0);
  }
  void IconItem(int x, int y, int cx, int cy, int id, uint32_t style, int resource) {
    Place(x, y, cx, cy, id, style);
    U8(0x82), U8(0xFF), U16(resource), U8(0);
  }

 private:
  void Place(int x, int y, int cx, int cy, int id, uint32_t style) {
    U16(x), U16(y), U16(cx), U16(cy), U16(id), U32(style);
  }
};

// The main dialog of the stub: 176 bytes.
std::vector<uint8_t> MainDialogTemplate();
// A small dialog: a password edit (402), a plain edit (403) of the same size, OK (1), Cancel (2).
std::vector<uint8_t> EditDialogTemplate();

// A global block holding `bytes`, exactly that large; freed on destruction.
class GlobalTemplate {
 public:
  explicit GlobalTemplate(const std::vector<uint8_t>& bytes);
  ~GlobalTemplate();
  HGLOBAL handle() const { return handle_; }

 private:
  HGLOBAL handle_;
};

// Runs a dialog whose procedure records every command and hands the rest to `onInit` etc.
struct DialogRun {
  std::vector<int> commands;
  std::function<void(HWND)> onInit;          // at WM_INITDIALOG
  std::function<bool(HWND, int)> onCommand;  // true: end the dialog with the id
  std::function<void(HWND, int)> hook;       // idle hook: the dialog and the call number
  int hookCalls = 0;
  int Run(const std::vector<uint8_t>& bytes, HWND owner = 0);
};

class Win16Test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// Registers the "Meter" stand-in of the tests: a plain class with four extra bytes.
void RegisterTestMeter();
