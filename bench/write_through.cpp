// SPDX-License-Identifier: MIT
// What writing every drawing call straight through would send, counted as the calls are made.
#include "bench/write_through.h"

#include <streambuf>
#include <string>
#include <utility>

#include "console/console.h"
#include "console/sequences.h"

namespace {

std::size_t priced = 0;

void priceMove(int x, int y) {
  priced += 4 + std::to_string(y + 1).size() + std::to_string(x + 1).size();  // CSI y;x H
}

// Counts the text on its way to the console services' own buffer.
class CountingBuffer : public std::streambuf {
 public:
  std::streambuf* next = nullptr;

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    price(traits_type::to_char_type(c));
    return next->sputc(traits_type::to_char_type(c));
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    for (std::streamsize i = 0; i < count; ++i) price(text[i]);
    return next->sputn(text, count);
  }
  int sync() override { return next->pubsync(); }

 private:
  static void price(char c) { priced += c == console::borderCell ? 3 : c == '\n' ? 2 : 1; }
};

CountingBuffer counting;

}  // namespace

// The console services' calls as the linker hands them here (--wrap), by their C++ names.
extern "C" {
void __real__Z6gotoxyii(int x, int y);
void __real__Z7writeAtiiPKc(int x, int y, const char* text);
void __real__Z11clearScreenv();

void __wrap__Z6gotoxyii(int x, int y) {
  priceMove(x, y);
  __real__Z6gotoxyii(x, y);
}

void __wrap__Z7writeAtiiPKc(int x, int y, const char* text) {
  priceMove(x, y);
  __real__Z7writeAtiiPKc(x, y, text);
}

void __wrap__Z11clearScreenv() {
  priced += std::string(console::seq::home).size() + std::string(console::seq::clearAll).size();
  __real__Z11clearScreenv();
}
}

WriteThrough::WriteThrough() {
  counting.next = out.rdbuf(&counting);
  priced = 0;
}

WriteThrough::~WriteThrough() {
  out.rdbuf(counting.next);
}

std::size_t WriteThrough::take() {
  return std::exchange(priced, 0);
}
