// The setup program: start-up and the background screen, the main loop that
// switches between the two menus, the exit check with its save prompt, the
// way out, and the fatal error for a screen save that finds no memory.
#include "setup/wendset.h"

#include "common/crc32.h"
#include "common/utils.h"
#include "platform/dos.h"
#include "setup/editline.h"
#include "setup/texts.h"

WendsetState TheSetup;

namespace {

constexpr uint8_t kShade = 0xB1;       // ▒, the background
constexpr uint8_t kDoubleLine = 0xCD;  // ═
constexpr uint8_t kSingleLine = 0xC4;  // ─
constexpr uint8_t kShadowChar = 0xB0;  // ░
constexpr uint8_t kTopLeft = 0xC9, kTopRight = 0xBB, kBottomLeft = 0xC8, kBottomRight = 0xBC,
                  kSide = 0xBA;

constexpr uint8_t kTitleRow = 12, kSubtitleRow = 14, kTopLineRow = 2, kBottomLineRow = 24;
constexpr uint8_t kBackgroundTop = 2, kBackgroundBottom = 24;

// The save prompt: a box of 22 columns on rows 8-12 with its shadow.
constexpr uint8_t kPromptLeft = 31, kPromptTop = 8, kPromptInner = 20;

// The exit check reads a key the way the prompt asks: an extended key's zero
// alone, its scan code left for the menu that opens next.
constexpr uint8_t kExtendedKey = 0;

uint8_t ToByte(uint32_t v) {
  return static_cast<uint8_t>(v);
}

// A title row: the text with a space on each side, centred in black on light
// grey between runs of shade.
void DrawTitleRow(uint8_t row, const Text& words) {
  const Text text = " " + words + " ";
  const uint8_t before = ToByte((kScreenColumns - text.Len) / 2);
  CrtFastWrite(RepeatChar(kShade, before), row, 1, wendset_attr::kNormal);
  CrtFastWrite(text, row, ToByte(before + 1), wendset_attr::kTitleBar);
  const uint8_t after = ToByte(kScreenColumns - before - text.Len);
  CrtFastWrite(RepeatChar(kShade, after), row, ToByte(before + 1 + text.Len),
               wendset_attr::kNormal);
}

void DrawBackground() {
  CrtFastWrite(RepeatChar(kDoubleLine, kScreenColumns), kTopLineRow, 1, wendset_attr::kLine);
  const Text shade = RepeatChar(kShade, kScreenColumns);
  for (uint8_t row = kTopLineRow + 1; row < kBottomLineRow; ++row)
    if (row != kTitleRow && row != kSubtitleRow) CrtFastWrite(shade, row, 1, wendset_attr::kNormal);
  DrawTitleRow(kTitleRow,
               UnscrambleText(wendset_text::kTitle) + " " + UnscrambleText(wendset_text::kVersion));
  DrawTitleRow(kSubtitleRow, UnscrambleText(wendset_text::kSubtitle));
  CrtFastWrite(RepeatChar(kSingleLine, kScreenColumns), kBottomLineRow, 1, wendset_attr::kLine);
}

void DrawSavePrompt() {
  const uint8_t right = kPromptLeft + kPromptInner + 1;
  const Text run = RepeatChar(kDoubleLine, kPromptInner);
  const Text blank = CharText(kSide) + RepeatChar(' ', kPromptInner) + CharText(kSide);
  CrtFastWrite(CharText(kTopLeft) + run + CharText(kTopRight), kPromptTop, kPromptLeft,
               wendset_attr::kTitleBar);
  CrtFastWrite(blank, kPromptTop + 1, kPromptLeft, wendset_attr::kTitleBar);
  CrtFastWrite(CharText(kSide) + " Save changes (Y,N) " + CharText(kSide), kPromptTop + 2,
               kPromptLeft, wendset_attr::kTitleBar);
  CrtFastWrite(blank, kPromptTop + 3, kPromptLeft, wendset_attr::kTitleBar);
  CrtFastWrite(CharText(kBottomLeft) + run + CharText(kBottomRight), kPromptTop + 4, kPromptLeft,
               wendset_attr::kTitleBar);
  // The shadow: one column right of the box on its lower four rows, and the
  // row below it from the box's third column on.
  for (uint8_t row = kPromptTop + 1; row <= kPromptTop + 4; ++row)
    CrtFastWrite(CharText(kShadowChar), row, right + 1, wendset_attr::kShadow);
  CrtFastWrite(RepeatChar(kShadowChar, right + 1 - (kPromptLeft + 2) + 1), kPromptTop + 5,
               kPromptLeft + 2, wendset_attr::kShadow);
}

uint8_t OtherMenu(uint8_t menu) {
  return menu == 1 ? 2 : 1;
}

// Seeds the fill of a new setup file from the time of day.
uint32_t TimeOfDaySeed() {
  const DosTime t = DosGetTime();
  return ((static_cast<uint32_t>(t.Hour) * 60 + t.Minute) * 60 + t.Second) * 100 + t.Hundredths;
}

}  // namespace

void WendsetMain() {
  TheSetup = WendsetState();
  OverwriteMode = false;
  InitCaseTable();
  SetUnscrambleKey(Text(kWendsetKey));
  SeedRandom(TimeOfDaySeed());
  CrtTextBackground(0);
  HiddenCursor();

  CrtClrScr();
  DrawBackground();
  DrawMenuBar();
  TheSetup.BackgroundCopy = SaveOrDie(1, kBackgroundTop, kScreenColumns, kBackgroundBottom);

  const Text arg = DosArgCount() >= 1 ? DosArg(1) : Text();
  TheSetup.SetupPath = arg.Empty() ? UnscrambleText(wendset_text::kDefaultSetupFile) : arg;
  if (!FileExists(TheSetup.SetupPath)) CreateSetupFile(TheSetup.SetupPath);
  const uint16_t err = DosOpen(TheSetup.SetupPath, DosOpenMode::ReadWrite, TheSetup.SetupFile);
  if (err != kDosOk) RunError(err);
  ReadSetupFile(TheSetup.SetupFile, TheSetup.Record);
  TheSetup.SavedFingerprint = Fingerprint(TheSetup.Record);

  TheSetup.CurrentMenu = 1;
  TheSetup.LastKey = 0;
  for (;;) {
    if (TheSetup.LastKey == kKeyLeft || TheSetup.LastKey == kKeyRight)
      TheSetup.CurrentMenu = OtherMenu(TheSetup.CurrentMenu);
    DrawMenuBar();
    TheSetup.LastKey = RunMenu(TheSetup.CurrentMenu);
    if (TheSetup.LastKey == kKeyEsc) ExitCheck();
  }
}

void ExitCheck() {
  if (Fingerprint(TheSetup.Record) == TheSetup.SavedFingerprint) ExitProgram();
  DrawSavePrompt();
  for (;;) {
    while (!CrtKeyPressed()) CrtIdle();
    const uint8_t key = UpCaseChar(CrtReadKey());
    if (key == 'Y') {
      AppendSetupRecord(TheSetup.SetupFile, TheSetup.Record);
      ExitProgram();
    }
    if (key == 'N') ExitProgram();
    if (key == kKeyEsc) {
      CrtRestoreRect(TheSetup.BackgroundCopy, false);
      return;
    }
    if (key == kExtendedKey) return;
  }
}

void ExitProgram() {
  const uint16_t err = DosClose(TheSetup.SetupFile);
  if (err != kDosOk) RunError(err);
  CrtTextColor(7);
  CrtTextBackground(0);
  NormalCursor();
  CrtNormalCursor();
  CrtTextColor(wendset_attr::kYellow);
  CrtClrScr();
  CrtWriteLn();
  CrtWriteLn();
  CrtWriteLn("Exit from " + UnscrambleText(wendset_text::kShortTitle));
  DosExit(0);
}

CrtSavedRect* SaveOrDie(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  CrtSavedRect* saved = CrtSaveRect(left, top, right, bottom);
  if (saved == nullptr) FatalMemoryError();
  return saved;
}

void FatalMemoryError() {
  NormalCursor();
  CrtClrScr();
  CrtWriteLn();
  CrtWriteLn();
  CurrentAttr = wendset_attr::kFatal;
  CrtWriteLn("!  Fatal Error!  EC:32767");
  CrtWriteLn();
  DosExit(10);
}

// The CRC-32 of the values the door depends on, so that an edit changed back
// to the old text counts as no change.
Text Fingerprint(const SetupRecord& r) {
  const Text joined =
      r.ReservedText2 + r.IntermailPath + r.DoorInfoPath + NumberText(r.ReservedFlag);
  const uint32_t crc = Crc32(joined);
  return HexWord(static_cast<uint16_t>(crc >> 16)) + HexWord(static_cast<uint16_t>(crc & 0xFFFFu));
}
