// A real serial port on Windows (\\.\COMn): the caller's bytes both ways,
// and the modem lines (DCD, CTS, DSR, RI in; DTR, RTS out) as the UART's.
// The port is read without waiting (ReadFile returns what has arrived) and
// watched for an idle wait through WaitCommEvent. The door never hangs up
// the call: the port is closed with DTR left as the door had it.
#include <windows.h>

#include <string>

#include "doorio/uart_regs.h"
#include "platform/pc/lines/lines.h"
#include "platform/pc/program/program.h"
#include "platform/win/lines.h"
#include "platform/win/win.h"

namespace pc {

namespace {

using namespace pacing;
// The longest wait for one write when the caller of Flush names no time of its own, and the time
// Close allows for the last bytes.
constexpr DWORD kWritePatienceMs = 2000;

// Line control register bits.
constexpr uint8_t kLcrWordLength = 0x03;
constexpr uint8_t kLcrTwoStopBits = 0x04;
constexpr uint8_t kLcrParity = 0x08;
constexpr uint8_t kLcrEvenParity = 0x10;
constexpr uint8_t kLcrStickParity = 0x20;
// The two word length bits count up from here: 0 is 5 bits, 3 is 8 bits.
constexpr uint8_t kSmallestWord = 5;

class SerialLine : public Line {
 public:
  SerialLine(const std::string& device, bool lazy) : device_(device), lazy_(lazy) {
    readEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    writeEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    watchEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!lazy) OpenPort();
  }
  // An open COM port the BBS handed down: used as it is, without overlapped
  // I/O (its handle was not opened for it), and left open at the end.
  explicit SerialLine(HANDLE handed) : device_(), port_(handed), owned_(false), overlapped_(false) {
    readEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    writeEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    watchEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // What the BBS had set goes back at the end (RestoreSettings).
    savedDcb_.DCBlength = sizeof savedDcb_;
    saved_ = GetCommTimeouts(port_, &savedTimeouts_) && GetCommState(port_, &savedDcb_);
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    SetCommTimeouts(port_, &timeouts);
    lastRefill_ = host::MonotonicMicroseconds();
  }
  ~SerialLine() override {
    SerialLine::Close();
    for (HANDLE h : {readEvent_, writeEvent_, watchEvent_})
      if (h != nullptr) CloseHandle(h);
  }

  void TakeOver() override {
    if (port_ == INVALID_HANDLE_VALUE && !failed_) OpenPort();
  }
  // A port named on the command line that cannot be opened or set is no
  // line at all; the one a door information file names (COMn) and that is
  // not there has no carrier, as on the PC.
  bool Missing(std::string& why) const override {
    if (lazy_ || !failed_) return false;
    why = failure_;
    return true;
  }
  bool DeviceRegisters(uint8_t& lcr, uint16_t& divisor, uint8_t& mcr) override {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (port_ == INVALID_HANDLE_VALUE || !GetCommState(port_, &dcb)) return false;
    lcr = static_cast<uint8_t>((dcb.ByteSize < kSmallestWord ? 3 : dcb.ByteSize - kSmallestWord) &
                               kLcrWordLength);
    if (dcb.StopBits == TWOSTOPBITS || dcb.StopBits == ONE5STOPBITS) lcr |= kLcrTwoStopBits;
    switch (dcb.Parity) {
      case ODDPARITY:
        lcr |= kLcrParity;
        break;
      case EVENPARITY:
        lcr |= kLcrParity | kLcrEvenParity;
        break;
      case MARKPARITY:
        lcr |= kLcrParity | kLcrStickParity;
        break;
      case SPACEPARITY:
        lcr |= kLcrParity | kLcrEvenParity | kLcrStickParity;
        break;
      default:
        break;
    }
    const uint32_t bps = dcb.BaudRate == 0 ? 9600 : dcb.BaudRate;
    divisor =
        static_cast<uint16_t>(bps >= uart::kClockDivisorBase ? 1 : uart::kClockDivisorBase / bps);
    mcr = uart::kMcrOut2;
    if (dcb.fDtrControl != DTR_CONTROL_DISABLE) mcr |= uart::kMcrDtr;
    if (dcb.fRtsControl != RTS_CONTROL_DISABLE) mcr |= uart::kMcrRts;
    return true;
  }
  bool Receive(uint8_t& byte) override {
    if (rxPos_ >= rx_.size()) return false;
    byte = static_cast<uint8_t>(rx_[rxPos_++]);
    return true;
  }
  bool TransmitReady() override { return tx_.size() < kSendBufferLimit; }
  void Transmit(uint8_t byte) override {
    if (port_ == INVALID_HANDLE_VALUE) return;
    tx_.push_back(static_cast<char>(byte));
    if (tx_.size() >= kSendBufferLimit) Flush(0);
  }
  uint8_t StatusLines() override {
    if (hangUp_ || port_ == INVALID_HANDLE_VALUE) return 0;
    DWORD bits = 0;
    if (!GetCommModemStatus(port_, &bits)) return 0;
    uint8_t status = 0;
    if (bits & MS_RLSD_ON) status |= uart::kMsrDcd;
    if (bits & MS_CTS_ON) status |= uart::kMsrCts;
    if (bits & MS_DSR_ON) status |= uart::kMsrDsr;
    if (bits & MS_RING_ON) status |= uart::kMsrRi;
    return status;
  }
  void ModemControl(bool dtr, bool rts) override {
    if (port_ == INVALID_HANDLE_VALUE) return;
    EscapeCommFunction(port_, dtr ? SETDTR : CLRDTR);
    EscapeCommFunction(port_, rts ? SETRTS : CLRRTS);
  }
  void Format(uint8_t lineControl, uint16_t divisor) override {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (port_ == INVALID_HANDLE_VALUE || !GetCommState(port_, &dcb)) return;
    dcb.ByteSize = static_cast<BYTE>(kSmallestWord + (lineControl & kLcrWordLength));
    dcb.StopBits = (lineControl & kLcrTwoStopBits) ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fParity = (lineControl & kLcrParity) ? TRUE : FALSE;
    if (!(lineControl & kLcrParity))
      dcb.Parity = NOPARITY;
    else if (lineControl & kLcrStickParity)
      dcb.Parity = (lineControl & kLcrEvenParity) ? SPACEPARITY : MARKPARITY;
    else
      dcb.Parity = (lineControl & kLcrEvenParity) ? EVENPARITY : ODDPARITY;
    if (divisor != 0) dcb.BaudRate = uart::kClockDivisorBase / divisor;
    SetCommState(port_, &dcb);
  }
  void Break(bool on) override {
    if (port_ == INVALID_HANDLE_VALUE) return;
    if (on)
      SetCommBreak(port_);
    else
      ClearCommBreak(port_);
  }

  void Poll() override {
    if (port_ == INVALID_HANDLE_VALUE) return;
    if (!tx_.empty()) Flush(0);
    const int64_t now = host::MonotonicMicroseconds();
    if (++pollsSinceRefill_ >= kRefillPolls || now - lastRefill_ >= kRefillIntervalUs) Refill();
  }
  void Flush(int patienceMs) override {
    if (port_ == INVALID_HANDLE_VALUE || tx_.empty()) return;
    OVERLAPPED ov{};
    ov.hEvent = writeEvent_;
    DWORD written = 0;
    if (!overlapped_) {
      if (!WriteFile(port_, tx_.data(), static_cast<DWORD>(tx_.size()), &written, nullptr))
        written = static_cast<DWORD>(tx_.size());  // the port failed: nothing to keep
      tx_.erase(0, written);
      return;
    }
    if (!WriteFile(port_, tx_.data(), static_cast<DWORD>(tx_.size()), &written, &ov)) {
      if (GetLastError() != ERROR_IO_PENDING) {
        tx_.clear();
        return;
      }
      const DWORD wait = patienceMs <= 0 ? kWritePatienceMs : static_cast<DWORD>(patienceMs);
      if (WaitForSingleObject(writeEvent_, wait) != WAIT_OBJECT_0) {
        CancelIo(port_);
      }
      GetOverlappedResult(port_, &ov, &written, TRUE);
    }
    tx_.erase(0, written);
  }
  void Close() override {
    if (port_ == INVALID_HANDLE_VALUE) return;
    Flush(static_cast<int>(kWritePatienceMs));
    if (!owned_) {
      RestoreSettings();
      port_ = INVALID_HANDLE_VALUE;  // the BBS's
      return;
    }
    EndRead();
    SetCommMask(port_, 0);  // ends the pending watch
    if (watching_) {
      DWORD mask;
      GetOverlappedResult(port_, &watch_, &mask, TRUE);
      watching_ = false;
    }
    CloseHandle(port_);
    port_ = INVALID_HANDLE_VALUE;
  }
  // A port the BBS handed down gets its speed, format and timeouts back as
  // the BBS had them (also from the console's event thread at a Ctrl-Break).
  void RestoreSettings() override {
    if (owned_ || !saved_ || port_ == INVALID_HANDLE_VALUE) return;
    SetCommState(port_, &savedDcb_);
    SetCommTimeouts(port_, &savedTimeouts_);
  }
  bool RequestHangUp() override {
    const bool had = port_ != INVALID_HANDLE_VALUE;
    hangUp_ = true;
    SetEvent(win::WakeEvent());  // a sleeping door notices at once
    return had;
  }
  int WaitHandles(host::WaitHandle* handles, int max) override {
    // A handed-down port is read at the idle wait's wakes only.
    if (port_ == INVALID_HANDLE_VALUE || max <= 0 || !overlapped_) return 0;
    Watch();
    if (!watching_) return 0;
    handles[0] = host::WaitHandle{reinterpret_cast<intptr_t>(watchEvent_), host::kWaitRead};
    return 1;
  }

 private:
  void Fail(const char* what) {
    failed_ = true;
    failure_ = what + win::ErrorText(GetLastError());
  }

  void OpenPort() {
    const std::wstring name = win::Wide(device_);
    port_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED, nullptr);
    if (port_ == INVALID_HANDLE_VALUE) {
      Fail("cannot open it: ");
      return;
    }
    // ReadFile returns at once with what has arrived.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port_, &dcb) || !SetCommTimeouts(port_, &timeouts) ||
        !SetCommMask(port_, EV_RXCHAR | EV_RLSD | EV_CTS | EV_DSR | EV_RING)) {
      Fail("it is no COM port that can be set: ");
      CloseHandle(port_);
      port_ = INVALID_HANDLE_VALUE;
      return;
    }
    lastRefill_ = host::MonotonicMicroseconds();
  }

  // Arms the watch an idle wait sleeps on (again, once it has fired).
  void Watch() {
    if (watching_) {
      DWORD mask;
      // A watch still pending is left as it is. Starting another would reuse watch_ while the
      // system still writes into it.
      if (!GetOverlappedResult(port_, &watch_, &mask, FALSE)) return;  // still pending
      watching_ = false;
    }
    watch_ = OVERLAPPED{};
    watch_.hEvent = watchEvent_;
    ResetEvent(watchEvent_);
    if (WaitCommEvent(port_, &watchMask_, &watch_)) {
      SetEvent(watchEvent_);  // something is there already
      watching_ = false;
      return;
    }
    watching_ = GetLastError() == ERROR_IO_PENDING;
  }

  void Refill() {
    lastRefill_ = host::MonotonicMicroseconds();
    pollsSinceRefill_ = 0;
    if (rx_.size() - rxPos_ >= kReceiveBufferLimit) return;
    if (rxPos_ == rx_.size() || rxPos_ >= kReadChunk) {
      rx_.erase(0, rxPos_);
      rxPos_ = 0;
    }
    DWORD got = 0;
    if (!overlapped_) {
      char buffer[kReadChunk];
      if (ReadFile(port_, buffer, sizeof buffer, &got, nullptr)) rx_.append(buffer, got);
      return;
    }
    // The timeouts make a read return at once with what has arrived; a
    // port that keeps it pending all the same (wine's, with no device
    // behind it) is looked at again at the next refill, never waited for.
    if (reading_) {
      if (!GetOverlappedResult(port_, &read_, &got, FALSE)) {
        if (GetLastError() == ERROR_IO_INCOMPLETE) return;
        got = 0;
      }
      reading_ = false;
      rx_.append(readBuffer_, got);
      return;
    }
    read_ = OVERLAPPED{};
    read_.hEvent = readEvent_;
    if (ReadFile(port_, readBuffer_, sizeof readBuffer_, &got, &read_)) {
      rx_.append(readBuffer_, got);
      return;
    }
    reading_ = GetLastError() == ERROR_IO_PENDING;
  }

  // Ends a read still pending, with a deadline (its buffer is this line's).
  void EndRead() {
    if (!reading_) return;
    CancelIo(port_);
    DWORD got = 0;
    if (WaitForSingleObject(readEvent_, kWritePatienceMs) == WAIT_OBJECT_0 &&
        GetOverlappedResult(port_, &read_, &got, FALSE))
      rx_.append(readBuffer_, got);
    reading_ = false;
  }

  const std::string device_;
  HANDLE port_ = INVALID_HANDLE_VALUE;
  bool owned_ = true;
  bool overlapped_ = true;
  bool failed_ = false;
  const bool lazy_ = true;
  std::string failure_;  // why the port could not be opened or set
  bool hangUp_ = false;
  bool saved_ = false;
  DCB savedDcb_{};
  COMMTIMEOUTS savedTimeouts_{};
  HANDLE readEvent_ = nullptr, writeEvent_ = nullptr, watchEvent_ = nullptr;
  OVERLAPPED watch_{};
  DWORD watchMask_ = 0;
  bool watching_ = false;
  OVERLAPPED read_{};
  bool reading_ = false;
  char readBuffer_[kReadChunk];
  std::string rx_;
  // The first byte of rx_ not yet received, never past its end. rx_.size() minus this is what
  // still waits.
  size_t rxPos_ = 0;
  std::string tx_;
  int64_t lastRefill_ = 0;
  uint32_t pollsSinceRefill_ = 0;
};

}  // namespace

std::unique_ptr<Line> MakeHandedDownSerialLine(uintptr_t handle) {
  HANDLE h = reinterpret_cast<HANDLE>(handle);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  // GetCommState fails on a handle that is not a COM port, which makes it the test. The handle
  // stays the BBS's in either case.
  if (!GetCommState(h, &dcb)) return nullptr;  // no COM port
  return std::make_unique<SerialLine>(h);
}

// The fallback is the lazy line of the constructor. The result is never null: a port that does not
// open shows as one without DCD.
std::unique_ptr<Line> MakeSerialLine(const std::string& device, bool fallback) {
  return std::make_unique<SerialLine>(device, fallback);
}

}  // namespace pc
