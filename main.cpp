// SPDX-License-Identifier: MIT
// The front end: program start, the main menu, the instructions screen and the command line
// (--help, --version). The entry that calls it is entry.cpp.
#include "main.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "console/console.h"
#include "game/play.h"
#include "record/record.h"
#include "version.h"

namespace {

// The length of the well-formed UTF-8 sequence of more than one byte at the start of `text`,
// or 0: the lead byte decides the range its second byte may take, which rules out overlong
// forms and surrogates.
std::size_t utf8SequenceAt(std::string_view text) {
  auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || text.size() < length) return 0;
  unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// Text as it may reach the terminal: C0 controls, DEL and C1 controls shown as '?', and so is
// every byte outside well-formed UTF-8, as a terminal of eight-bit characters takes a lone byte
// from 0x80 to 0x9F for a C1 control.
std::string printable(std::string_view text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      shown += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t length = utf8SequenceAt(text.substr(i));
    bool c1 = c == 0xC2 && length == 2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    shown += length == 0 || c1 ? std::string_view("?") : text.substr(i, length);
    i += std::max<std::size_t>(length, 1);
  }
  return shown;
}

std::string help() {
  std::string text =
      "Folosire: velmorintas [--help | --version]\n"
      "\n"
      "Un joc pentru terminal: tine pasarea in aer printre tevile care vin\n"
      "din dreapta. Fiecare teava trecuta aduce un punct.\n"
      "\n"
      "Optiuni:\n"
      "  --help     arata acest ajutor si iese\n"
      "  --version  arata versiunea si iese\n"
      "\n"
      "Taste:\n"
      "  1, 2, 3    in meniu: incepe jocul, instructiuni, iesi\n"
      "  spatiu     pasarea urca trei randuri\n"
      "  Escape     inapoi la meniu\n";
  if (console::canSuspend()) text += "  Ctrl-Z     suspenda jocul\n";
  text +=
      "  Ctrl-C     iese din joc\n"
      "\n"
      "Terminalul trebuie sa aiba cel putin 131 de coloane si 36 de randuri.\n"
      "\n";
  std::string file = record::recordPath();
  if (file.empty()) {
    return text + "Recordul nu se pastreaza: mediul nu numeste niciun dosar pentru el.\n";
  }
  return text + "Recordul (cel mai bun scor) se pastreaza in:\n  " + printable(file) + "\n";
}

// The whole text, as one call: false when it cannot be written.
bool writeText(const std::string& text, std::FILE* file) {
  return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
}

void drawMenu() {
  writeAt(10, 5, " -------------------------- ");
  writeAt(10, 6, " |      VELMORINTAS       | ");
  writeAt(10, 7, " --------------------------");
  writeAt(10, 9, "1. Incepe jocul");
  writeAt(10, 10, "2. Instructiuni");
  writeAt(10, 11, "3. Iesi");
  writeAt(10, 13, "Alege optiunea(1,2,3): ");
}

}  // namespace

void instructions() {
  clearScreen();
  out << "INSTRUCTIUNI";
  out << "\n----------------";
  out << "\n\n Apasa spacebar ca sa faci pasarea sa zboare";
  out << "\n   Apasa orice tasta sa reajungi la meniu.";
  readKey();
}

void menu() {
  // A game or the instructions leave their own text behind, so each round starts from a blank
  // screen.
  clearScreen();
  drawMenu();
  switch (readKeyEcho()) {
    case '1': play(); break;
    case '2': instructions(); break;
    // No break is needed, as quit ends the program.
    case '3': quit(0);
    // Any other key just returns, and run() draws the menu again.
    default: break;
  }
}

void run() {
  setcursor(false, 0);
  // Seeded once, ahead of the loop, so before any game asks for a pipe's gap.
  seedRandom();
  for (;;) menu();
}

std::optional<Answer> commandLine(int argc, const char* const argv[]) {
  bool wantsHelp = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--help") {
      wantsHelp = true;
    } else if (argument != "--version") {
      return Answer{.status = 2,
                    .errors = "velmorintas: optiune necunoscuta: " + printable(argument) +
                              " (vezi --help)\n"};
    }
  }
  if (argc <= 1) return std::nullopt;
  if (wantsHelp) return Answer{.output = help()};
  return Answer{.output = std::string("velmorintas ") + velmorintasVersion + "\n"};
}

int tell(const Answer& answer, std::FILE* output, std::FILE* errors) {
  if (!answer.output.empty() && !writeText(answer.output, output)) {
    writeText("velmorintas: iesirea nu poate fi scrisa\n", errors);
    return 1;
  }
  if (!answer.errors.empty()) writeText(answer.errors, errors);
  return answer.status;
}
