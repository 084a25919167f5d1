/* qx.h must be accepted by a C11 compiler, and its declarations must match
 * the library. */
#include "qx.h"

#include <stdio.h>
#include <string.h>

/* Both callbacks must match the header's typedefs exactly, or the assignments in main draw a
   compiler diagnostic. */
static void on_json(void* context, const char* json) {
    (void)context;
    (void)json;
}

static void on_log(void* context, uint8_t level, const char* message) {
    (void)context;
    (void)level;
    (void)message;
}

int main(void) {
    qx_json_callback json_cb = on_json;
    qx_log_callback log_cb = on_log;
    QXManager* manager = NULL;
    (void)manager;
    QXDevice* device = NULL;
    QXQueue* queue = NULL;
    (void)json_cb;
    (void)device;
    (void)queue;

    /* Any mismatch ends the program with status 1 before the last line is printed. */
    if (qx_abi_version() != 1) return 1;
    if (strcmp(qx_version(), "1.1.0") != 0) return 1;
    qx_set_log_callback(log_cb, NULL, 3);
    /* A null callback takes the sink away again, with null accepted as its context too. */
    qx_set_log_callback(NULL, NULL, 0);
    qx_string_free(NULL);
    qx_bytes_free(NULL, 0);
    puts("qx.h compiles as C11");
    return 0;
}
