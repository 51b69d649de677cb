#ifndef VELXML_H
#define VELXML_H

/* Reading and writing a device's /values.xml and /setup.xml over HTTP.
   A caller opens a module for one device (or a group module for up to 500
   devices), posts requests that the module's worker thread carries out, and
   waits, polls or is called back. Functions return 0 (or a slot or index)
   on success and -1 on failure, leaving the reason in an error record. */

#include <stdint.h>

#include "vel_common.h"
#include "vel_export.h"
#include "velxml_records.h"

VEL_EXTERN_C_BEGIN

#define VELXML_ID_COUNT_MAX 100 /* module slots; slot 0 is the library's own */
#define VELXML_MODULES_MAX 500  /* devices of a group module */
#define VELXML_HOST_MAX 100     /* host text with its terminator */
#define VELXML_AUTHENTICATE_MAX 100
#define VELXML_LENGTH_MAX 20000 /* every document and request area */

/* Document kinds passed to on_parse and on_parsed. */
#define VELXML_KIND_VALUES 0
#define VELXML_KIND_SETUP 1

/* Action kinds of velxml_finish and velxml_wait_finish. */
#define VELXML_ACTION_RUNNING 0
#define VELXML_ACTION_VALUES 2
#define VELXML_ACTION_SETUP 4
#define VELXML_ACTION_SNMP 6
#define VELXML_ACTION_SEND 7
#define VELXML_ACTION_LOAD_VALUES 9
#define VELXML_ACTION_LOAD_SETUP 10

/* Called on the module's worker thread. The device index is -1 for a single
   module; records are copies valid for the call, null when the action failed. */
typedef struct velxml_callbacks {
  void (*on_values)(int32_t id, void* user_data, int32_t index, velxml_values* values,
                    velxml_values_counts* counts);
  void (*on_setup)(int32_t id, void* user_data, int32_t index, velxml_setup* setup,
                   velxml_setup_counts* counts);
  void (*on_group_values)(int32_t id, void* user_data);
  void (*on_group_setup)(int32_t id, void* user_data);
  void (*on_send_setup)(int32_t id, void* user_data, int32_t index, velxml_setup* setup,
                        velxml_setup_counts* counts);
  void (*on_connect)(int32_t id, void* user_data, int32_t index);
  void (*on_connect_error)(int32_t id, void* user_data, int32_t index, vel_error* error);
  /* Replaces the built-in parse: 0 accepts the document, anything else fails it (code 45). */
  int32_t (*on_parse)(int32_t id, void* user_data, char* document, int32_t length, int32_t kind);
  /* After the built-in parse; record and counts are the module's velxml_values or
     velxml_setup and their counts; *result may be changed (negative fails, code 45). */
  void (*on_parsed)(int32_t id, void* user_data, char* document, int32_t length, int32_t kind, void* record,
                    void* counts, int32_t* result);
} velxml_callbacks;

typedef struct velxml_settings {
  int32_t connect_at_open;                /* non-zero: the worker probes the connection once at start */
  char get_user[VELXML_AUTHENTICATE_MAX]; /* for GET /setup.xml */
  char get_password[VELXML_AUTHENTICATE_MAX];
  char set_user[VELXML_AUTHENTICATE_MAX]; /* for POST /setup.xml */
  char set_password[VELXML_AUTHENTICATE_MAX];
  velxml_callbacks callbacks;
} velxml_settings;

/* Library. */
VEL_API int32_t velxml_init(void);
VEL_API int32_t velxml_uninit(void);
VEL_API int32_t velxml_count_ref2zero(void);
VEL_API int32_t velxml_xml_init_parser(void);

/* Modules. */
VEL_API int32_t velxml_open(const char* host, int32_t port, const velxml_settings* settings, void* user_data);
VEL_API int32_t velxml_open_many(void* user_data);
VEL_API int32_t velxml_close(int32_t id);
VEL_API int32_t velxml_close_for_callback(int32_t id);
VEL_API int32_t velxml_type_of(int32_t id);
VEL_API void velxml_clr_settings_struct(velxml_settings* settings);
VEL_API void velxml_clr_callback(int32_t unused, velxml_callbacks* callbacks);
VEL_API int32_t velxml_callback(int32_t id, const velxml_callbacks* callbacks);
VEL_API int32_t velxml_authenticate_get(int32_t id, const char* p_user, const char* p_password);
VEL_API int32_t velxml_authenticate_set(int32_t id, const char* p_user, const char* p_password);
/* address: 16 bytes; host: VELXML_HOST_MAX bytes. */
VEL_API int32_t velxml_get_module(int32_t id, char* address, int32_t* port);
VEL_API int32_t velxml_get_module_ex(int32_t id, char* host, char* address, int32_t* port);

/* Requests: each returns at once; the worker carries it out. */
VEL_API int32_t velxml_get_values(int32_t id);
VEL_API int32_t velxml_get_setup(int32_t id);
VEL_API int32_t velxml_load_values(int32_t id, const char* text, int32_t length);
VEL_API int32_t velxml_load_setup(int32_t id, const char* text, int32_t length);
VEL_API int32_t velxml_send_setup_xml(int32_t id, const char* document, int32_t size);
VEL_API int32_t velxml_send_setup(int32_t id, const velxml_setup* setup, const velxml_setup_counts* counts);
VEL_API int32_t velxml_set_snmp_manager(int32_t id, const char* address, int32_t port);
VEL_API int32_t velxml_get_snmp_manager(int32_t id);

/* Completion and errors. */
VEL_API int32_t velxml_finish(int32_t id, int32_t kind);
VEL_API int32_t velxml_wait_finish(int32_t id, int32_t kind, int32_t seconds);
VEL_API int32_t velxml_error(int32_t id, vel_error* error);
VEL_API int32_t velxml_error_print(int32_t id);
VEL_API int32_t velxml_get_snmp_manager_cache(int32_t id, char* address /* 16 bytes */, int32_t* port);

/* Results of a single module. The _copy forms write into VELXML_LENGTH_MAX bytes;
   the cache forms give the module's own records, valid until its next action. */
VEL_API int32_t velxml_get_values_xml(int32_t id, char** xml, int32_t* length);
VEL_API int32_t velxml_get_values_xml_copy(int32_t id, char* xml, int32_t* length);
VEL_API int32_t velxml_get_values_to_file(int32_t id, const char* path);
VEL_API int32_t velxml_get_values_cache(int32_t id, velxml_values** values, velxml_values_counts** counts);
VEL_API int32_t velxml_get_values_cache_copy(int32_t id, velxml_values* values, velxml_values_counts* counts);
VEL_API int32_t velxml_get_setup_xml(int32_t id, char** xml, int32_t* length);
VEL_API int32_t velxml_get_setup_xml_copy(int32_t id, char* xml, int32_t* length);
VEL_API int32_t velxml_get_setup_to_file(int32_t id, const char* path);
VEL_API int32_t velxml_get_setup_cache(int32_t id, velxml_setup** setup, velxml_setup_counts** counts);
VEL_API int32_t velxml_get_setup_cache_copy(int32_t id, velxml_setup* setup, velxml_setup_counts* counts);

/* Group modules. */
VEL_API int32_t velxml_add_module(int32_t id, const char* host, int32_t port,
                                  const velxml_settings* settings);
VEL_API int32_t velxml_active_modules(int32_t id, const int32_t* active);
VEL_API int32_t velxml_count_modules(int32_t id);
VEL_API int32_t velxml_get_module_many(int32_t id, int32_t index, char* address, int32_t* port);
VEL_API int32_t velxml_get_module_many_ex(int32_t id, int32_t index, char* host, char* address,
                                          int32_t* port);
VEL_API int32_t velxml_send_setup_xml_many(int32_t id, const char* document, int32_t size);
VEL_API int32_t velxml_send_setup_many(int32_t id, void (*edit)(velxml_setup* setup));
VEL_API int32_t velxml_error_many(int32_t id, int32_t index, vel_error* error);
VEL_API int32_t velxml_get_values_many_status(int32_t id, int32_t index, int32_t* time);
VEL_API int32_t velxml_get_setup_many_status(int32_t id, int32_t index, int32_t* time);

VEL_API int32_t velxml_get_values_xml_many(int32_t id, int32_t index, char** xml, int32_t* length);
VEL_API int32_t velxml_get_values_xml_many_copy(int32_t id, int32_t index, char* xml, int32_t* length);
VEL_API int32_t velxml_get_values_to_file_many(int32_t id, int32_t index, const char* path);
VEL_API int32_t velxml_get_values_cache_many(int32_t id, int32_t index, velxml_values** values,
                                             velxml_values_counts** counts);
VEL_API int32_t velxml_get_values_cache_many_copy(int32_t id, int32_t index, velxml_values* values,
                                                  velxml_values_counts* counts);
VEL_API int32_t velxml_get_setup_xml_many(int32_t id, int32_t index, char** xml, int32_t* length);
VEL_API int32_t velxml_get_setup_xml_many_copy(int32_t id, int32_t index, char* xml, int32_t* length);
VEL_API int32_t velxml_get_setup_to_file_many(int32_t id, int32_t index, const char* path);
VEL_API int32_t velxml_get_setup_cache_many(int32_t id, int32_t index, velxml_setup** setup,
                                            velxml_setup_counts** counts);
VEL_API int32_t velxml_get_setup_cache_many_copy(int32_t id, int32_t index, velxml_setup* setup,
                                                 velxml_setup_counts* counts);

VEL_EXTERN_C_END

#endif
