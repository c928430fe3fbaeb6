// Build-time generator: packs the stub's texts and dialog templates into raw DEFLATE blocks.
//
//   tvse-genmessages MESSAGES.txt DIALOGS.txt OUTPUT.cpp OUTPUT_IDS.h
//
// The message block holds texts 0..47 (code page 437, each NUL-terminated, back to back)
// followed by the main dialog template; the password block holds the password dialog
// template alone. Both are written as constant data with the offsets of every entry.
// OUTPUT_IDS.h gets the one name of each message number (MSG_ + the entry's name).
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/codepages.h"
#include "tools/fail.h"

namespace {

constexpr int kTextCount = 48;
constexpr size_t kMessageArea = 3438;
constexpr size_t kPasswordArea = 600;

using tvse::Fail;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Resolves the two escapes of the sources: \n (line feed) and \\ (backslash).
std::string Unescape(const std::string& raw, const std::string& where) {
  std::string out;
  for (size_t i = 0; i < raw.size(); i++) {
    if (raw[i] != '\\') {
      out += raw[i];
      continue;
    }
    if (i + 1 >= raw.size()) Fail(where + ": lone backslash");
    char e = raw[++i];
    if (e == 'n') out += '\n';
    else if (e == '\\') out += '\\';
    else Fail(where + ": unknown escape \\" + std::string(1, e));
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

struct Message {
  std::string name;   // the entry's name ("" for entries the program never uses)
  std::string text;   // code page 437
};

// messages.txt: "N NAME "text"" per line (NAME may be left out for an unused entry); the text
// runs from the first to the last quote.
std::vector<Message> ParseMessages(const std::string& path) {
  std::map<int, Message> texts;
  int lineNo = 0;
  for (const std::string& line : Lines(ReadFile(path))) {
    lineNo++;
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == ';') continue;
    std::string where = path + ":" + std::to_string(lineNo);
    size_t q1 = line.find('"'), q2 = line.rfind('"');
    if (q1 == std::string::npos || q2 == q1) Fail(where + ": text must stand in double quotes");
    std::istringstream head(line.substr(start, q1 - start));
    int index = -1;
    std::string name, extra;
    head >> index >> name >> extra;
    if (index < 0 || index >= kTextCount || texts.count(index)) Fail(where + ": bad or repeated index");
    if (!extra.empty() || name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos)
      Fail(where + ": a name is one word of capitals, digits and '_'");
    auto oem = tvse::Utf8ToCp437(Unescape(line.substr(q1 + 1, q2 - q1 - 1), where));
    if (!oem) Fail(where + ": text has a character without a form in code page 437");
    if (oem->find('\0') != std::string::npos) Fail(where + ": NUL inside a text");
    texts[index] = Message{name, *oem};
  }
  std::vector<Message> out;
  for (int i = 0; i < kTextCount; i++) {
    if (!texts.count(i)) Fail(path + ": entry " + std::to_string(i) + " is missing");
    if (texts[i].name.empty() != texts[i].text.empty())
      Fail(path + ": entry " + std::to_string(i) + ": a text has a name, an unused (empty) entry none");
    out.push_back(texts[i]);
  }
  return out;
}

// Splits a line into tokens; a quoted token keeps its quotes so callers can tell it apart.
std::vector<std::string> Tokens(const std::string& line, const std::string& where) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      i++;
      continue;
    }
    size_t j = i;
    if (line[i] == '"') {
      j = i + 1;
      while (j < line.size() && line[j] != '"') j += line[j] == '\\' ? 2 : 1;
      if (j >= line.size()) Fail(where + ": unterminated string");
      j++;
    } else {
      while (j < line.size() && line[j] != ' ' && line[j] != '\t') j++;
    }
    tokens.push_back(line.substr(i, j - i));
    i = j;
  }
  return tokens;
}

struct Template {
  std::vector<uint8_t> bytes;
  int controls = 0;
};

void Put16(std::vector<uint8_t>& b, unsigned v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& b, unsigned long v) {
  Put16(b, v & 0xFFFF);
  Put16(b, (v >> 16) & 0xFFFF);
}
void PutString(std::vector<uint8_t>& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}

std::string Quoted(const std::string& token, const std::string& where) {
  if (token.size() < 2 || token.front() != '"' || token.back() != '"') Fail(where + ": expected a quoted string");
  auto oem = tvse::Utf8ToCp437(Unescape(token.substr(1, token.size() - 2), where));
  if (!oem) Fail(where + ": character without a form in code page 437");
  return *oem;
}

long Number(const std::string& token, const std::string& where) {
  try {
    size_t used = 0;
    long v = std::stol(token, &used, 0);
    if (used != token.size()) Fail(where + ": bad number " + token);
    return v;
  } catch (const std::invalid_argument&) {
    Fail(where + ": bad number " + token);
  }
}

std::map<std::string, Template> ParseDialogs(const std::string& path) {
  std::map<std::string, Template> dialogs;
  Template* current = nullptr;
  size_t countAt = 0;
  int lineNo = 0;
  for (const std::string& line : Lines(ReadFile(path))) {
    lineNo++;
    std::string where = path + ":" + std::to_string(lineNo);
    std::vector<std::string> t = Tokens(line, where);
    if (t.empty() || t[0][0] == ';') continue;
    if (t[0] == "dialog") {
      if (t.size() != 10) Fail(where + ": dialog NAME STYLE X Y W H CAPTION POINTS FACE");
      current = &dialogs[t[1]];
      auto& b = current->bytes;
      Put32(b, Number(t[2], where));
      countAt = b.size();
      b.push_back(0);  // number of controls, filled in as they come
      for (int k = 3; k <= 6; k++) Put16(b, Number(t[k], where));
      PutString(b, "");  // no menu
      PutString(b, "");  // the standard dialog class
      PutString(b, Quoted(t[7], where));
      Put16(b, Number(t[8], where));
      PutString(b, Quoted(t[9], where));
    } else if (t[0] == "control") {
      if (!current || t.size() != 9) Fail(where + ": control ID CLASS STYLE X Y W H TEXT");
      auto& b = current->bytes;
      for (int k = 4; k <= 7; k++) Put16(b, Number(t[k], where));
      Put16(b, Number(t[1], where));
      Put32(b, Number(t[3], where));
      static const std::map<std::string, uint8_t> kClasses = {{"button", 0x80}, {"edit", 0x81}, {"static", 0x82}};
      if (kClasses.count(t[2])) b.push_back(kClasses.at(t[2]));
      else PutString(b, Quoted(t[2], where));
      if (t[8][0] == '#') {
        b.push_back(0xFF);
        Put16(b, Number(t[8].substr(1), where));
      } else {
        PutString(b, Quoted(t[8], where));
      }
      b.push_back(0);  // no extra data
      current->bytes[countAt] = ++current->controls;
    } else {
      Fail(where + ": unknown line");
    }
  }
  return dialogs;
}

// Raw DEFLATE (no zlib or gzip framing) at the best compression.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) Fail("deflateInit2 failed");
  std::vector<uint8_t> out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<uint8_t*>(data.data());
  z.avail_in = data.size();
  z.next_out = out.data();
  z.avail_out = out.size();
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) Fail("deflate did not finish");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string ByteArray(const std::vector<uint8_t>& bytes) {
  std::string s;
  char hex[8];
  for (size_t i = 0; i < bytes.size(); i++) {
    std::snprintf(hex, sizeof hex, "0x%02X,", bytes[i]);
    s += (i % 16 == 0) ? "\n    " : " ";
    s += hex;
  }
  return s;
}

// Writes through a temporary file, so an interrupted build never leaves half a source.
void WriteFile(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary);
    f << text;
    if (!f) Fail("cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) Fail("cannot rename to " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s MESSAGES.txt DIALOGS.txt OUTPUT.cpp OUTPUT_IDS.h\n", argv[0]);
    return 2;
  }
  try {
    std::vector<Message> texts = ParseMessages(argv[1]);
    std::map<std::string, Template> dialogs = ParseDialogs(argv[2]);
    if (!dialogs.count("main") || !dialogs.count("password")) Fail("dialogs 'main' and 'password' are needed");

    std::vector<uint8_t> block;
    std::vector<unsigned> offsets;
    for (const Message& message : texts) {
      const std::string& text = message.text;
      offsets.push_back(block.size());
      block.insert(block.end(), text.begin(), text.end());
      block.push_back(0);
    }
    offsets.push_back(block.size());  // the main dialog template
    const auto& mainTemplate = dialogs["main"].bytes;
    const auto& passwordTemplate = dialogs["password"].bytes;
    block.insert(block.end(), mainTemplate.begin(), mainTemplate.end());
    if (block.size() > kMessageArea) Fail("texts and main template exceed the " + std::to_string(kMessageArea) + "-byte area");
    if (passwordTemplate.size() > kPasswordArea) Fail("password template exceeds its area");
    if (mainTemplate.size() > 1024) Fail("main template exceeds its 1024-byte block");

    std::vector<uint8_t> packedMessages = Deflate(block);
    std::vector<uint8_t> packedPassword = Deflate(passwordTemplate);

    std::string out;
    out += "// Generated by tvse-genmessages from startup/messages.txt and startup/dialogs.txt: do not edit.\n";
    out += "#include \"startup/startup.h\"\n\n";
    out += "// Inflates to " + std::to_string(block.size()) + " bytes: the texts (" + std::to_string(offsets[48]) +
           " bytes) and the main dialog template (" + std::to_string(mainTemplate.size()) + " bytes).\n";
    out += "const uint8_t PackedMessages[] = {" + ByteArray(packedMessages) + "\n};\n";
    out += "const WORD PackedMessagesSize = " + std::to_string(packedMessages.size()) + ";\n\n";
    out += "// Inflates to the " + std::to_string(passwordTemplate.size()) + "-byte password dialog template.\n";
    out += "const uint8_t PackedPasswordDialog[] = {" + ByteArray(packedPassword) + "\n};\n";
    out += "const WORD PackedPasswordDialogSize = " + std::to_string(packedPassword.size()) + ";\n\n";
    out += "const WORD MessageOffsets[49] = {";
    for (size_t i = 0; i < offsets.size(); i++) out += (i % 12 == 0 ? "\n    " : " ") + std::to_string(offsets[i]) + ",";
    out += "\n};\n";

    std::string ids;
    ids += "// Generated by tvse-genmessages from startup/messages.txt: do not edit.\n";
    ids += "// The number of each of the stub's texts in its message table.\n#pragma once\n\n";
    ids += "enum MessageId {\n";
    for (size_t i = 0; i < texts.size(); i++)
      if (!texts[i].name.empty()) ids += "  MSG_" + texts[i].name + " = " + std::to_string(i) + ",\n";
    ids += "  MSG_MAIN_DIALOG = " + std::to_string(kTextCount) + ",   // the main dialog template follows the texts\n";
    ids += "};\n";

    WriteFile(argv[3], out);
    WriteFile(argv[4], ids);
    std::printf("packed messages: %zu -> %zu bytes; password template: %zu -> %zu bytes\n", block.size(),
                packedMessages.size(), passwordTemplate.size(), packedPassword.size());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tvse-genmessages: %s\n", e.what());
    return 1;
  }
}
