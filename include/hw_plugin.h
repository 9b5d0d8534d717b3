/*
 * The hardware-interface plug-in interface: the functions a plug-in exports
 * by name and the forms in which imagewright calls them.  libregbridge is the
 * plug-in for PCI adapters; the USB, pin and network plug-ins export the same
 * names (the network one four more).
 *
 * HW_PLUGIN_NAMES(X) lists the names in the loader's resolution order, as
 * X(name, required); HW_PLUGIN_TCP_NAMES(X) the network plug-in's extras, all
 * required.  Loader, plug-ins and their tests share these lists.
 */
#ifndef HW_PLUGIN_H
#define HW_PLUGIN_H

#include <stdint.h>

#include "c_api.h"

#define HW_PLUGIN_NAMES(X)                          \
	X(HW_Initialize, 1)                         \
	X(HW_NumberOfDevices, 1)                    \
	X(HW_DeviceList, 1)                         \
	X(HW_Device, 1)                             \
	X(HW_Device_FullName, 0)                    \
	X(HW_Device_Revision, 0)                    \
	X(HW_Open, 1)                               \
	X(HW_Close, 1)                              \
	X(HW_SetDeviceParameters, 0)                \
	X(HW_GetDeviceParameters, 0)                \
	X(HW_Fail, 1)                               \
	X(HW_Error, 1)                              \
	X(HW_DeviceNumber, 1)                       \
	X(HW_OpenAdapter, 1)                        \
	X(HW_CloseAdapter, 1)                       \
	X(HW_Write, 1)                              \
	X(HW_Read, 1)                               \
	X(HW_Write32, 1)                            \
	X(HW_Read32, 1)                             \
	X(HW_Write64, 1)                            \
	X(HW_Read64, 1)                             \
	X(HW_ConfigSpaceWrite, 0)                   \
	X(HW_ConfigSpaceRead, 0)                    \
	X(HW_API_Write32, 1)                        \
	X(HW_API_Read32, 1)                         \
	X(HW_SetDefaultAdapter, 0)                  \
	X(ZQ_API_MDIO_Read, 1)                      \
	X(ZQ_API_MDIO_Write, 1)                     \
	X(ZQ_API_MDIO_BlockWrite, 1)                \
	X(ZQ_API_MDIO_BlockRead, 1)                 \
	X(ZQ_API_MDIO_BlockOperationExecute, 1)     \
	X(ZQ_API_MDIO_MaxBlockOperations, 1)

#define HW_PLUGIN_TCP_NAMES(X)                      \
	X(updateServerList, 1)                      \
	X(OpenTargetServer, 1)                      \
	X(SetTargetServer, 1)                       \
	X(CloseTargetServer, 1)

#define HW_PLUGIN_NAME_COUNT 32
#define HW_PLUGIN_REQUIRED_COUNT 25
#define HW_PLUGIN_TCP_NAME_COUNT 4

/* Plug-in file names by device type (1 PCI, 2 PX9 USB adapter, 3 BB adapter,
 * 4 TCP network plug-in). */
#define HW_PLUGIN_FILE_PCI "libregbridge.so"
#define HW_PLUGIN_FILE_USB "regbridge_usb.so"
#define HW_PLUGIN_FILE_PIN "regbridge_pin.so"
#define HW_PLUGIN_FILE_NET "regbridge_net.so"

C_API_BEGIN

/* Call forms.  Results are non-zero for success unless said otherwise; the
 * last error code and text are read with HW_Fail and HW_Error. */
typedef uint32_t (*HW_Initialize_fn)(void);
typedef uint32_t (*HW_NumberOfDevices_fn)(void);
typedef char **(*HW_DeviceList_fn)(void);                  /* 8 adapter name texts */
typedef char *(*HW_Device_fn)(uint32_t adapter);
typedef char *(*HW_Device_FullName_fn)(uint32_t adapter);
typedef char *(*HW_Device_Revision_fn)(uint32_t adapter);
typedef uint32_t (*HW_Open_fn)(const char *name);
typedef void (*HW_Close_fn)(void);
typedef void (*HW_SetDeviceParameters_fn)(uint32_t adapter, uint32_t type, uint32_t word);
typedef uint32_t (*HW_GetDeviceParameters_fn)(uint32_t adapter, uint32_t type);
typedef uint32_t (*HW_Fail_fn)(void);
typedef char *(*HW_Error_fn)(void);
typedef uint32_t (*HW_DeviceNumber_fn)(const char *name);
typedef uint32_t (*HW_OpenAdapter_fn)(uint32_t adapter);
typedef uint32_t (*HW_CloseAdapter_fn)(uint32_t adapter);
typedef void (*HW_Write_fn)(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg,
			    uint32_t value);
typedef uint32_t (*HW_Read_fn)(uint32_t adapter, uint32_t phy, uint32_t mmd, uint32_t reg);
typedef void (*HW_Write32_fn)(uint32_t adapter, uint32_t port, uint32_t reg, uint32_t value);
typedef uint32_t (*HW_Read32_fn)(uint32_t adapter, uint32_t port, uint32_t reg);
typedef void (*HW_Write64_fn)(uint32_t adapter, uint32_t port, uint32_t reg, uint64_t value);
typedef uint64_t (*HW_Read64_fn)(uint32_t adapter, uint32_t port, uint32_t reg);
typedef void (*HW_ConfigSpaceWrite_fn)(uint32_t adapter, uint32_t offset, uint32_t mask,
				       uint32_t value);
typedef uint32_t (*HW_ConfigSpaceRead_fn)(uint32_t adapter, uint32_t offset);
typedef void (*HW_API_Write32_fn)(uint32_t port, uint32_t reg, uint32_t value);
typedef uint32_t (*HW_API_Read32_fn)(uint32_t port, uint32_t reg);
typedef uint32_t (*HW_SetDefaultAdapter_fn)(uint32_t adapter);
/* MDIO on the default adapter: the 16-bit register value in a 32-bit result. */
typedef uint32_t (*ZQ_API_MDIO_Read_fn)(uint32_t phy, uint32_t mmd, uint32_t reg);
typedef void (*ZQ_API_MDIO_Write_fn)(uint32_t phy, uint32_t mmd, uint32_t reg, uint32_t value);
typedef void (*ZQ_API_MDIO_BlockWrite_fn)(uint32_t phy, uint32_t mmd, uint32_t reg,
					  uint32_t value);
typedef void (*ZQ_API_MDIO_BlockRead_fn)(uint32_t phy, uint32_t mmd, uint32_t reg);
/* The result array of the executed queue, or NULL when execution failed. */
typedef uint32_t *(*ZQ_API_MDIO_BlockOperationExecute_fn)(uint32_t phy);
typedef uint32_t (*ZQ_API_MDIO_MaxBlockOperations_fn)(void);

/* Network plug-in only. */
typedef uint32_t (*updateServerList_fn)(void);
typedef uint32_t (*OpenTargetServer_fn)(const char *server, uint32_t *handle);
typedef uint32_t (*SetTargetServer_fn)(uint32_t handle);
typedef uint32_t (*CloseTargetServer_fn)(uint32_t handle);

C_API_END

#endif /* HW_PLUGIN_H */
