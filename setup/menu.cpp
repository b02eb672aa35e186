// The menu bar, the two pull-down menus and the File menu's boxes (Write
// setup file with its Information box, and the Credits box).
#include "common/utils.h"
#include "setup/texts.h"
#include "setup/wendset.h"

namespace {

constexpr uint8_t kBarRow = 1, kBarColumn = 4;
constexpr uint8_t kHelpRow = 25, kHelpWidth = 72;
constexpr uint8_t kMenuTop = 2;

constexpr uint8_t kBoxTopLeft = 0xC9, kBoxTopRight = 0xBB, kBoxBottomLeft = 0xC8,
                  kBoxBottomRight = 0xBC, kBoxLine = 0xCD, kBoxSide = 0xBA;

struct MenuItem {
  Text Label;
  Text Help;
};

struct Menu {
  Text Title;
  uint8_t Column;  // of the title word and the box's left border
  uint8_t Count;
  MenuItem Items[3];
};

enum FileItem : uint8_t { kWriteSetupFile = 1, kExitItem = 2, kCredits = 3 };
enum SetupItem : uint8_t { kPathnames = 1, kMiscellaneous = 2 };

Menu FileMenu() {
  return Menu{"File",
              12,
              3,
              {{" Write setup file  ", "Write the SETUP file to disk"},
               {" Exit              ", "Exit Wendle setup"},
               {" Program/Credits   ", "Program credits and copyright notices"}}};
}

Menu SetupMenu() {
  return Menu{"Setup",
              37,
              2,
              {{" Pathnames/Filenames     ", "Set the pathnames and filenames"},
               {" Miscellaneous           ", "Miscellaneous options"},
               {"", ""}}};
}

uint8_t ItemRow(uint8_t item) {
  return static_cast<uint8_t>(kMenuTop + item);
}

void DrawItem(const Menu& m, uint8_t item) {
  const uint8_t row = ItemRow(item);
  const Text& label = m.Items[item - 1].Label;
  CrtFastWrite(CharText(kBoxSide), row, m.Column, wendset_attr::kBorder);
  CrtFastWrite(label, row, static_cast<uint8_t>(m.Column + 1), wendset_attr::kNormal);
  CrtFastWrite(CharText(kBoxSide), row, static_cast<uint8_t>(m.Column + 1 + label.Len),
               wendset_attr::kBorder);
}

void HighlightItem(const Menu& m, uint8_t item) {
  CrtFastWrite(m.Items[item - 1].Label, ItemRow(item), static_cast<uint8_t>(m.Column + 1),
               wendset_attr::kHighlight);
  ShowHelpLine(m.Items[item - 1].Help);
}

void DrawMenuBox(const Menu& m) {
  const Text run = RepeatChar(kBoxLine, m.Items[0].Label.Len);
  CrtFastWrite(CharText(kBoxTopLeft) + run + CharText(kBoxTopRight), kMenuTop, m.Column,
               wendset_attr::kBorder);
  for (uint8_t item = 1; item <= m.Count; ++item) DrawItem(m, item);
  CrtFastWrite(CharText(kBoxBottomLeft) + run + CharText(kBoxBottomRight),
               static_cast<uint8_t>(kMenuTop + m.Count + 1), m.Column, wendset_attr::kBorder);
}

// Carries out a menu item; returns Esc when the item leaves the menu.
uint8_t RunItem(uint8_t menu, uint8_t item) {
  if (menu == 1) {
    if (item == kWriteSetupFile) WriteSetupFile();
    if (item == kExitItem) return kKeyEsc;
    if (item == kCredits) ShowCredits();
  } else {
    if (item == kPathnames) PathnamesScreen();
    if (item == kMiscellaneous) MiscellaneousScreen();
  }
  return 0;
}

void CenterIn(uint8_t row, const Text& text, uint8_t attr) {
  CurrentAttr = attr;
  CrtCenterText(row, text);
}

}  // namespace

SavedScreen SaveScreen() {
  return SavedScreen{SaveOrDie(1, 1, kScreenColumns, kScreenRows), CurrentAttr};
}

void DrawFramedBox(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, const Text& title,
                   uint8_t titleColumn) {
  CrtFrame(left, top, right, bottom, wendset_attr::kBorder);
  CrtFastWrite(title, top, titleColumn, wendset_attr::kBoxTitle);
  CrtWindow(static_cast<uint8_t>(left + 1), static_cast<uint8_t>(top + 1),
            static_cast<uint8_t>(right - 1), static_cast<uint8_t>(bottom - 1));
  CurrentAttr = wendset_attr::kNormal;
  CrtClrScr();
}

void RestoreScreen(const SavedScreen& saved) {
  CrtWindow(1, 1, kScreenColumns, kScreenRows);
  CrtRestoreRect(saved.Saved, true);
  CurrentAttr = saved.KeptAttr;
}

uint8_t ReadKeyCode() {
  while (!CrtKeyPressed()) CrtIdle();
  const uint8_t c = CrtReadKey();
  return c != 0 ? c : CrtReadKey();
}

void WaitKeyAndFlush() {
  while (!CrtKeyPressed()) CrtIdle();
  while (CrtKeyPressed()) CrtReadKey();
}

void ShowHelpLine(const Text& help) {
  CrtFastWrite(RepeatChar(' ', kHelpWidth), kHelpRow, 1, wendset_attr::kNormal);
  CrtFastWrite(help, kHelpRow, 1, wendset_attr::kNormal);
}

void DrawMenuBar() {
  CrtFastWrite("        File                     Setup               ", kBarRow, kBarColumn,
               wendset_attr::kNormal);
}

uint8_t RunMenu(uint8_t menu) {
  const Menu m = menu == 1 ? FileMenu() : SetupMenu();
  DrawMenuBar();
  CrtRestoreRect(TheSetup.BackgroundCopy, false);
  CrtFastWrite(m.Title, kBarRow, m.Column, wendset_attr::kHighlight);
  DrawMenuBox(m);
  uint8_t selected = 1;
  HighlightItem(m, selected);
  for (;;) {
    uint8_t key = ReadKeyCode();
    if (key == kKeyUp) {
      selected = selected == 1 ? m.Count : static_cast<uint8_t>(selected - 1);
    } else if (key == kKeyDown) {
      selected = selected == m.Count ? 1 : static_cast<uint8_t>(selected + 1);
    } else if (key == kKeyEnter) {
      if (RunItem(menu, selected) == kKeyEsc) key = kKeyEsc;
    } else if (key != kKeyEsc && key != kKeyLeft && key != kKeyRight) {
      continue;
    }
    for (uint8_t item = 1; item <= m.Count; ++item) DrawItem(m, item);
    HighlightItem(m, selected);
    if (key == kKeyEsc || key == kKeyLeft || key == kKeyRight) return key;
  }
}

void WriteSetupFile() {
  const SavedScreen saved = SaveScreen();
  AppendSetupRecord(TheSetup.SetupFile, TheSetup.Record);
  TheSetup.SavedFingerprint = Fingerprint(TheSetup.Record);
  DrawFramedBox(10, 10, 70, 14, " Information ", 57);
  CenterIn(2, "Your setup file has been updated", wendset_attr::kNormal);
  WaitKeyAndFlush();
  RestoreScreen(saved);
}

void ShowCredits() {
  const SavedScreen saved = SaveScreen();
  DrawFramedBox(2, 3, 79, 22, " Credits ", 70);
  CenterIn(2, UnscrambleText(wendset_text::kTitle) + " " + UnscrambleText(wendset_text::kVersion),
           wendset_attr::kYellow);
  CenterIn(4, UnscrambleText(wendset_text::kCredits4), wendset_attr::kBorder);
  CenterIn(5, UnscrambleText(wendset_text::kCredits5), wendset_attr::kBorder);
  CenterIn(7, UnscrambleText(wendset_text::kCredits7), wendset_attr::kValue);
  CenterIn(14, UnscrambleText(wendset_text::kCredits14), wendset_attr::kValue);
  CenterIn(15, UnscrambleText(wendset_text::kCredits15), wendset_attr::kValue);
  CenterIn(17, UnscrambleText(wendset_text::kCredits17), wendset_attr::kLightBlue);
  WaitKeyAndFlush();
  RestoreScreen(saved);
}
