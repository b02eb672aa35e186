// The field line editor: one line of text typed or changed in place on the
// screen, in a field shown with shade, with insert and overwrite mode, word and
// field deletion, Enter to take the text and Esc to keep the old one.
#include "setup/editline.h"

#include "common/utils.h"
#include "platform/bios.h"
#include "platform/crt.h"

bool OverwriteMode = false;

namespace {

constexpr uint8_t kShade = 0xB0;  // ░, the empty part of the field
constexpr uint8_t kMaskChar = 'X';
constexpr uint8_t kInsertCursorStart = 10, kInsertCursorEnd = 8;

constexpr uint8_t kBackspace = 8, kEnter = 13, kCtrlW = 23, kCtrlX = 24, kEsc = 27;
constexpr uint8_t kFirstPrintable = 32;
constexpr uint8_t kScanHome = 71, kScanLeft = 75, kScanRight = 77, kScanEnd = 79, kScanIns = 82,
                  kScanDel = 83;

struct Key {
  uint8_t Code;
  bool Extended;
};

bool Accepted(const Key& k) {
  if (k.Extended)
    return k.Code == kScanHome || k.Code == kScanLeft || k.Code == kScanRight ||
           k.Code == kScanEnd || k.Code == kScanIns || k.Code == kScanDel;
  return k.Code == kBackspace || k.Code == kEnter || k.Code == kCtrlW || k.Code == kCtrlX ||
         k.Code == kEsc || k.Code >= kFirstPrintable;
}

Key ReadAcceptedKey() {
  for (;;) {
    Key k{CrtReadKey(), false};
    if (k.Code == 0) k = Key{CrtReadKey(), true};
    if (Accepted(k)) return k;
  }
}

void SetModeCursor() {
  if (OverwriteMode)
    CrtNormalCursor();
  else
    BiosSetCursorShape(kInsertCursorStart, kInsertCursorEnd);
}

// One call's state. Pos counts from 1 (1 .. length + 1); the cursor stands on
// the field's column Pos.
struct Editor {
  Text Work;
  uint16_t Pos;
  uint8_t Width;
  uint8_t Options;
  uint8_t StartX, StartY;

  uint16_t Length() const { return Work.Len; }

  void PlaceCursor() const {
    const uint16_t column = StartX + Pos - 1;
    CrtGotoXY(static_cast<uint8_t>(column > 255 ? 255 : column), StartY);
  }

  void WriteShown(uint8_t c) const { CrtWriteChar((Options & EditMasked) ? kMaskChar : c); }

  // The text from position `from` (1-based) to its end, at the cursor.
  void WriteFrom(uint16_t from) const {
    for (uint16_t i = from; i <= Length(); ++i) WriteShown(Work[static_cast<uint8_t>(i - 1)]);
  }

  void DeleteAt(uint16_t at) {
    for (uint16_t i = at; i < Length(); ++i)
      Work[static_cast<uint8_t>(i - 1)] = Work[static_cast<uint8_t>(i)];
    Work.Pop();
  }

  void MoveToEnd() {
    Pos = Length() + 1;
    PlaceCursor();
  }

  void RubOut() {
    if (Pos <= 1) return;
    const bool atEnd = Pos == Length() + 1;
    DeleteAt(Pos - 1);
    --Pos;
    PlaceCursor();
    if (atEnd) {
      CrtWriteChar(kShade);
    } else {
      WriteFrom(Pos);
      CrtWriteChar(kShade);
    }
    PlaceCursor();
  }

  void Clear() {
    MoveToEnd();
    while (Length() > 0) RubOut();
  }

  void Delete() {
    if (Pos > Length()) return;
    DeleteAt(Pos);
    WriteFrom(Pos);
    CrtWriteChar(kShade);
    PlaceCursor();
  }

  void DeleteWord() {
    while (Pos > 2 && Work[static_cast<uint8_t>(Pos - 2)] != ' ') RubOut();
    RubOut();
  }

  void PutChar(uint8_t c) {
    if (OverwriteMode) {
      if (Pos <= Length())
        Work[static_cast<uint8_t>(Pos - 1)] = c;
      else
        Work.Push(c);
      ++Pos;
      WriteShown(c);
      return;
    }
    const bool atEnd = Pos == Length() + 1;
    if (Work.Len == Text::Capacity) Work.Pop();  // a full text loses its last character
    Work.Push(0);
    for (uint16_t i = Length(); i > Pos; --i)
      Work[static_cast<uint8_t>(i - 1)] = Work[static_cast<uint8_t>(i - 2)];
    Work[static_cast<uint8_t>(Pos - 1)] = c;
    ++Pos;
    if (atEnd) {
      WriteShown(c);
    } else {
      WriteFrom(Pos - 1);
      PlaceCursor();
    }
  }

  void Type(uint8_t c) {
    if (Pos <= Width || (OverwriteMode && Pos <= Length())) {
      if (Options & EditUpperCase) c = UpCaseChar(c);
      PutChar(c);
    }
  }
};

}  // namespace

Text EditLine(const Text& defaultText, uint8_t fieldWidth, uint8_t options) {
  const Text keptDefault = defaultText;
  const uint8_t keptAttr = CurrentAttr;
  SetModeCursor();

  Editor ed{Text(), 1, fieldWidth, options, CrtWhereX(), CrtWhereY()};
  CrtWrite(RepeatChar(kShade, fieldWidth));
  ed.PlaceCursor();

  if ((ed.Options & EditShowDefault) && (ed.Options & EditAutoAccept))
    ed.Options = static_cast<uint8_t>(ed.Options & ~EditAutoAccept);

  bool firstKey = false;
  if (ed.Options & EditShowDefault) {
    ed.Work = keptDefault;
    ed.WriteFrom(1);
    ed.Pos = ed.Length() + 1;
    firstKey = true;
  }

  for (;;) {
    const Key k = ReadAcceptedKey();
    if (k.Extended) {
      switch (k.Code) {
        case kScanHome:
          ed.Pos = 1;
          ed.PlaceCursor();
          break;
        case kScanLeft:
          if (ed.Pos > 1) {
            --ed.Pos;
            ed.PlaceCursor();
          }
          break;
        case kScanRight:
          if (ed.Pos <= ed.Length()) {
            ++ed.Pos;
            ed.PlaceCursor();
          }
          break;
        case kScanEnd:
          ed.MoveToEnd();
          break;
        case kScanIns:
          OverwriteMode = !OverwriteMode;
          SetModeCursor();
          break;
        case kScanDel:
          ed.Delete();
          break;
        default:
          break;
      }
    } else if (k.Code == kEsc) {
      return keptDefault;
    } else if (k.Code == kBackspace) {
      ed.RubOut();
    } else if (k.Code == kCtrlW) {
      ed.DeleteWord();
    } else if (k.Code == kCtrlX) {
      ed.Clear();
    } else if (k.Code >= kFirstPrintable) {
      if (firstKey) ed.Clear();
      ed.Type(k.Code);
    }
    firstKey = false;
    const bool enter = !k.Extended && k.Code == kEnter;
    if (enter || ((ed.Options & EditAutoAccept) && ed.Length() == ed.Width)) break;
  }

  ed.MoveToEnd();
  Text result = ed.Work;
  if (result.Empty()) {
    result = keptDefault;
    if (ed.Options & EditRedisplayDefault)
      for (uint8_t i = 0; i < result.Len; ++i) ed.WriteShown(result[i]);
  }
  CrtNormalCursor();
  CurrentAttr = keptAttr;
  if (!(ed.Options & EditNoNewLine)) CrtWriteLn();
  return result;
}
