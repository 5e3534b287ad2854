// SPDX-License-Identifier: MIT
// The keys that have no character, and the two codes each gives, as the runtime's keyboard
// functions give them: a lead code, then a second code that is never Escape nor space. The key
// decoder gives them for the sequences a terminal sends, the Windows console part for its key
// events.
#pragma once

namespace console {

// Lead codes: cursor and editing keys, and all others.
inline constexpr int editingLead = 0xE0;
inline constexpr int otherLead = 0x00;

struct KeyCode {
  int lead;
  int code;
};

namespace key {

inline constexpr KeyCode up{editingLead, 0x48};
inline constexpr KeyCode down{editingLead, 0x50};
inline constexpr KeyCode right{editingLead, 0x4D};
inline constexpr KeyCode left{editingLead, 0x4B};
inline constexpr KeyCode home{editingLead, 0x47};
inline constexpr KeyCode end{editingLead, 0x4F};
inline constexpr KeyCode insert{editingLead, 0x52};
inline constexpr KeyCode del{editingLead, 0x53};
inline constexpr KeyCode pageUp{editingLead, 0x49};
inline constexpr KeyCode pageDown{editingLead, 0x51};
// F1 to F12, from F1's at 0; F11 and F12 came later and do not follow F10.
inline constexpr KeyCode function[12] = {
    {otherLead, 0x3B}, {otherLead, 0x3C}, {otherLead, 0x3D}, {otherLead, 0x3E},
    {otherLead, 0x3F}, {otherLead, 0x40}, {otherLead, 0x41}, {otherLead, 0x42},
    {otherLead, 0x43}, {otherLead, 0x44}, {otherLead, 0x85}, {otherLead, 0x86},
};
// Shift with Tab.
inline constexpr KeyCode backTab{otherLead, 0x0F};
// Any other key, or a sequence cut short.
inline constexpr KeyCode unknown{otherLead, 0x00};

}  // namespace key

}  // namespace console
