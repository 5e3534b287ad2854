#include "main.h"

#include <iostream>

#include "console/console.h"
#include "console/record.h"
#include "console/system_terminal.h"
#include "game/play.h"

namespace {

void writeAt(int x, int y, const char* text) {
  gotoxy(x, y);
  out << text;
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
  clearScreen();
  drawMenu();
  switch (readKeyEcho()) {
    case '1': play(); break;
    case '2': instructions(); break;
    case '3': quit(0);
    default: break;
  }
}

void run() {
  setcursor(false, 0);
  seedRandom();
  for (;;) menu();
}

#ifndef VELMORINTAS_NO_ENTRY
int main() {
  console::setRecordFolder(console::recordFolderFromEnvironment());
  if (!console::openTerminal()) {
    std::cerr << "velmorintas: este nevoie de un terminal\n";
    return 1;
  }
  run();
}
#endif
