#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace drelvan {

// A serial port as a stream of bytes, raw, 8N1, at one baud rate: what a programmer that runs
// its own firmware (a bridge board) needs of the port, where the lines' programmers only move
// the modem lines.
class SerialBytes {
 public:
  virtual ~SerialBytes() = default;

  // Opens the device and sets it raw at this rate, lowers and raises DTR (which resets most
  // boards), and drops whatever was waiting to be read.
  // False with the system's reason in Reason() when it cannot.
  virtual bool Open(const std::string& device, long baud) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Sends all of the bytes; false when the port failed (Reason()).
  virtual bool Write(const std::uint8_t* bytes, std::size_t count) = 0;
  // Waits up to timeoutMs for a byte to arrive, then takes what has arrived, at most `most`:
  // 0 for none in time, -1 when the port failed (Reason()).
  virtual long Read(std::uint8_t* bytes, std::size_t most, int timeoutMs) = 0;
  // The system's reason for the last failure: "No such file or directory".
  virtual std::string Reason() const = 0;
};

// The system's serial ports: termios on POSIX, ReadFile/WriteFile with COMMTIMEOUTS on Windows.
std::unique_ptr<SerialBytes> MakeSystemSerialBytes();
// The device a COM name stands for here: /dev/ttyS4 or \\.\COM5 for COM5; any other name as given.
std::string SerialBytesDevice(const std::string& name);
// n for a name COMn (any n from 1), else 0.
int ComNameNumber(const std::string& name);

}  // namespace drelvan
