// The print spooler and GDI calls of Windows that the Windows backend makes, and the records they
// answer with, declared in our own words (see platform/system/windows/Win32.h for the conventions).
// The system's records differ from the shapes the rest of the program sees (DevMode.h, Spooler.h):
// DevModeConversion.h turns one into the other.
#pragma once

#include "platform/system/windows/Win32.h"

#include <cstddef>

namespace platform::win32 {

using HDC = void*;

// The system's DEVMODEW: 220 bytes, then dmDriverExtra bytes of the driver's own.
struct SystemDevMode {
    wchar_t dmDeviceName[32];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    SHORT dmOrientation; // the printer half of a union whose other half belongs to displays
    SHORT dmPaperSize;
    SHORT dmPaperLength;
    SHORT dmPaperWidth;
    SHORT dmScale;
    SHORT dmCopies;
    SHORT dmDefaultSource;
    SHORT dmPrintQuality;
    SHORT dmColor;
    SHORT dmDuplex;
    SHORT dmYResolution;
    SHORT dmTTOption;
    SHORT dmCollate;
    wchar_t dmFormName[32];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmNup; // dmDisplayFlags for displays
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
};
static_assert(sizeof(SystemDevMode) == 220, "the system's device mode has 220 bytes before the driver's own");
static_assert(offsetof(SystemDevMode, dmFields) == 72 && offsetof(SystemDevMode, dmColor) == 92 &&
                  offsetof(SystemDevMode, dmFormName) == 102 && offsetof(SystemDevMode, dmNup) == 180,
              "fields where the system has them");

// PRINTER_INFO_2W.
struct SystemPrinterInfo2 {
    wchar_t* pServerName;
    wchar_t* pPrinterName;
    wchar_t* pShareName;
    wchar_t* pPortName;
    wchar_t* pDriverName;
    wchar_t* pComment;
    wchar_t* pLocation;
    SystemDevMode* pDevMode;
    wchar_t* pSepFile;
    wchar_t* pPrintProcessor;
    wchar_t* pDatatype;
    wchar_t* pParameters;
    void* pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
};

// PRINTER_INFO_8W and PRINTER_INFO_9W.
struct SystemPrinterInfoDevMode {
    SystemDevMode* pDevMode;
};

extern "C" {

// winspool
BOOL EnumPrintersW(DWORD flags, wchar_t* name, DWORD level, BYTE* buffer, DWORD size, DWORD* needed,
                   DWORD* returned);
BOOL OpenPrinterW(const wchar_t* name, HANDLE* printer, void* defaults);
BOOL GetPrinterW(HANDLE printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed);
BOOL ClosePrinter(HANDLE printer);
int DeviceCapabilitiesW(const wchar_t* device, const wchar_t* port, WORD capability, wchar_t* output,
                        const SystemDevMode* devMode);
LONG DocumentPropertiesW(void* window, HANDLE printer, wchar_t* device, SystemDevMode* output,
                         SystemDevMode* input, DWORD mode);

// gdi32
HDC CreateDCW(const wchar_t* driver, const wchar_t* device, const wchar_t* output,
              const SystemDevMode* devMode);
HDC ResetDCW(HDC dc, const SystemDevMode* devMode);
int GetDeviceCaps(HDC dc, int index);
BOOL DeleteDC(HDC dc);

} // extern "C"

constexpr DWORD kDocumentPropertiesOutBuffer = 2; // DM_OUT_BUFFER

} // namespace platform::win32
