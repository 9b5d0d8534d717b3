// The plug-in's fixed error texts, each written once here.
#pragma once

namespace regbridge::text {

// These are printf-style formats for setError(), so a change to a conversion or its position must
// be matched at the calls that pass the arguments. The adapter table tests compare whole messages,
// so rewording one also breaks them.
inline constexpr const char* kReinitialise = "Attempting re-initialize in HW_Initialize()";
inline constexpr const char* kAlreadyOpen = "Device %d is already opened on HW_OpenAdapter()";
// The adapter number comes before the function name: 2 and "HW_CloseAdapter" give "Adapter 2 is
// not opened for access in HW_CloseAdapter()".
inline constexpr const char* kNotOpen = "Adapter %u is not opened for access in %s()";
inline constexpr const char* kNoAdapters = "No adapters present to access in %s()";
// The parentheses belong to the text, so callers pass the bare function name. A null caller name
// given to checkAdapterNumber() comes out as "in ()".
inline constexpr const char* kNoSuchAdapter = "Attempting to reference a non-existent adapter in %s()";
inline constexpr const char* kNoDevices = "Cannot find devices in HW_Initialize()";
inline constexpr const char* kNoAdaptersToOpen = "No adapters present to open in HW_Open()";
inline constexpr const char* kNameNotInList = "Adapter not found in list in HW_Open()";
inline constexpr const char* kNoSuchName =
    "Attempting to reference a non-existent device name in HW_DeviceNumber()";
inline constexpr const char* kTooManyAdapters =
    "Exceeded the allowable number of adapters in HW_Initialize()";
// This has no conversion, so the code is not in the text. The tests expect it for code 7 from both
// HW_Initialize() and HW_OpenAdapter().
inline constexpr const char* kAccessDenied =
    "Access Denied\nNote: Try to run application as Administrator";
inline constexpr const char* kPciSystem = "Failed to initiate PCI system in HW_Initialize(): %d";
// The closing newline is part of the message and callers that compare it must include it.
inline constexpr const char* kProbe =
    "Failed to get additional information about PCI device %d in HW_OpenAdapter()\n";
inline constexpr const char* kOpenDevice = "Device cannot be opened in HW_OpenAdapter(): %d";
inline constexpr const char* kOutOfMemory = "Out of memory in HW_Initialize()";
inline constexpr const char* kMapBar4 = "Failed to map BAR4: %d";
inline constexpr const char* kReadBar4 = "Failed to read BAR4 from address 0x%08X";
inline constexpr const char* kMdioBusy = "MDIO is busy";
inline constexpr const char* kMdioSemaphore =
    "Failed to acquire MDIO semaphore\nPower cycle setup, or release MDIO semaphore: writereg 0x%X 0x%X";
inline constexpr const char* kMdioReadFailed = "Unable to read data from %d in HW_Read_Abstracted()\n";
inline constexpr const char* kMdioWriteFailed = "Unable to write data to %d in HW_Write_Abstracted()\n";
// Four arguments in this order: PHY, two hexadecimal register parts, function name. Parts 0x1 and
// 0x20 print as "01.0020".
inline constexpr const char* kPifFailed =
    "PIF Mailbox did not complete the request for PHY %u register %02X.%04X in %s()";
inline constexpr const char* kMemoryBusy =
    "PHY memory mailbox stayed busy for PHY %u memory address 0x%08X in %s()";
inline constexpr const char* kQueueFull = "Overrun of buffer in %s()";
inline constexpr const char* kBadOffset = "Invalid offset in %s()";
inline constexpr const char* kConfigReadFailed =
    "Unable to read data from %d in HW_ConfigSpaceRead_Abstracted()\n";
inline constexpr const char* kConfigWriteFailed = "Unable to write data in HW_ConfigSpaceWrite_Abstracted()";

}  // namespace regbridge::text
