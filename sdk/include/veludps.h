#ifndef VELUDPS_H
#define VELUDPS_H

/* UDP setup engine: records of found devices, keys and callbacks. */

#include <stdint.h>

#include "vel_common.h"
#include "vel_export.h"

VEL_EXTERN_C_BEGIN

/* A found device, decoded from its answer. Texts are zero-terminated and
   zero-padded; flag fields hold 0 or 1. */
typedef struct veludps_module {
  uint16_t port; /* data port; the web port on web-capable types */
  uint16_t web_port;
  char name[100];
  char ip[16]; /* dotted decimal */
  char mask[16];
  char filter_ip[16]; /* IP access filter */
  char filter_mask[16];
  char gateway[16];
  char firmware[12];       /* "major.minor.patch" */
  uint8_t device_block[8]; /* returned unchanged by a setup */
  uint8_t auth_code[8];
  char type_name[101];
  uint8_t nvt_supported;
  uint16_t tcp_setup_port;
  uint8_t version_byte;
  uint8_t type_byte;
  uint8_t tea_supported;
  uint8_t tcp_setup_supported;
  char mac[18]; /* "00:1A:2B:3C:4D:5E" */
  uint8_t name_supported;
  uint8_t defaults_supported;
  uint8_t tea_enabled;
  uint8_t nvt_enabled;
  uint8_t tcp_setup_enabled;
  uint8_t dhcp_supported;
  uint8_t dhcp_enabled;
  uint8_t load_defaults; /* set to ask the device to restore its defaults */
  uint8_t version_major;
  uint8_t version_minor;
  uint8_t version_patch;
  uint16_t type_code;
  uint8_t web_supported;
  uint8_t auth_required;
  uint32_t flags_byte;    /* the answer's flags byte, raw */
  uint32_t reserved_byte; /* returned unchanged by a setup */
  uint16_t extra_value;
  uint8_t ip_filter_supported;
  uint8_t alt_mac_differs;
  char alt_mac[18];
  uint8_t extra_data[16];
} veludps_module;

/* A TEA key: four key words and the round delta (0x9E3779B9). */
typedef struct veludps_tea_key {
  uint32_t k0;
  uint32_t k1;
  uint32_t k2;
  uint32_t k3;
  uint32_t delta;
} veludps_tea_key;

/* Callbacks of the engine; they run on its worker thread with the engine's
   lock held. Any pointer may be null. */
typedef struct veludps_callbacks {
  void (*search_finished)(void* context);
  void (*setup_finished)(void* context);
  void (*search_error)(void* context, const vel_error* error);
  void (*setup_error)(void* context, const vel_error* error);
} veludps_callbacks;

/* The UDP setup engine: one instance per process with one worker thread.
 * Calls return 0 on success and -1 on failure; the reason is kept in the
 * engine's error record (veludps_error). Requests only set flags and wake the
 * worker: poll veludps_search_finish / veludps_setup_finish or install
 * callbacks, which run on the worker with the engine's lock held. */
VEL_API int veludps_init(void);
VEL_API int veludps_uninit(void);
VEL_API int veludps_search(int name_over_http, void* context);
VEL_API int veludps_search_finish(void);
VEL_API int veludps_count(void);
VEL_API int veludps_rewind(void);
VEL_API int veludps_record(veludps_module** record);
VEL_API int veludps_record_copy(veludps_module* record);
/* The network interface on which the device with this MAC answered the last
   search, into name (16 bytes with its terminator): "" when not known (a
   search through a relay). 0, or -1 when no device of the last search has
   this MAC. The records themselves do not carry it. */
VEL_API int veludps_record_iface(const char* mac, char* name);
VEL_API int veludps_error(vel_error* error);
VEL_API void veludps_error_print(void);
VEL_API int veludps_callback(const veludps_callbacks* callbacks);
VEL_API int veludps_clr_callback_struct(veludps_callbacks* callbacks);
VEL_API int veludps_clr_ptr(void* context);
/* host NULL returns the engine to direct mode (broadcast on the LAN). */
VEL_API int veludps_set_proxy(const char* host, int port, const char* client_name);
VEL_API int veludps_set_tea_keys(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3);
VEL_API int veludps_set_setup_tea_keys(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3);
VEL_API int veludps_setup(const veludps_module* record, int name_over_http, void* context);
VEL_API int veludps_setup_finish(void);
/* Installs the setup key of devices that demand authorisation: the MD5 digest
 * of the user name immediately followed by the password (bytes as given). */
VEL_API int veludps_setup_keys_from_login(const char* user, const char* password);

VEL_EXTERN_C_END

#endif
