#pragma once

// FTDI's D2XX interface (ftd2xx.dll), declared from FTDI's D2XX programmer's guide: only what the
// FT232R's synchronous bit-bang and its listing need. The driver package installs the DLL; the
// program loads it at run time (D2xxLibrary.h), so it neither links against it nor ships it.
// Every function is WINAPI and returns an FT_STATUS.

#include <windows.h>

namespace drelvan::d2xx {

using Handle = void*;   // FT_HANDLE
using Status = ULONG;   // FT_STATUS

// FT_STATUS values.
inline constexpr Status Ok = 0;
inline constexpr Status InvalidHandle = 1;
inline constexpr Status DeviceNotFound = 2;
inline constexpr Status DeviceNotOpened = 3;
inline constexpr Status IoError = 4;
inline constexpr Status InvalidParameter = 6;
inline constexpr Status OtherError = 18;

// FT_OpenEx: the argument is a serial number (a C string).
inline constexpr DWORD OpenBySerialNumber = 1;
// FT_SetBitMode's modes.
inline constexpr UCHAR ModeReset = 0x00;
inline constexpr UCHAR ModeSyncBitBang = 0x04;
// FT_Purge's buffers.
inline constexpr ULONG PurgeRx = 1;
inline constexpr ULONG PurgeTx = 2;
// FT_GetDeviceInfoDetail: the device type of an FT232R, the flag of a device another program
// holds open, and the sizes of the serial number and description it fills in.
inline constexpr DWORD DeviceType232R = 5;
inline constexpr DWORD FlagOpened = 1;
inline constexpr DWORD SerialNumberSize = 16;
inline constexpr DWORD DescriptionSize = 64;

using CreateDeviceInfoListFn = Status(WINAPI*)(LPDWORD count);
using GetDeviceInfoDetailFn = Status(WINAPI*)(DWORD index, LPDWORD flags, LPDWORD type, LPDWORD id, LPDWORD locationId,
                                              LPVOID serialNumber, LPVOID description, Handle* handle);
using OpenFn = Status(WINAPI*)(int index, Handle* handle);
using OpenExFn = Status(WINAPI*)(PVOID argument, DWORD flags, Handle* handle);
using CloseFn = Status(WINAPI*)(Handle handle);
using ResetDeviceFn = Status(WINAPI*)(Handle handle);
using SetBitModeFn = Status(WINAPI*)(Handle handle, UCHAR mask, UCHAR mode);
using SetBaudRateFn = Status(WINAPI*)(Handle handle, ULONG baudRate);
using SetLatencyTimerFn = Status(WINAPI*)(Handle handle, UCHAR milliseconds);
using SetTimeoutsFn = Status(WINAPI*)(Handle handle, ULONG readMs, ULONG writeMs);
using PurgeFn = Status(WINAPI*)(Handle handle, ULONG buffers);
using WriteFn = Status(WINAPI*)(Handle handle, LPVOID buffer, DWORD toWrite, LPDWORD written);
using ReadFn = Status(WINAPI*)(Handle handle, LPVOID buffer, DWORD toRead, LPDWORD read);
// The bytes in the driver's receive queue and in its transmit queue (written, not yet sent to the
// device), and the events pending.
using GetStatusFn = Status(WINAPI*)(Handle handle, LPDWORD rxBytes, LPDWORD txBytes, LPDWORD events);
// The driver's USB request sizes: the in-size is also the buffer it reads into in the background
// (FTDI's AN232B-03; 4096 unless set). A multiple of 64 from 64 to 65536.
using SetUSBParametersFn = Status(WINAPI*)(Handle handle, ULONG inTransferSize, ULONG outTransferSize);

}  // namespace drelvan::d2xx
