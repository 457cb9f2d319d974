#pragma once
// The simulated home-automation bus library (libtavrix-simbus.so): the bus client entries the
// service binds by name, plus control entries with which tests drive it. Everything the
// library reports reaches the registered callbacks on the library's own thread, in the order
// the test injected it.
#include <cstdint>

extern "C" {

// A telegram as the library hands it over: 78 bytes, 4 unused, destination and source
// (little-endian 16 bits) at 4 and 6, the data length at 8, 69 data bytes from 9.
inline constexpr int kSimBusTelegramSize = 78;

typedef void (*SimBusTelegramCallback)(const uint8_t* telegram);
typedef void (*SimBusInfoCallback)(int32_t code, int32_t value);
typedef int32_t (*SimBusPasswordCallback)(const char* text);

// ---- Control entries (tests) ----
// Forgets everything: no connection, default results, counters cleared.
typedef void (*sim_bus_reset_fn)();
// Result of the next opens (default 0) and whether an open reports "connected" (701) at once.
typedef void (*sim_bus_set_open_fn)(int32_t result, int32_t autoConnect);
// Queues a telegram / an information report for the callback thread (no connection: ignored,
// returns 0; else 1).
typedef int32_t (*sim_bus_inject_telegram_fn)(uint16_t source, uint16_t destination,
                                              const uint8_t* data, int32_t length);
typedef int32_t (*sim_bus_inject_info_fn)(int32_t code, int32_t value);
// Asks the service's password callback on the library thread and waits for its answer.
typedef int32_t (*sim_bus_check_password_fn)(const char* text);
// Waits until the callback thread has delivered everything queued so far.
typedef void (*sim_bus_wait_idle_fn)();
// Result of the next sends (default 0; a negative one is refused) and whether an accepted send
// is confirmed at once with the report (1, 0) on the callback thread (default: no).
typedef void (*sim_bus_set_send_fn)(int32_t result, int32_t autoConfirm);
// The last telegram handed to send (78 bytes into out); returns the number of sends.
typedef int32_t (*sim_bus_last_send_fn)(uint8_t* out);
// Counters and the last open's arguments (server address, port, hash, flags, param).
typedef int32_t (*sim_bus_count_fn)(const char* what);  // "open", "close", "send"
typedef int32_t (*sim_bus_last_open_fn)(char* address, int32_t* port, char* hash,
                                        int32_t* flags, int32_t* param);
}
