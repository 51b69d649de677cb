// Pins the size and field offsets of every public record: callers compiled
// against these headers rely on this exact layout.
#include <cstddef>

#include "vel_common.h"

// vel_error occupies 216 bytes: sys_errno and code take the first 8, then detail runs from 8 to
// 112 and message from 112 to 216, so each text field is 104 bytes.
static_assert(sizeof(vel_error) == 216);
static_assert(offsetof(vel_error, sys_errno) == 0);
static_assert(offsetof(vel_error, code) == 4);
static_assert(offsetof(vel_error, detail) == 8);
static_assert(offsetof(vel_error, message) == 112);
// vel_thread_mutex may hold nothing beyond the pthread mutex that sync.cpp reaches as lock->mutex.
static_assert(sizeof(vel_thread_mutex) == sizeof(pthread_mutex_t));

#include "veludps.h"

// veludps_module occupies 404 bytes. From the offsets, name spans 100 bytes (4 to 104), ip, mask,
// filter_ip, filter_mask and gateway sit 16 bytes apart, type_name spans 101 bytes (212 to 313),
// and mac, alt_mac and extra_data each span 18 bytes.
static_assert(sizeof(veludps_module) == 404);
static_assert(offsetof(veludps_module, port) == 0);
static_assert(offsetof(veludps_module, web_port) == 2);
static_assert(offsetof(veludps_module, name) == 4);
static_assert(offsetof(veludps_module, ip) == 104);
static_assert(offsetof(veludps_module, mask) == 120);
static_assert(offsetof(veludps_module, filter_ip) == 136);
static_assert(offsetof(veludps_module, filter_mask) == 152);
static_assert(offsetof(veludps_module, gateway) == 168);
static_assert(offsetof(veludps_module, firmware) == 184);
static_assert(offsetof(veludps_module, device_block) == 196);
static_assert(offsetof(veludps_module, auth_code) == 204);
static_assert(offsetof(veludps_module, type_name) == 212);
static_assert(offsetof(veludps_module, nvt_supported) == 313);
static_assert(offsetof(veludps_module, tcp_setup_port) == 314);
static_assert(offsetof(veludps_module, version_byte) == 316);
static_assert(offsetof(veludps_module, type_byte) == 317);
static_assert(offsetof(veludps_module, tea_supported) == 318);
static_assert(offsetof(veludps_module, tcp_setup_supported) == 319);
static_assert(offsetof(veludps_module, mac) == 320);
static_assert(offsetof(veludps_module, name_supported) == 338);
static_assert(offsetof(veludps_module, defaults_supported) == 339);
static_assert(offsetof(veludps_module, tea_enabled) == 340);
static_assert(offsetof(veludps_module, nvt_enabled) == 341);
static_assert(offsetof(veludps_module, tcp_setup_enabled) == 342);
static_assert(offsetof(veludps_module, dhcp_supported) == 343);
static_assert(offsetof(veludps_module, dhcp_enabled) == 344);
static_assert(offsetof(veludps_module, load_defaults) == 345);
static_assert(offsetof(veludps_module, version_major) == 346);
static_assert(offsetof(veludps_module, version_minor) == 347);
static_assert(offsetof(veludps_module, version_patch) == 348);
static_assert(offsetof(veludps_module, type_code) == 350);
static_assert(offsetof(veludps_module, web_supported) == 352);
static_assert(offsetof(veludps_module, auth_required) == 353);
// The gap after auth_required (353 to 356) is part of the pinned layout, so reordering members or
// changing a member's type shifts later offsets and fails here.
static_assert(offsetof(veludps_module, flags_byte) == 356);
static_assert(offsetof(veludps_module, reserved_byte) == 360);
static_assert(offsetof(veludps_module, extra_value) == 364);
static_assert(offsetof(veludps_module, ip_filter_supported) == 366);
static_assert(offsetof(veludps_module, alt_mac_differs) == 367);
static_assert(offsetof(veludps_module, alt_mac) == 368);
static_assert(offsetof(veludps_module, extra_data) == 386);

// The key is four 4-byte words k0 to k3 (0 to 15) followed by delta at 16, 20 bytes in all.
static_assert(sizeof(veludps_tea_key) == 20);
static_assert(offsetof(veludps_tea_key, k0) == 0);
static_assert(offsetof(veludps_tea_key, k3) == 12);
static_assert(offsetof(veludps_tea_key, delta) == 16);

// Four pointer-sized slots in declaration order, so 32 bytes on a 64-bit build and 16 on a 32-bit
// one.
static_assert(sizeof(veludps_callbacks) == 4 * sizeof(void*));
static_assert(offsetof(veludps_callbacks, search_finished) == 0);
static_assert(offsetof(veludps_callbacks, setup_finished) == sizeof(void*));
static_assert(offsetof(veludps_callbacks, search_error) == 2 * sizeof(void*));
static_assert(offsetof(veludps_callbacks, setup_error) == 3 * sizeof(void*));

#include "velxml_records.h"

// Root_Agent_Version starts at 4, so exactly 4 bytes precede it.
static_assert(sizeof(velxml_values) == 37524);
static_assert(offsetof(velxml_values, Root_Agent_Version) == 4);
static_assert(offsetof(velxml_values, Root_BinaryInSet_Entry_ID) == 440);
static_assert(sizeof(velxml_values_counts) == 12);
// Root_Info is the final 4 bytes of the 129540-byte record, since 129536 + 4 = 129540.
static_assert(sizeof(velxml_setup) == 129540);
static_assert(offsetof(velxml_setup, Root_Info) == 129536);
static_assert(sizeof(velxml_setup_counts) == 36);
