// The door's start-up: the command line, the setup file, the door
// information file, the port, the greeting and the day index.
#include "door/session.h"

#include "common/utils.h"
#include "door/dropfile.h"
#include "door/reports/dayindex.h"
#include "door/sessionloop.h"
#include "door/sysopkeys.h"
#include "door/texts.h"
#include "doorio/console.h"
#include "doorio/fossil.h"
#include "doorio/serial.h"
#include "doorio/uart.h"
#include "platform/callerline.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "setup/setupfile.h"

Session TheSession;
ShortString<40> IntermailPath;
ShortString<40> DoorInfoPath;
Text DoorInfoFile;
uint16_t DoorInfoNode;

namespace {

// The small square that starts every start-up line for the sysop.
constexpr uint8_t kSquare = 0xFE;
constexpr uint8_t kDoubleQuote = '"';

constexpr int32_t kLocalTimeAllowed = 3600;
constexpr uint16_t kTitleDelay = 750;
constexpr uint16_t kUsageDelay = 3000;
constexpr uint16_t kMissingFileDelay = 5000;
constexpr uint8_t kExitMissingSetup = 10;
constexpr uint8_t kExitMissingIntermail = 20;

// Colours of the failure reports.
constexpr uint8_t kErrorColour = 12;
constexpr uint8_t kUsageColour = 11;
constexpr uint8_t kCommandColour = 15;
constexpr uint8_t kRequiredColour = 13;
constexpr uint8_t kDocsColour = 10;

// InterMail's three files, in the order the start-up checks them.
constexpr ShortString<13> kIntermailFiles[3] = {"\\LASTCALL.IM", "\\INBOUND.HIS", "\\OUTBOUND.HIS"};

// A start-up line for the sysop: the square and the text.
void SysopLine(const Text& t) {
  CrtWriteLn(CharText(kSquare) + t);
}

Text Quoted(const Text& t) {
  return CharText(kDoubleQuote) + t + CharText(kDoubleQuote);
}

// Seconds times 60 as the DOS build's 32-bit arithmetic gives it: a number
// too large wraps instead of being undefined.
int32_t MinutesToSeconds(int32_t minutes) {
  return static_cast<int32_t>(static_cast<uint32_t>(minutes) * 60u);
}

// A line of a failure that ends the door: on the local screen, and as one
// line on standard error for the BBS's log.
void EndingLine(const Text& line) {
  CrtWriteLn(line);
  DosLogLine(line, true);
}

[[noreturn]] void UsageReport(const Text& setupName) {
  // No port is taken over yet: the header must reach the local screen only.
  TheOutput.LocalOnly = true;
  ShowPageHeader();
  CrtWriteChar(kBell);
  CrtWriteLn();
  CrtWriteLn();
  CrtTextColor(kErrorColour);
  NormalCursor();
  EndingLine("Error!  Cannot find configfile -- " + Quoted(setupName));
  CrtWriteLn();
  CrtWriteLn();
  CrtTextColor(kUsageColour);
  CrtWriteLn("The proper comandline for Wendle is:");
  CrtWriteLn();
  CrtTextColor(kCommandColour);
  CrtWriteLn("WENDLE [PATH\\CONFIGFILE] LOCAL ANSI");
  CrtWriteLn();
  CrtTextColor(kRequiredColour);
  CrtWriteLn("The first paramater is REQUIRED.  The other two are not required.");
  CrtWriteLn();
  CrtTextColor(kDocsColour);
  CrtWriteLn("See doccumentation for more information on Wendle.");
  CrtWriteLn();
  CrtDelay(kUsageDelay);
  DosExit(kExitMissingSetup);
}

// A start-up failure after the setup file was read: the message between
// blank lines, a pause to read it, the exit code.
[[noreturn]] void FailureReport(const Text& message, uint8_t exitCode) {
  CrtWriteLn();
  CrtWriteLn();
  CrtTextColor(kErrorColour);
  NormalCursor();
  EndingLine(message);
  CrtWriteLn();
  CrtDelay(kMissingFileDelay);
  DosExit(exitCode);
}

// The report of a missing door information file or InterMail file; both
// use the same wording.
[[noreturn]] void MissingFileReport(const Text& name, uint8_t exitCode) {
  FailureReport("Error!  Cannot find Door Information File -- " + Quoted(name), exitCode);
}

void ReadSetup(const Text& name) {
  DosFile file;
  uint16_t err = DosOpen(name, DosOpenMode::Read, file);
  if (err != kDosOk) RunError(err);
  SetupRecord record{};
  ReadSetupFile(file, record);
  err = DosClose(file);
  if (err != kDosOk) RunError(err);
  IntermailPath = record.IntermailPath;
  DoorInfoPath = record.DoorInfoPath;
}

// BaudText from line 5: the text up to the first comma, without the five
// characters that end at the comma (" BAUD,") when there are that many.
Text BaudFromLine(const Text& line) {
  uint8_t p = 0;
  for (uint8_t i = 0; i < line.Len; ++i) {
    if (line[i] == ',') {
      p = static_cast<uint8_t>(i + 1);
      break;
    }
  }
  // A line without a comma is shown as the BBS wrote it.
  if (p == 0) return line;
  Text t;
  t.Set(line.Data, p);
  if (p >= 5) t.Cut(static_cast<uint8_t>(p - 5));
  return t;
}

void ReadDoorInfo() {
  DosFile file;
  uint16_t err = DosOpen(DoorInfoFile, DosOpenMode::Read, file);
  if (err != kDosOk) RunError(err);
  using namespace dorinfo_lines;
  Text lines[kLines];
  bool atEnd = false;
  for (uint16_t i = 0; i < kLines && !atEnd; ++i) {
    err = DosReadLine(file, lines[i], atEnd);
    if (err != kDosOk) RunError(err);
    if (atEnd) lines[i] = Text();
    // The BBS and the caller wrote these texts: no control byte of theirs
    // may reach either screen.
    BlankControls(lines[i]);
  }
  err = DosClose(file);
  if (err != kDosOk) RunError(err);

  Session& s = TheSession;
  s.BbsName = lines[kBbsName];
  s.SysopName = lines[kSysopFirstName] + " " + lines[kSysopLastName];
  const Text& port = lines[kComPort];
  s.ComPort = port.Len > kComPortDigit
                  ? static_cast<uint16_t>(TextToNumber(CharText(port[kComPortDigit])))
                  : 0;
  if (lines[kBaudRate].Len >= 1 && lines[kBaudRate][0] == '0') TheOutput.LocalOnly = true;
  s.BaudText = BaudFromLine(lines[kBaudRate]);
  s.CallerName = lines[kCallerFirstName] + " " + lines[kCallerLastName];
  s.CallerLocation = lines[kCallerLocation];
  if (lines[kGraphics] == "1" || lines[kGraphics] == "3") TheOutput.AnsiMode = true;
  s.SecurityLevel = lines[kSecurityLevel];
  s.TimeAllowed = MinutesToSeconds(TextToNumber(lines[kMinutesLeft]));
}

// Where the file put the caller, for the sysop's report: "(COM2)" or
// "(handle 5)".
Text LineDescription(const CallerLineRequest& request) {
  if (request.Kind == CallerLineKind::Serial && request.Handle < 0)
    return "(COM" + NumberText(request.ComPort) + ")";
  return "(handle " + NumberText(request.Handle) + ")";
}

// DOOR.SYS or DOOR32.SYS into the Session, and the caller's line plugged in
// as the file describes it (a line the sysop gave the machine wins).
void ReadDropFile(DoorInfoFormat format) {
  const DropFileResult r =
      format == DoorInfoFormat::Door32 ? ReadDoor32(DoorInfoFile) : ReadDoorSys(DoorInfoFile);
  const Text quoted = Quoted(DoorInfoFile);
  if (r.Problem == DropFileProblem::NotGap)
    FailureReport("Error!  Not a GAP DOOR.SYS (line 1 is no COM port) -- " + quoted,
                  kExitMissingSetup);
  if (r.Problem == DropFileProblem::MissingLine)
    FailureReport(
        "Error!  Cannot read line " + NumberText(r.Line) + " of Door Information File -- " + quoted,
        kExitMissingSetup);
  DoorInfoNode = r.Request.Node;
  uint16_t port = 0;
  const CallerLineError err = PlugCallerLine(r.Request, port);
  const Text line = LineDescription(r.Request);
  switch (err) {
    case CallerLineError::None:
      break;
    case CallerLineError::KindNotHere:
      FailureReport("Error!  Cannot have a comm type " +
                        NumberText(static_cast<int32_t>(r.Request.Kind)) + " line here -- " +
                        quoted,
                    kExitMissingSetup);
    case CallerLineError::NoLine:
      FailureReport("Error!  Cannot find the caller's line " + line + " -- " + quoted,
                    kExitMissingSetup);
    case CallerLineError::NoSuchPort:
      FailureReport("Error!  No such COM port " + line + " -- " + quoted, kExitMissingSetup);
  }
  TheSession.ComPort = port;
  if (port == 0) TheOutput.LocalOnly = true;
}

void ShowTitle() {
  ClearScreen();
  WriteText(UnscrambleText(door_text::kTitle1) + " ");
  WriteText(UnscrambleText(door_text::kVersion));
  WriteLine(UnscrambleText(door_text::kTitle2));
  WriteLine(UnscrambleText(door_text::kTitle3));
  CrtDelay(kTitleDelay);
  ClearScreen();
}

void ReportConnection() {
  const Session& s = TheSession;
  // A FOSSIL that was refused, or asked for and not found, is named first.
  const Text fossilLine = FossilReport(s.ComPort);
  if (!TheFossil.InUse && !fossilLine.Empty()) CrtWriteLn(fossilLine);
  CheckCarrier();
  if (TheOutput.SessionOver) {
    const Text message = " Carrier Not Found On COM" + NumberText(s.ComPort);
    SysopLine(message);
    // The session ends over it: the BBS's log gets it, with what to do.
    const Text advice = NoCarrierAdvice(s.ComPort);
    DosLogLine(advice.Empty() ? message : message + " (" + advice + ")", true);
    return;
  }
  SysopLine(" Remote User");
  SysopLine(" Remote User On COM" + NumberText(s.ComPort));
  if (TheFossil.InUse) {
    SysopLine(" The following FOSSIL driver serves this comport:");
    CrtWriteLn(fossilLine);
    return;
  }
  SysopLine(" The following UART(s) has been detected for this comport:");
  const int16_t port = static_cast<int16_t>(s.ComPort);
  ReportUart(StandardComBase(s.ComPort), "Standard COM", port);
  ReportUart(BiosComBase(s.ComPort), "BIOS COM", port);
}

}  // namespace

int32_t SecondsSinceMidnight() {
  const DosTime t = DosGetTime();
  return static_cast<int32_t>(t.Hour) * 3600 + static_cast<int32_t>(t.Minute) * 60 +
         static_cast<int32_t>(t.Second);
}

void StartSession() {
  Session& s = TheSession;
  SetUnscrambleKey(Text(kDoorKey));

  // Every flag false, every text empty, every number 0 until the steps below
  // say otherwise.
  s = Session{};
  IntermailPath = ShortString<40>();
  DoorInfoPath = ShortString<40>();
  DoorInfoFile = Text();
  DoorInfoNode = 0;
  TheOutput.LocalOnly = false;
  TheOutput.AnsiMode = false;

  s.SessionStart = SecondsSinceMidnight();
  TheOutput.SessionOver = false;
  s.WaitInterrupted = false;
  s.StopRequested = false;
  s.HelpBarShown = false;
  s.InChat = false;
  s.InMenu = false;

  const Text setupName =
      DosArgCount() == 0 ? UnscrambleText(door_text::kDefaultSetupFile) : DosArg(1);
  const bool localArg = UpCaseText(DosArg(2)) == "LOCAL";
  const bool ansiArg = UpCaseText(DosArg(3)) == "ANSI";

  if (!FileExists(setupName)) UsageReport(setupName);
  ReadSetup(setupName);

  // The sysop may name the file on the machine's own command line instead.
  const DoorInfoNamed named = DoorInfoOverride(DoorInfoFile);
  if (named == DoorInfoNamed::No) DoorInfoFile = DoorInfoPath;
  if (!localArg && named == DoorInfoNamed::TooLong)
    FailureReport("Error!  Door Information File path is longer than 255 characters",
                  kExitMissingSetup);
  if (!localArg && !FileExists(DoorInfoFile)) MissingFileReport(DoorInfoFile, kExitMissingSetup);
  if (!localArg && !DoorInfoIsFile(DoorInfoFile))
    FailureReport("Error!  Door Information File is not a regular file -- " + Quoted(DoorInfoFile),
                  kExitMissingSetup);
  for (const auto& file : kIntermailFiles) {
    if (!FileExists(IntermailPath + file))
      MissingFileReport(IntermailPath + file, kExitMissingIntermail);
  }

  if (!localArg) {
    const DoorInfoFormat format = DoorInfoFormatOf(DoorInfoFile);
    if (format == DoorInfoFormat::DorInfo) {
      ReadDoorInfo();
      DoorInfoNode = DoorInfoNodeOfName(DoorInfoFile);
    } else {
      ReadDropFile(format);
    }
  }
  if (localArg) {
    TheOutput.LocalOnly = true;
    s.SysopName = UnscrambleText(door_text::kLocalSysop);
    s.BbsName = UnscrambleText(door_text::kLocalBbs);
    s.SecurityLevel = UnscrambleText(door_text::kLocalSecurity);
    s.CallerName = UnscrambleText(door_text::kLocalCaller);
    s.CallerLocation = UnscrambleText(door_text::kLocalLocation);
    s.TimeAllowed = kLocalTimeAllowed;
    s.ComPort = 0;
  }
  if (TheOutput.LocalOnly && ansiArg) TheOutput.AnsiMode = true;

  CurrentAttr = 7;
  ResetPortState();
  if (!TheOutput.LocalOnly) {
    s.PortOpened = OpenPort(s.ComPort, 0);
    TheOutput.SessionOver = !s.PortOpened;
  } else {
    s.PortOpened = false;
  }

  // Puts the caller's terminal into light grey on black.
  WriteText(Attr(255) + Attr(7));
  ShowTitle();

  SysopLine(" Wendle Initiating");
  if (TheOutput.LocalOnly)
    SysopLine(" Local User");
  else
    ReportConnection();

  DrawStatusBar(s.TimeAllowed / 60);
  ClearScreen();
  ShowPageHeader();
  // Rows 3 to 7 stay blank: the scan's label and bar belong on row 8.
  for (int i = 0; i < 5; ++i) NewLine();
  BuildDayIndex();
}

void WendleMain() {
  InitCaseTable();
  ResetPortState();
  CrtStart();
  StartSession();
  RunSessionLoop();
}
