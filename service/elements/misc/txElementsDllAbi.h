/* How a project's DLL call element calls a function of an outside library (a ".so").
 *
 * Include this header in the library. Every function is a plain C function (extern "C",
 * default visibility), called through the x86-64 System V convention.
 *
 * Arguments, by the kind the designer gives each parameter:
 *   0  "Integer (Wert)"            int32_t
 *   1  "Integer (Referenz)"        int32_t*: written back sign-extended
 *   2  "Short-String (Wert)"       unsigned char*: 256 bytes, byte 0 the length (<= 255)
 *   3  "Short-String (Referenz)"   the same; the library may change it in place
 *   4  "Long-String (Wert)"        const char*, NUL-terminated
 *   5  "Long-String (Referenz)"    tavrix_string*: read text/length, change it with set()
 *   6  "String-Liste (Wert)"       const tavrix_list_view*
 *   7  "String-Liste (Referenz)"   tavrix_list*: count/get/clear/add
 *   8  "C-String (Wert)"           char*: the value NUL-terminated in strlen + 101 bytes
 *   9  "C-String (Referenz)"       char*: max(strlen + 101, the parameter's size) bytes; the
 *                                  text up to the first NUL is written back
 *   10 "C-Stringliste (Wert)"      char*: the strings, each NUL-terminated, ended by an empty
 *                                  string, with 100 spare bytes
 *   11 "C-Stringliste (Referenz)"  the same, at least the parameter's size in bytes; read back
 *                                  up to the first empty string
 *   12 "Int64 (Wert)"              int64_t
 *   13 "Int64 (Referenz)"          int64_t*
 *
 * Order: with call type 1 ("stdcall") parameter 1 is the first C argument; with call type 0
 * ("pascal") the order is reversed, parameter 1 being the last. Empty parameters are left out.
 *
 * Results, by result type:
 *   0 Integer        returns int32_t
 *   6 Int64          returns int64_t
 *   1 Short-String   returns nothing useful; a hidden FIRST argument unsigned char* points to
 *                    a 256-byte length-prefixed buffer to fill
 *   2 Long-String    a hidden FIRST argument tavrix_string* to set
 *   3 String-Liste   returns const tavrix_list_view*, owned by the library; it must stay valid
 *                    until the function's next call
 *   4 C-String       returns const char*, owned by the library (same rule)
 *   5 C-Stringliste  returns const char*: NUL-terminated strings ended by an empty one
 *
 * A text that get() returns stays valid until the next add() or clear() of that list.
 * Every pointer handed in is valid only during the call. A function that runs in a worker
 * thread gets buffers of its own: the variables are written only after it returned.
 *
 * A C++ exception leaving the function fails the element with its message. A crash inside the
 * library (a bad pointer, an abort) is not caught: it takes the service down.
 */
#ifndef TAVRIX_DLL_ABI_H
#define TAVRIX_DLL_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tavrix_string {
    const char* text; /* the value, NUL-terminated */
    size_t length;
    /* Replaces the value (text need not be NUL-terminated); text and length follow. */
    void (*set)(struct tavrix_string* self, const char* text, size_t length);
    void* impl; /* the service's own */
} tavrix_string;

typedef struct tavrix_list_view {
    int32_t count;
    const char* const* items;
} tavrix_list_view;

typedef struct tavrix_list {
    int32_t (*count)(const struct tavrix_list* self);
    const char* (*get)(const struct tavrix_list* self, int32_t index); /* NULL outside */
    void (*clear)(struct tavrix_list* self);
    void (*add)(struct tavrix_list* self, const char* text);
    void* impl; /* the service's own */
} tavrix_list;

#ifdef __cplusplus
}
#endif

#endif
