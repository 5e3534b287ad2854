// SPDX-License-Identifier: MIT
#include "console/keys.h"

#ifdef _WIN32
#include "console/windows_keys.h"
#endif

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/device.h"

using console::Decoded;
using console::KeyDecoder;
using console::KeyQueue;
using console::Millis;

namespace {

// The decoder as a terminal uses it: keys into a key queue, signal keys and replies aside.
struct Keys {
  KeyDecoder decoder;
  KeyQueue queue;
  std::vector<int> signals;
  std::vector<Decoded> replies;

  // Sorts what the decoder gives by kind, in the order it came. A key is pushed whole, with its
  // codes together, so that the queue can refuse a key of two codes without keeping half of it.
  void take(const std::vector<Decoded>& decoded) {
    for (const Decoded& d : decoded) {
      if (d.kind == Decoded::Kind::key) queue.push(d);
      if (d.kind == Decoded::Kind::signalKey) signals.push_back(d.code);
      if (d.kind == Decoded::Kind::reply) replies.push_back(d);
    }
  }
  void feed(const std::string& bytes, Millis now) { take(decoder.feed(bytes, now)); }
  void feed(char byte, Millis now) { feed(std::string(1, byte), now); }
  void settleOverdue(Millis now) { take(decoder.settleOverdue(now)); }
  void settleLoneEscape(Millis now) { take(decoder.settleLoneEscape(now)); }
  Millis deadline() const { return decoder.deadline(); }
  bool hasKey() const { return !queue.empty(); }
  bool replied(char final) const {
    for (const Decoded& reply : replies) {
      if (reply.code == final) return true;
    }
    return false;
  }
};

// Empties the queue one code at a time, so a key of two codes gives two entries: Up is 0xE0, 0x48.
std::vector<int> drain(Keys& keys) {
  std::vector<int> codes;
  while (!keys.queue.empty()) codes.push_back(keys.queue.pop());
  return codes;
}

// Feeds all bytes at once, then lets any pending Escape settle.
std::vector<int> decode(const std::string& bytes) {
  Keys keys;
  keys.feed(bytes, 0);
  // The bytes came at 0, so this is the first moment at which a pending Escape is overdue; a
  // millisecond earlier it would be missing from the result.
  keys.settleOverdue(KeyDecoder::escapeDelay);
  return drain(keys);
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<int> codes;
};

}  // namespace

// A sequence that is unknown or cut gives the pair 0x00, 0x00, and the byte that cut it is then
// decoded in its own right. Of the overlong sequence, the Escape, the '[' and 33 of the 40 digits
// go into one such pair; the 7 digits left and the 'A' come out as plain keys.
TEST(KeyDecoder, TurnsBytesIntoKeystrokes) {
  // The length 4 keeps the NUL that ends the control bytes. The Escape before a digit is a literal
  // of its own, because \x1b1 would be read as one longer hex escape.
  const Case cases[] = {
      {"space", " ", {0x20}},
      {"digits", "123", {'1', '2', '3'}},
      {"control bytes", std::string("\x01\x7f\r\0", 4), {0x01, 0x7F, 0x0D, 0x00}},
      {"high bytes", "\xc4\x83", {0xC4, 0x83}},
      {"lone Escape", "\x1b", {0x1B}},
      {"up", "\x1b[A", {0xE0, 0x48}},
      {"down", "\x1b[B", {0xE0, 0x50}},
      {"right", "\x1b[C", {0xE0, 0x4D}},
      {"left", "\x1b[D", {0xE0, 0x4B}},
      {"up, application mode", "\x1bOA", {0xE0, 0x48}},
      {"home", "\x1b[H", {0xE0, 0x47}},
      {"home, tilde", "\x1b[1~", {0xE0, 0x47}},
      {"end", "\x1b[F", {0xE0, 0x4F}},
      {"end, tilde", "\x1b[4~", {0xE0, 0x4F}},
      {"insert", "\x1b[2~", {0xE0, 0x52}},
      {"delete", "\x1b[3~", {0xE0, 0x53}},
      {"page up", "\x1b[5~", {0xE0, 0x49}},
      {"page down", "\x1b[6~", {0xE0, 0x51}},
      {"ctrl+right", "\x1b[1;5C", {0xE0, 0x4D}},
      {"F1", "\x1bOP", {0x00, 0x3B}},
      {"F4", "\x1bOS", {0x00, 0x3E}},
      {"F5", "\x1b[15~", {0x00, 0x3F}},
      {"F10", "\x1b[21~", {0x00, 0x44}},
      {"F11", "\x1b[23~", {0x00, 0x85}},
      {"F12", "\x1b[24~", {0x00, 0x86}},
      {"F1, Linux console", "\x1b[[A", {0x00, 0x3B}},
      {"back-tab", "\x1b[Z", {0x00, 0x0F}},
      {"unknown sequence", "\x1b[99~", {0x00, 0x00}},
      {"Escape, then space", "\x1b ", {0x1B, 0x20}},
      {"Escape, then a digit",
       "\x1b"
       "1",
       {0x1B, '1'}},
      {"Escape, then a letter", "\x1bq", {0x1B, 'q'}},
      {"Escape, then up", "\x1b\x1b[A", {0x1B, 0xE0, 0x48}},
      {"Escape twice", "\x1b\x1b", {0x1B, 0x1B}},
      {"keys around a sequence", "a\x1b[Bb", {'a', 0xE0, 0x50, 'b'}},
      {"a control byte cuts a sequence", "\x1b[1\x01", {0x00, 0x00, 0x01}},
      {"an Escape cuts a sequence", "\x1b[1\x1b[A", {0x00, 0x00, 0xE0, 0x48}},
      {"overlong sequence",
       "\x1b[" + std::string(40, '1') + "A",
       {0x00, 0x00, '1', '1', '1', '1', '1', '1', '1', 'A'}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.codes) << c.name;
}

// Every key without a character, in every form xterm, the VT220, rxvt and the Linux console send
// it (after the Escape), gives the two codes the Windows console's keyboard functions give for
// it; and on Windows the console's key event for it gives them too.
TEST(SpecialKeys, EveryFormOfEveryKeyGivesItsTwoCodes) {
  const struct {
    const char* name;
    int lead, code;
    int virtualKey;
    // Written without their Escape, which the loop puts in front, so a failure can print them
    // harmlessly.
    std::vector<std::string> forms;
  } keys[] = {
      {"Up", 0xE0, 0x48, 0x26, {"[A", "OA", "[1;5A", "[1;2A"}},
      {"Down", 0xE0, 0x50, 0x28, {"[B", "OB", "[1;5B"}},
      {"Right", 0xE0, 0x4D, 0x27, {"[C", "OC", "[1;3C"}},
      {"Left", 0xE0, 0x4B, 0x25, {"[D", "OD", "[1;3D"}},
      {"Home", 0xE0, 0x47, 0x24, {"[H", "OH", "[1~", "[7~", "[1;5H"}},
      {"End", 0xE0, 0x4F, 0x23, {"[F", "OF", "[4~", "[8~", "[1;5F"}},
      {"Insert", 0xE0, 0x52, 0x2D, {"[2~", "[2;5~"}},
      {"Delete", 0xE0, 0x53, 0x2E, {"[3~", "[3;2~"}},
      {"Page Up", 0xE0, 0x49, 0x21, {"[5~", "[5;5~"}},
      {"Page Down", 0xE0, 0x51, 0x22, {"[6~", "[6;5~"}},
      {"F1", 0x00, 0x3B, 0x70, {"OP", "[11~", "[[A", "[1;2P"}},
      {"F2", 0x00, 0x3C, 0x71, {"OQ", "[12~", "[[B", "[1;5Q"}},
      {"F3", 0x00, 0x3D, 0x72, {"OR", "[13~", "[[C"}},
      {"F4", 0x00, 0x3E, 0x73, {"OS", "[14~", "[[D"}},
      {"F5", 0x00, 0x3F, 0x74, {"[15~", "[[E", "[15;2~"}},
      {"F6", 0x00, 0x40, 0x75, {"[17~", "[17;5~"}},
      {"F7", 0x00, 0x41, 0x76, {"[18~"}},
      {"F8", 0x00, 0x42, 0x77, {"[19~"}},
      {"F9", 0x00, 0x43, 0x78, {"[20~"}},
      {"F10", 0x00, 0x44, 0x79, {"[21~"}},
      {"F11", 0x00, 0x85, 0x7A, {"[23~"}},
      {"F12", 0x00, 0x86, 0x7B, {"[24~", "[24;2~"}},
  };
  for (const auto& k : keys) {
    const std::vector<int> codes = {k.lead, k.code};
    for (const std::string& form : k.forms) {
      EXPECT_EQ(decode("\x1b" + form), codes) << k.name << ": ESC " << form;
    }
#ifdef _WIN32
    // A new reader for each key and an event zeroed but for the fields set below, so no modifier
    // or earlier key has a part in the codes.
    console::KeyReader reader;
    KEY_EVENT_RECORD event{};
    event.bKeyDown = TRUE;
    event.wRepeatCount = 1;
    event.wVirtualKeyCode = static_cast<WORD>(k.virtualKey);
    std::vector<int> got;
    reader.appendCodes(event, got);
    EXPECT_EQ(got, codes) << k.name << ": the console's key event";
#endif
  }
}

// In the game Escape goes back to the menu and space makes the bird fly, so neither code may leak
// out of a sequence. The one with a space inside it must take that space along.
TEST(KeyDecoder, SequencesNeverYieldEscapeOrSpace) {
  const std::string sequences[] = {"\x1b[A",   "\x1b[1;2B", "\x1bOP",
                                   "\x1b[24~", "\x1b[ ~",   "\x1b[[E"};
  for (const std::string& bytes : sequences) {
    for (int code : decode(bytes)) {
      EXPECT_NE(code, 0x1B) << bytes.substr(1);
      EXPECT_NE(code, 0x20) << bytes.substr(1);
    }
  }
}

// Each part comes one millisecond before the delay counted from the part before it runs out. The
// five parts of ctrl+right take 4 * (escapeDelay - 1) in all, so the delay has to start again with
// each part, not run from the Escape.
TEST(KeyDecoder, SequenceSplitAcrossReadsIsOneKey) {
  const std::vector<std::vector<std::string>> splits = {
      {"\x1b", "[A"}, {"\x1b[", "A"}, {"\x1b", "[", "1", ";5", "C"}, {"\x1b", "O", "P"}};
  for (const auto& parts : splits) {
    Keys keys;
    Millis t = 0;
    for (const std::string& part : parts) {
      keys.feed(part, t);
      keys.settleOverdue(t);
      t += KeyDecoder::escapeDelay - 1;
    }
    std::vector<int> codes = drain(keys);
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_TRUE(codes[0] == 0xE0 || codes[0] == 0x00);
  }
}

// The Escape is still held at escapeDelay - 1 after it came and is given at escapeDelay exactly.
// Once it is given, nothing is pending and the deadline goes back to never.
TEST(KeyDecoder, LoneEscapeSettlesAfterItsDelay) {
  Keys keys;
  EXPECT_EQ(keys.deadline(), console::never);
  keys.feed(0x1B, 1000);
  EXPECT_EQ(keys.deadline(), 1000 + KeyDecoder::escapeDelay);
  keys.settleOverdue(1000 + KeyDecoder::escapeDelay - 1);
  EXPECT_FALSE(keys.hasKey());
  keys.settleOverdue(1000 + KeyDecoder::escapeDelay);
  EXPECT_EQ(drain(keys), std::vector<int>{0x1B});
  EXPECT_EQ(keys.deadline(), console::never);
}

// The byte after the Escape begins no sequence, so nothing is left to wait for: both keys come out
// of the second feed without a settle call.
TEST(KeyDecoder, EscapeThenAKeyWithinTheDelayAreTwoKeysInOrder) {
  for (char key : {' ', 'a', '1', '\r', '\x7f'}) {
    Keys keys;
    keys.feed(0x1B, 0);
    keys.feed(key, 1);
    EXPECT_EQ(drain(keys), (std::vector<int>{0x1B, key})) << int(key);
    EXPECT_EQ(keys.deadline(), console::never);
  }
}

// settleLoneEscape gives up an Escape with nothing after it before its delay has run out. A
// sequence that has got as far as its '[' stays pending, since the rest may be on its way.
TEST(KeyDecoder, EscapeThatEndedItsReadSettlesWhenAKeyMustBeTaken) {
  struct {
    const char* name;
    std::vector<std::string> reads;
    std::vector<int> codes;
  } cases[] = {
      {"alone", {"\x1b"}, {0x1B}},
      {"after a key in the same read", {"a\x1b"}, {'a', 0x1B}},
      {"with nothing in the next read", {"\x1b", ""}, {0x1B}},
      {"the rest of a sequence came", {"\x1b", "[A"}, {0xE0, 0x48}},
      {"a sequence cut mid-way waits", {"\x1b["}, {}},
      {"nothing pending", {"b"}, {'b'}},
  };
  for (const auto& c : cases) {
    Keys keys;
    Millis t = 0;
    for (const std::string& read : c.reads) keys.feed(read, t++);
    keys.settleLoneEscape(t);
    EXPECT_EQ(drain(keys), c.codes) << c.name;
  }
}

// No settle call is made here: feed itself must give up what is overdue before it looks at the new
// byte.
TEST(KeyDecoder, ByteAfterTheDelayFollowsALoneEscape) {
  Keys keys;
  keys.feed(0x1B, 0);
  keys.feed(' ', KeyDecoder::escapeDelay);
  EXPECT_EQ(drain(keys), (std::vector<int>{0x1B, 0x20}));

  keys.feed("\x1b[", 100);
  // In time, this 'A' would complete the sequence for Up. Late, it is a key of its own, and the
  // held Escape and '[' become 0x00 and 0x5B + 0x80 = 0xDB, the form alt keys take.
  keys.feed('A', 100 + KeyDecoder::escapeDelay);
  EXPECT_EQ(drain(keys), (std::vector<int>{0x00, 0xDB, 'A'}));
}

// These are cut further along than Escape and '[', so they give the pair 0x00, 0x00. Both spaces
// fed at the deadline come out after it: neither is taken for the missing end of the sequence.
TEST(KeyDecoder, SequenceCutShortIsGivenUpAfterTheDelay) {
  for (const std::string cut : {"\x1b[1;5", "\x1b[[", "\x1bO1"}) {
    Keys keys;
    keys.feed(cut, 0);
    EXPECT_EQ(keys.deadline(), KeyDecoder::escapeDelay);
    keys.settleOverdue(KeyDecoder::escapeDelay - 1);
    EXPECT_FALSE(keys.hasKey());
    keys.feed("  ", KeyDecoder::escapeDelay);
    EXPECT_EQ(drain(keys), (std::vector<int>{0x00, 0x00, 0x20, 0x20})) << cut.substr(1);
  }
}

// A report is the key's number, then 1 plus its modifiers, alt being 2 and ctrl 4, so 5 means
// ctrl. Ctrl+c is 99 & 0x1F = 0x03; alt+a is 0x00 and 97 + 0x80 = 0xE1; with both, 'a' becomes
// 0x01 and then 0x81. Shift+a still gives 'a', the number before the colon.
TEST(KeyDecoder, KeyReportsGiveTheCodesOfThePlainKeys) {
  const Case cases[] = {
      {"Escape", "\x1b[27u", {0x1B}},
      {"Escape, no modifiers", "\x1b[27;1u", {0x1B}},
      {"Enter", "\x1b[13u", {0x0D}},
      {"Tab", "\x1b[9u", {0x09}},
      {"Backspace", "\x1b[127u", {0x7F}},
      {"ctrl+c", "\x1b[99;5u", {0x03}},
      {"ctrl+z", "\x1b[122;5u", {0x1A}},
      {"ctrl+space", "\x1b[32;5u", {0x00}},
      {"alt+a", "\x1b[97;3u", {0x00, 0xE1}},
      {"alt+1", "\x1b[49;3u", {0x00, 0xB1}},
      {"ctrl+alt+a", "\x1b[97;7u", {0x00, 0x81}},
      {"shift+a, with alternates", "\x1b[97:65;2u", {'a'}},
      {"a key with no plain code", "\x1b[57399u", {0x00, 0x00}},
      {"a number too large", "\x1b[99999999u", {0x00, 0x00}},
  };
  for (const Case& c : cases) {
    Keys keys;
    // Reports are off until asked for; without this they would come out as unknown sequences.
    keys.decoder.acceptKeyReports(true);
    keys.feed(c.bytes, 0);
    EXPECT_EQ(keys.deadline(), console::never) << c.name;
    EXPECT_EQ(drain(keys), c.codes) << c.name;  // at once: no delay to wait out
  }
}

// A reply must leave the keys around it alone, even when split: the 'c' that opens the third read
// ends the reply begun in the second.
TEST(KeyDecoder, RepliesToQueriesAreNoKeys) {
  Keys keys;
  keys.feed("a\x1b[?1u", 0);
  EXPECT_TRUE(keys.replied('u'));
  EXPECT_FALSE(keys.replied('c'));
  keys.feed("\x1b[?62;22", 1);
  keys.feed("c\x1b[>1;10;0cb", 2);
  keys.feed("\x1b[<0;3;4M", 3);
  EXPECT_TRUE(keys.replied('c'));
  ASSERT_EQ(keys.replies.size(), 2u);  // the reply to a query we never make is passed over
  EXPECT_EQ(keys.replies[1].numbers, (std::vector<int>{62, 22}));
  EXPECT_EQ(drain(keys), (std::vector<int>{'a', 'b'}));
}

// The first number is the terminal's class and the rest are its attributes, so 28 counts from the
// second place on, and here with class 64 or 65 but not 62. The slow link cuts 28 between its
// digits, so a number must carry over from read to read.
TEST(KeyDecoder, NotesWhetherTheDeviceAttributesListRectangularEditing) {
  const struct {
    const char* terminal;
    std::vector<std::string> reads;
    bool rectangles;
  } cases[] = {
      {"xterm as a VT420", {"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"}, true},
      {"xterm as a VT520", {"\x1b[?65;1;2;6;9;15;16;17;18;21;22;28c"}, true},
      {"xterm as a VT220, which lists 28 and copies nothing",
       {"\x1b[?62;1;2;6;9;15;16;22;28c"},
       false},
      {"split by a slow link", {"\x1b[?64;1;2", "8;29c"}, true},
      {"then its secondary attributes", {"\x1b[?65;28c\x1b[>41;379;0c"}, true},
      {"kitty", {"\x1b[?62;c"}, false},
      {"VTE", {"\x1b[?65;1;9c"}, false},
      {"tmux and screen", {"\x1b[?1;2c"}, false},
      {"alacritty", {"\x1b[?6c"}, false},
      {"28 as the class is no attribute", {"\x1b[?28;1c"}, false},
      {"280 is not 28", {"\x1b[?64;280;128c"}, false},
      {"secondary attributes only", {"\x1b[>28;28c"}, false},
  };
  for (const auto& c : cases) {
    Keys keys;
    keys.decoder.expectRepliesUntil(1000);
    for (const std::string& read : c.reads) keys.feed(read, 0);
    std::vector<int> attributes;
    for (const Decoded& reply : keys.replies) {
      // The last 'c' reply wins, so secondary attributes passed on as a reply would replace the
      // primary ones and fail the case that sends both.
      if (reply.code == 'c') attributes = reply.numbers;
    }
    EXPECT_EQ(console::copiesRectangles(attributes), c.rectangles) << c.terminal;
    EXPECT_EQ(drain(keys), std::vector<int>{}) << c.terminal;
  }
}

// Signal keys go to their own list, whether they come as reports or as plain bytes. Ctrl+a, 0x01,
// is not among those set, so it stays a key beside 'x'.
TEST(KeyDecoder, SignalKeysAreSetAsideOncePerBurst) {
  Keys keys;
  keys.decoder.acceptKeyReports(true);
  keys.decoder.setSignalKeys("\x03\x1c\x1a");
  keys.feed("\x1b[99;5ux\x1b[122;5u\x1b[97;5u", 0);
  EXPECT_EQ(drain(keys), (std::vector<int>{'x', 0x01}));
  EXPECT_EQ(keys.signals, (std::vector<int>{0x03, 0x1A}));

  keys.signals.clear();
  // Twenty bytes 0x1A and a report of the same key in one read make one signal; ctrl+c after them
  // gets its own.
  keys.feed(std::string(20, '\x1a') + "\x1b[122;5u\x03", 1);
  EXPECT_EQ(keys.signals, (std::vector<int>{0x1A, 0x03}));
}

// With reports off, both are unknown sequences and give 0x00, 0x00 each, and no signal is raised
// although ctrl+c is set as a signal key.
TEST(KeyDecoder, KeyReportsAreStrayBytesUntilAskedFor) {
  Keys keys;
  keys.decoder.setSignalKeys("\x03");
  keys.feed("\x1b[99;5u\x1b[27u", 0);
  EXPECT_EQ(keys.signals, std::vector<int>{});
  EXPECT_EQ(drain(keys), (std::vector<int>{0x00, 0x00, 0x00, 0x00}));
}

TEST(KeyDecoder, MouseReportsAreNoKeys) {
  // A click at column 20, row 3 ('3' is a choice in the menu), and one cut short.
  Keys keys;
  // Three bytes follow the M and belong to the report whatever they are; the 4 and the 3 would
  // otherwise be keys.
  keys.feed("a\x1b[M 43b", 0);
  EXPECT_EQ(drain(keys), (std::vector<int>{'a', 'b'}));
  // Two of the three bytes came. Once overdue, the report is dropped without even the 0x00, 0x00
  // of other cut sequences, and the 'c' a millisecond later is a key, not its third byte.
  keys.feed("\x1b[M#3", 1);
  keys.settleOverdue(1 + KeyDecoder::escapeDelay);
  keys.feed("c", 2 + KeyDecoder::escapeDelay);
  EXPECT_EQ(drain(keys), std::vector<int>{'c'});
}

// Split after its Escape, a reply's first byte is taken for the Escape key, which must not wait
// for a reply that may never come; the rest is still no keys. A '[' typed after a lone Escape
// is no reply unless a reply's marker follows it: it stays a key, and so does what comes after.
TEST(KeyDecoder, WhatFollowsALoneEscapeWhileAReplyIsAwaited) {
  const struct {
    const char* what;
    std::vector<std::string> reads;  // 80 ms apart
    std::vector<int> keys;
    bool replied;
  } cases[] = {
      {"a reply split in its numbers", {"\x1b[?63;1;", "2c"}, {}, true},
      {"a reply split after its Escape", {"\x1b", "[?63;1;2c"}, {0x1B}, true},
      {"a reply split after its introducer", {"\x1b[", "?63;1;2c"}, {}, true},
      {"a reply split after its Escape and its introducer",
       {"\x1b", "[", "?63;1;2c"},
       {0x1B},
       true},
      {"Escape, '[', then the menu's 1", {"\x1b", "[", "1"}, {0x1B, '[', '1'}, false},
      {"Escape, '[', then a space", {"\x1b", "[", " "}, {0x1B, '[', ' '}, false},
      {"Escape, then '[' and a letter at once", {"\x1b", "[x"}, {0x1B, '[', 'x'}, false},
      {"Escape, then '[' alone", {"\x1b", "["}, {0x1B, '['}, false},
      // Only '?' marks a reply to what we ask: the other markers are keys as typed.
      {"Escape, '[', then '<' and a letter", {"\x1b", "[<x"}, {0x1B, '[', '<', 'x'}, false},
      {"Escape, '[', then '=' and a letter", {"\x1b", "[=x"}, {0x1B, '[', '=', 'x'}, false},
      {"Escape, '[', then '>' and a letter", {"\x1b", "[>x"}, {0x1B, '[', '>', 'x'}, false},
      // Once a '[' has been taken for a key, the keys that send sequences are whole again.
      {"Escape, '[' and a letter, then Up and F1",
       {"\x1b", "[x", "\x1b[A", "\x1bOP"},
       {0x1B, '[', 'x', 0xE0, 0x48, 0x00, 0x3B},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Keys keys;
    keys.decoder.expectRepliesUntil(1000);
    Millis at = 10;
    for (const std::string& read : c.reads) {
      // After each read come 80 ms of silence and then both settle calls: an Escape that ended the
      // read is given up here, while a '[' or a started reply is held for what follows.
      keys.feed(read, at);
      at += 80;
      keys.settleOverdue(at);
      keys.settleLoneEscape(at);
    }
    EXPECT_EQ(keys.replied('c'), c.replied);
    if (c.replied) {
      EXPECT_EQ(drain(keys), c.keys);
      // Once the reply has come, Escape is quick again.
      keys.feed(0x1B, at);
      keys.settleOverdue(at + KeyDecoder::escapeDelay);
      EXPECT_EQ(drain(keys), std::vector<int>{0x1B});
    } else {
      // What is still held settles once replies are no longer awaited.
      keys.settleOverdue(1000);
      EXPECT_EQ(drain(keys), c.keys);
    }
  }
}

// A terminal that never answers must not hold Escape: it settles in its delay, or at once when
// the tick takes its key, while the reply is still awaited; what the player types after it
// stays keys.
TEST(KeyDecoder, LoneEscapeIsNotHeldForAReplyThatNeverComes) {
  Keys keys;
  keys.decoder.expectRepliesUntil(1000);
  keys.feed(0x1B, 100);
  EXPECT_EQ(keys.deadline(), 100 + KeyDecoder::escapeDelay);
  keys.settleOverdue(100 + KeyDecoder::escapeDelay);
  EXPECT_EQ(drain(keys), std::vector<int>{0x1B});

  keys.feed(0x1B, 300);
  keys.settleLoneEscape(310);
  EXPECT_EQ(drain(keys), std::vector<int>{0x1B});
  keys.feed("x", 320);
  EXPECT_EQ(drain(keys), std::vector<int>{'x'});

  // An Escape settled while replies were awaited, then '[' and '?' typed just after that time:
  // keys, not the start of a reply.
  keys.feed(0x1B, 900);
  keys.settleOverdue(900 + KeyDecoder::escapeDelay);
  keys.feed("[?", 1010);
  keys.settleOverdue(1010 + KeyDecoder::escapeDelay);
  EXPECT_EQ(drain(keys), (std::vector<int>{0x1B, '[', '?'}));

  // After the time for replies, a '[' after Escape is a key of its own.
  keys.feed(0x1B, 1100);
  keys.settleLoneEscape(1110);
  // The Escape was given at 1110, so these bytes must not join it into the sequence for Up.
  keys.feed("[A", 1200);
  EXPECT_EQ(drain(keys), (std::vector<int>{0x1B, '[', 'A'}));
}

// Capacity counts codes, not keys. When the queue is full the newest keys are lost and the oldest
// stay, until the queue is drained.
TEST(KeyDecoder, KeysBeyondTheCapacityAreDropped) {
  Keys keys;
  std::string typed;
  // The letters run from a to z and round again, so a code's place shows whether an earlier one
  // was lost: index 27 must hold 'b'.
  for (std::size_t i = 0; i < KeyQueue::capacity + 100; ++i) typed += char('a' + i % 26);
  keys.feed(typed, 0);
  keys.feed("\x1b[A", 1);
  std::vector<int> codes = drain(keys);
  ASSERT_EQ(codes.size(), KeyQueue::capacity);
  for (std::size_t i = 0; i < codes.size(); ++i) ASSERT_EQ(codes[i], 'a' + int(i % 26)) << i;

  // A key of two codes goes whole or not at all.
  keys.feed(std::string(KeyQueue::capacity - 1, 'x') + "\x1b[A", 2);
  codes = drain(keys);
  EXPECT_EQ(codes.size(), KeyQueue::capacity - 1);
  EXPECT_EQ(codes.back(), 'x');
}
