// SPDX-License-Identifier: MIT
// What writing every drawing call straight through would send, counted as the calls are made.
#include "bench/write_through.h"

#include <string>
#include <string_view>
#include <utility>

#include "console/console.h"
#include "console/sequences.h"

namespace {

std::size_t priced = 0;
bool pricing = false;  // while a WriteThrough lives

void priceMove(int x, int y) {
  if (pricing)
    priced += 4 + std::to_string(y + 1).size() + std::to_string(x + 1).size();  // CSI y;x H
}

void priceText(std::string_view text) {
  if (!pricing) return;
  for (char c : text) priced += c == console::borderCell ? 3 : c == '\n' ? 2 : 1;
}

}  // namespace

// The console services' calls as the linker hands them here (--wrap), by their C++ names: the
// cursor's moves, and the text written to `out` (its three kinds) or by writeAt, whose own calls
// inside the console services are not handed here.
extern "C" {
void __real__Z6gotoxyii(int x, int y);
void __real__Z7writeAtiiPKc(int x, int y, const char* text);
void __real__Z11clearScreenv();
ScreenText& __real__ZN10ScreenTextlsESt17basic_string_viewIcSt11char_traitsIcEE(ScreenText& out,
                                                                                std::string_view);
ScreenText& __real__ZN10ScreenTextlsEc(ScreenText& out, char c);
ScreenText& __real__ZN10ScreenTextlsEi(ScreenText& out, int number);

void __wrap__Z6gotoxyii(int x, int y) {
  priceMove(x, y);
  __real__Z6gotoxyii(x, y);
}

void __wrap__Z7writeAtiiPKc(int x, int y, const char* text) {
  priceMove(x, y);
  priceText(text);
  __real__Z7writeAtiiPKc(x, y, text);
}

void __wrap__Z11clearScreenv() {
  if (pricing) {
    priced += std::string(console::seq::home).size() + std::string(console::seq::clearAll).size();
  }
  __real__Z11clearScreenv();
}

ScreenText& __wrap__ZN10ScreenTextlsESt17basic_string_viewIcSt11char_traitsIcEE(
    ScreenText& out, std::string_view text) {
  priceText(text);
  return __real__ZN10ScreenTextlsESt17basic_string_viewIcSt11char_traitsIcEE(out, text);
}

ScreenText& __wrap__ZN10ScreenTextlsEc(ScreenText& out, char c) {
  priceText(std::string_view(&c, 1));
  return __real__ZN10ScreenTextlsEc(out, c);
}

ScreenText& __wrap__ZN10ScreenTextlsEi(ScreenText& out, int number) {
  priceText(std::to_string(number));
  return __real__ZN10ScreenTextlsEi(out, number);
}
}

WriteThrough::WriteThrough() {
  priced = 0;
  pricing = true;
}

WriteThrough::~WriteThrough() {
  pricing = false;
}

std::size_t WriteThrough::take() {
  return std::exchange(priced, 0);
}
