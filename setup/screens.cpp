// The Setup menu's two screens: Pathnames/Files, where the sysop edits the
// InterMail directory and the door information file's path, and the
// Miscellaneous box, which says there is nothing more to set. Both work on the
// record in memory; saving is the File menu's business.
#include "common/utils.h"
#include "setup/editline.h"
#include "setup/wendset.h"

namespace {

constexpr uint8_t kLabelColumn = 12, kValueColumn = 30, kValueWidth = 40;
constexpr uint8_t kFirstFieldRow = 13;
constexpr uint8_t kFieldCount = 2;
// The window inside the Pathnames/Files box.
constexpr uint8_t kWindowLeft = 11, kWindowTop = 12, kWindowRight = 70, kWindowBottom = 15;

constexpr uint8_t kBlue = 1, kGreen = 2, kBlack = 0;

struct Field {
  Text Label;
  Text Help;
};

Field FieldOf(uint8_t field) {
  if (field == 1) return Field{"InterMail Files ", "Where your main InterMail directory is"};
  return Field{"DORINFOx.DEF    ", "The path and filename to the DORINFO file you want to use"};
}

ShortString<40>& ValueOf(uint8_t field) {
  return field == 1 ? TheSetup.Record.IntermailPath : TheSetup.Record.DoorInfoPath;
}

uint8_t FieldRow(uint8_t field) {
  return static_cast<uint8_t>(kFirstFieldRow + field - 1);
}

void DrawFields() {
  for (uint8_t field = 1; field <= kFieldCount; ++field) {
    CrtFastWrite(FieldOf(field).Label, FieldRow(field), kLabelColumn, wendset_attr::kNormal);
    CrtFastWrite(ValueOf(field), FieldRow(field), kValueColumn, wendset_attr::kValue);
  }
}

void SelectField(uint8_t field) {
  CrtFastWrite(FieldOf(field).Label, FieldRow(field), kLabelColumn, wendset_attr::kHighlight);
  CrtWindow(1, 1, kScreenColumns, kScreenRows);
  ShowHelpLine(FieldOf(field).Help);
  CrtWindow(kWindowLeft, kWindowTop, kWindowRight, kWindowBottom);
}

void EditField(uint8_t field) {
  CrtSavedRect* saved = SaveOrDie(1, 1, kScreenColumns, kScreenRows);
  CrtGotoXY(kValueColumn - kWindowLeft + 1, FieldRow(field) - kWindowTop + 1);
  CrtTextColor(kBlue);
  CrtTextBackground(kGreen);
  NormalCursor();
  ValueOf(field) = EditLine(ValueOf(field), kValueWidth, EditShowDefault);
  CrtTextBackground(kBlack);
  HiddenCursor();
  // Putting the screen back removes the editor's field and any line end it
  // wrote; the 40 value columns are cleared so that no part of a longer old
  // value stays behind the new one.
  CrtRestoreRect(saved, true);
  CrtFastWrite(RepeatChar(' ', kValueWidth), FieldRow(field), kValueColumn, wendset_attr::kValue);
  CrtFastWrite(ValueOf(field), FieldRow(field), kValueColumn, wendset_attr::kValue);
}

}  // namespace

void PathnamesScreen() {
  const SavedScreen saved = SaveScreen();
  DrawFramedBox(kWindowLeft - 1, kWindowTop - 1, kWindowRight + 1, kWindowBottom + 1,
                " Pathnames/Files Setup ", 48);
  DrawFields();
  uint8_t selected = 1;
  SelectField(selected);
  uint8_t key = 0;
  while (key != kKeyEsc) {
    key = ReadKeyCode();
    if (key == kKeyUp || key == kKeyDown) {
      selected = selected == 1 ? 2 : 1;
    } else if (key == kKeyEnter) {
      EditField(selected);
    } else if (key != kKeyEsc) {
      continue;
    }
    DrawFields();
    SelectField(selected);
  }
  RestoreScreen(saved);
}

void MiscellaneousScreen() {
  const SavedScreen saved = SaveScreen();
  DrawFramedBox(10, 10, 70, 14, " Miscellaneous ", 55);
  CurrentAttr = wendset_attr::kNormal;
  CrtCenterText(2, "No Options Currently Exist");
  WaitKeyAndFlush();
  RestoreScreen(saved);
}
